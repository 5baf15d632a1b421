#include "providers/antigravity/antigravity.hpp"

#include <filesystem>

#include "utils/text.hpp"

namespace lorevane::providers::antigravity {

namespace {
constexpr StatsPathTests kStatsPaths{.session_in_roots = true, .project_in_roots = true};

// Its sessions are counted from their token records, which no reader of
// this build gives; the file name is the session id.
Result<void> check_stats_session(std::string_view session_path) {
  const std::string id = std::filesystem::path(std::string(session_path)).filename().string();
  if (id.empty() || !utils::is_valid_utf8(id)) return Error("Invalid antigravity session path");
  return ok();
}
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder,
                               .stats_paths = &kStatsPaths,
                               .stats_skip_bare_user_messages = true,
                               .stats_unread_session = check_stats_session};
  return p;
}

}  // namespace lorevane::providers::antigravity
