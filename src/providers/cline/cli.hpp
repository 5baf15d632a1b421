#pragma once
// The Cline command-line client's session store: one folder per session in
// its sessions folder, holding `<id>.json` (metadata) and
// `<id>.messages.json` (the transcript). Its projects are working folders,
// named "cline://sdk:<cwd>", its sessions "cline://sdk:<id>". Reads only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/kit/search.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::cline {

// The first of CLINE_SESSION_DATA_DIR, CLINE_DATA_DIR + "sessions",
// CLINE_DIR + "data/sessions" and ~/.cline/data/sessions that applies, when
// it is a folder and not a link; no later one is tried.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);

// Not empty, and only ASCII letters, digits, "-" and "_".
bool is_valid_cli_session_id(std::string_view id);

struct ClineSessionMeta {
  std::string id;
  std::string cwd;  // "unknown" when the metadata names none
  std::optional<std::string> title;
  std::optional<std::string> started_at;
  std::optional<std::string> ended_at;
};

// The sessions with usable metadata, in the folder's listing order.
std::vector<ClineSessionMeta> list_cli_sessions(const std::filesystem::path& sessions);
std::optional<ClineSessionMeta> read_cli_session_metadata(const std::filesystem::path& session_dir,
                                                          std::string_view id);
// The transcript's entries; a transcript without a "messages" array has none.
Result<std::vector<Json>> read_cli_transcript(const std::filesystem::path& sessions, std::string_view id);

// The name of a working folder: its last component, trailing separators
// ignored; the whole text when it has none.
std::string cli_project_name(std::string_view cwd);

// The user and assistant entries as messages, each timestamp carried
// forward to the next entry without one, starting from `start_time`.
std::vector<records::QuorelMessage> convert_cli_transcript(const std::vector<Json>& entries,
                                                           std::string_view session_id, std::string_view start_time);

std::vector<records::QuorelProject> scan_cli_projects(const std::filesystem::path& sessions);
std::vector<records::QuorelSession> load_cli_sessions(const std::filesystem::path& sessions, std::string_view cwd);
Result<std::vector<records::QuorelMessage>> load_cli_messages(const std::filesystem::path& sessions,
                                                              std::string_view id);
// Offers each session's messages, named by its cwd, until `hits` is full;
// nothing is read once it is.
void search_cli_sessions(const std::filesystem::path& sessions, kit::SearchHits& hits);

}  // namespace lorevane::providers::cline
