#pragma once
// A provider store reached only through its session hooks: it owns the
// files whose name begins with "rollout-" and records what it was asked.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../../providers/reader_fixture.hpp"
#include "providers/registry.hpp"

namespace lorevane::commands::session {

struct FakeSessionStore {
  struct Call {
    std::string op, path, title;
    bool file_present = false;  // whether the path existed when the hook ran
    bool operator==(const Call&) const = default;
  };
  static inline std::vector<Call> calls;

  static bool owns(const providers::ReaderContext&, std::string_view path) {
    return std::filesystem::path(std::string(path)).filename().string().starts_with("rollout-");
  }
  static bool present(std::string_view path) { return std::filesystem::exists(std::string(path)); }
  static Result<records::SessionRenameResult> rename(const providers::ReaderContext&, std::string_view path,
                                                     std::string_view title) {
    calls.push_back({"rename", std::string(path), std::string(title), present(path)});
    return records::SessionRenameResult{true, "stored title", std::string(title), std::string(path)};
  }
  static Result<void> remove(const providers::ReaderContext&, std::string_view path) {
    calls.push_back({"remove", std::string(path), "", present(path)});
    return Error("database is locked");
  }
  static void store_hooks(providers::ProviderParts& p) {
    static const providers::SessionHooks hooks{.rename = rename, .remove = remove, .owns_path = owns};
    p = providers::ProviderParts{.hooks = &hooks, .session_schemes = p.session_schemes,
                                 .routes_session_schemes = p.routes_session_schemes};
  }
  static constexpr std::string_view kCodex = "codex";
  static constexpr std::string_view kForgeCode = "forgecode";
  // The real table with this store in the rows of `codex` and `forgecode`,
  // each keeping the session schemes its row routes by.
  static std::vector<providers::ProviderRow> rows() {
    calls.clear();
    auto rows = providers::rows_with("codex", providers::edited_parts<&kCodex, store_hooks>);
    for (auto& r : rows)
      if (r.id == "forgecode") r.parts = providers::edited_parts<&kForgeCode, store_hooks>;
    return rows;
  }
};

}  // namespace lorevane::commands::session
