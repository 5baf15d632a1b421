#pragma once
// Pi and its variant oh-my-pi: one reader over one file format and folder
// layout, `<home>/<folder>/agent/sessions/<project>/<session>.jsonl`. The
// variant says which assistant; every operation takes it first.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::pi {

struct PiVariant {
  std::string_view id;
  std::string_view display_name;
  // The sessions root below the home folder; no variable moves it.
  BaseFolderRule base_folder;
};

inline constexpr PiVariant kPi{"pi", "Pi", {{}, ".pi/agent/sessions", BaseFolderRule::Check::None}};
inline constexpr PiVariant kOmpi{"ompi", "oh-my-pi", {{}, ".omp/agent/sessions", BaseFolderRule::Check::None}};

// The sessions root; nothing only without a home.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx, const PiVariant& variant);
// That folder as text when it is an existing directory.
std::optional<std::string> watch_root(const ReaderContext& ctx, const PiVariant& variant);

// What one pass over a session file gives its rows.
struct PiSessionSummary {
  std::string id;
  std::optional<std::string> cwd;
  std::optional<std::string> title;
  std::optional<std::string> first_message_time;
  std::optional<std::string> last_message_time;
  std::uint64_t message_count = 0;
  bool is_renamed = false;
  bool has_tool_use = false;
  bool has_errors = false;
};

// None for a text with neither a "message" nor a "session" entry.
std::optional<PiSessionSummary> read_session_summary(std::string_view text);

// Direct sub-folders that are no links, and direct `*.jsonl` regular files
// that are no links, in listing order.
std::vector<std::filesystem::path> list_project_dirs(const std::filesystem::path& root);
std::vector<std::filesystem::path> list_session_files(const std::filesystem::path& project_dir);

std::optional<ProviderInfo> detect(const ReaderContext& ctx, const PiVariant& variant);
std::vector<records::QuorelProject> scan_projects(const ReaderContext& ctx, const PiVariant& variant);
// The scan table's entries for "pi" and "ompi".
Result<std::vector<records::QuorelProject>> scan_pi_projects(const ReaderContext& ctx);
Result<std::vector<records::QuorelProject>> scan_ompi_projects(const ReaderContext& ctx);
// Newest first; an empty list for a path that is no folder.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, const PiVariant& variant,
                                                          std::string_view project_path);
// Not itself a link, and inside the sessions root once resolved.
Result<void> validate_path(const ReaderContext& ctx, const PiVariant& variant, std::string_view path);
// `usage_only` adds the usage records the statistics count.
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, const PiVariant& variant,
                                                          std::string_view session_path, bool usage_only);
std::vector<records::QuorelMessage> search(const ReaderContext& ctx, const PiVariant& variant, std::string_view query,
                                           std::uint64_t limit);

// A file two levels below the Pi, else the oh-my-pi, sessions folder whose
// folder is no link: project that folder, session the file.
std::optional<Classification> classify_path(const ReaderContext& ctx, const std::filesystem::path& path);

const ProviderParts& pi_parts();
const ProviderParts& ompi_parts();

}  // namespace lorevane::providers::pi
