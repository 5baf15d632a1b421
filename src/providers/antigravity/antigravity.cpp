#include "providers/antigravity/antigravity.hpp"

#include <filesystem>

#include "providers/antigravity/cli.hpp"
#include "providers/antigravity/roots.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::antigravity {

namespace {
constexpr std::string_view kId = "antigravity";
constexpr StatsPathTests kStatsPaths{.session_in_roots = true, .project_in_roots = true};
constexpr std::string_view kProjectSchemes[] = {antigravity_cli::kProjectScheme};

// Its sessions are counted from their token records, which no reader of
// this build gives; the file name is the session id.
Result<void> check_stats_session(std::string_view session_path) {
  const std::string id = std::filesystem::path(std::string(session_path)).filename().string();
  if (id.empty() || !utils::is_valid_utf8(id)) return Error("Invalid antigravity session path");
  return ok();
}
}  // namespace

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto root = get_root_dir(ctx);
  if (!root) return std::nullopt;
  const bool cli = antigravity_cli::is_available(ctx);
  auto cli_dir = antigravity_cli::get_base_path(ctx);
  const auto& base = cli && cli_dir ? *cli_dir : *root;
  return ProviderInfo{std::string(kId), "Antigravity", utils::path_to_string(base), cli};
}

Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx) {
  return antigravity_cli::scan_projects(ctx);
}

Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  if (!project_path.starts_with(antigravity_cli::kProjectScheme)) return std::vector<records::QuorelSession>{};
  project_path.remove_prefix(antigravity_cli::kProjectScheme.size());
  return antigravity_cli::load_sessions(ctx, project_path);
}

Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  return antigravity_cli::load_messages(ctx, session_path);
}

Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit) {
  return antigravity_cli::search(ctx, query, limit);
}

namespace {
constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder,
                               .reader = &kReader,
                               .project_schemes = kProjectSchemes,
                               .stats_paths = &kStatsPaths,
                               .stats_skip_bare_user_messages = true,
                               .stats_unread_session = check_stats_session};
  return p;
}

}  // namespace lorevane::providers::antigravity
