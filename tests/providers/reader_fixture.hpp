#pragma once
// Reader contexts on fixture homes, and the reader table with one row's
// parts swapped for a stand-in.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/registry.hpp"
#include "utils/json.hpp"

namespace lorevane::providers {

// A context whose home is `home` and whose environment holds `env` only.
inline ReaderContext fixture_context(std::optional<std::filesystem::path> home,
                                     std::map<std::string, std::string, std::less<>> env = {},
                                     ProcessCaches* caches = nullptr) {
  ReaderContext ctx;
  ctx.home = std::move(home);
  ctx.env = [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
  ctx.caches = caches;
  return ctx;
}

// Sets the times that `fixture_dir/mtimes.json` records ({"<path below
// home>": [seconds, nanoseconds]}) on a copy of the fixture's home: git
// keeps no times, so generators record them there. No file, no change.
inline void apply_fixture_mtimes(const std::filesystem::path& fixture_dir, const std::filesystem::path& home) {
  std::ifstream in(fixture_dir / "mtimes.json");
  if (!in) return;
  const Json times = Json::parse(in);
  for (const auto& [rel, at] : times.items()) {
    const struct timespec t{static_cast<time_t>(at.at(0).get<std::int64_t>()), at.at(1).get<long>()};
    const struct timespec times[2] = {t, t};
    if (::utimensat(AT_FDCWD, (home / rel).c_str(), times, 0) != 0)
      throw std::runtime_error("cannot set the time of " + (home / rel).string());
  }
}

// The real parts of the row `*Id` with `Edit` applied: a fake that replaces
// a row's reader or hooks keeps the row's own facts (schemes, rules), which
// routing reads. One copy per instance.
template <const std::string_view* Id, void (*Edit)(ProviderParts&)>
const ProviderParts& edited_parts() {
  static const ProviderParts parts = [] {
    ProviderParts p = *find_row(*Id)->parts_or_null();
    Edit(p);
    return p;
  }();
  return parts;
}

// The real rows, with the parts of `id` replaced by `parts`.
inline std::vector<ProviderRow> rows_with(std::string_view id, const ProviderParts& (*parts)()) {
  std::vector<ProviderRow> rows(provider_rows().begin(), provider_rows().end());
  for (auto& r : rows)
    if (r.id == id) r.parts = parts;
  return rows;
}

}  // namespace lorevane::providers
