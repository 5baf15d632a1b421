#pragma once
// Reader contexts on fixture homes, and the reader table with one row's
// parts swapped for a stand-in.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/registry.hpp"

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

// The real rows, with the parts of `id` replaced by `parts`.
inline std::vector<ProviderRow> rows_with(std::string_view id, const ProviderParts& (*parts)()) {
  std::vector<ProviderRow> rows(provider_rows().begin(), provider_rows().end());
  for (auto& r : rows)
    if (r.id == id) r.parts = parts;
  return rows;
}

}  // namespace lorevane::providers
