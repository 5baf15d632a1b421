#pragma once
// Mistral Vibe: one folder per session under `<base>/logs/session`, each
// holding `meta.json` and `messages.jsonl`. Sessions are grouped into
// projects by the working directory their meta file names. Reads only.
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
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::vibe {

inline constexpr std::string_view kId = "vibe";
inline constexpr std::string_view kScheme = "vibe://";
inline constexpr std::uint64_t kMaxImageBytes = 10ull * 1024 * 1024;

// VIBE_HOME (relative to the current folder) when it exists, else ~/.vibe
// when that exists; canonical.
inline constexpr BaseFolderRule kBaseFolder{
    {"VIBE_HOME"}, ".vibe", BaseFolderRule::Check::ExistsCanonical, BaseFolderRule::Missing::TryHome};

std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);

// `meta.json` or `messages.jsonl` of a folder directly below
// `<base>/logs/session`: project "vibe://" and the working directory its
// meta file names, session the folder.
std::optional<Classification> classify_path(const ReaderContext& ctx, const std::filesystem::path& path);

// The summary of one session folder.
struct VibeSessionMeta {
  std::string session_id;
  std::string start_time;
  std::string end_time;       // start_time when the meta file has none
  std::string last_activity;  // end_time, else the log's file time, else empty
  std::optional<std::string> working_directory;
  std::optional<std::string> title;
  std::uint64_t message_count = 0;
  bool has_tool_use = false;
  bool title_is_manual = false;
};

// Links refused; the texts name the failing step.
Result<Json> read_json_file(const std::filesystem::path& path);
Result<std::vector<Json>> read_jsonl_values(const std::filesystem::path& path);

// RFC 3339 in UTC ("+00:00", fewest fraction digits) of a time with an
// offset, or of one without (taken as UTC); any other text unchanged.
std::string normalize_timestamp(std::string_view text);
std::optional<std::string> file_modified_text(const std::filesystem::path& path);
// The trimmed first text of a user line, cut at 200 characters + "...".
std::optional<std::string> first_user_text(const Json& line);

// None for a folder that is a link, lacks either file, has no string
// session id, or holds no user, assistant or tool line.
std::optional<VibeSessionMeta> read_session_meta(const std::filesystem::path& folder);

Json content_blocks(const Json* content);
Json convert_content_item(const Json& item);
// The usable images of a line; files must resolve inside the session folder.
std::vector<Json> image_blocks(const Json& line, const std::filesystem::path& session_folder);

// `session_path` is a session folder below `<base>/logs/session`.
Result<std::vector<records::QuorelMessage>> load_messages_at(const std::filesystem::path& base,
                                                             std::string_view session_path);
Result<std::vector<records::QuorelProject>> scan_projects_at(const std::filesystem::path& base);
// "vibe://<working directory>" or the bare working directory; "unknown"
// selects the sessions without one.
Result<std::vector<records::QuorelSession>> load_sessions_at(const std::filesystem::path& base,
                                                             std::string_view project_path);
Result<std::vector<records::QuorelMessage>> search_at(const std::filesystem::path& base, std::string_view query,
                                                      std::uint64_t limit);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);

const ProviderParts& parts();

}  // namespace lorevane::providers::vibe
