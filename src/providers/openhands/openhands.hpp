#pragma once
// OpenHands: one folder per session under `~/.openhands/sessions`, one
// numbered JSON file per event in its `events` folder. Every session is
// shown under one virtual project. Reads only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/context.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::openhands {

inline constexpr std::string_view kId = "openhands";
inline constexpr std::string_view kScheme = "openhands://";
inline constexpr std::string_view kProjectPath = "openhands://__workspace__";
inline constexpr BaseFolderRule kBaseFolder{{}, ".openhands/sessions", BaseFolderRule::Check::Exists};

// The sessions folder when it is a directory (links followed).
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);

// The folder's name when it is valid UTF-8.
std::optional<std::string> session_dir_name(const std::filesystem::path& folder);
// (number, path) for a name "<signed 64-bit decimal>.json": "+3", "-2" and
// "007" read as numbers; "5.JSON", "1.5.json" and out-of-range stems do not.
std::optional<std::pair<std::int64_t, std::filesystem::path>> event_file_key(
    const std::filesystem::directory_entry& entry);

// Direct sub-folders that are not links and whose `events` is a directory
// (links followed), in listing order.
std::vector<std::string> list_session_ids(const std::filesystem::path& base);
// Regular files that are not links with an event-file name, by number;
// equal numbers keep listing order.
std::vector<std::filesystem::path> list_event_files(const std::filesystem::path& events);

// The "id" as compact JSON, else the position in decimal.
std::string event_id_text(const Json& event, std::uint64_t position);

records::QuorelMessage make_openhands_message(std::string uuid, std::string session_id, std::string timestamp,
                                              std::string role, std::vector<Json> blocks);
std::optional<records::QuorelMessage> convert_event(const Json& event, std::string_view session_id,
                                                    std::uint64_t position);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);
std::vector<records::QuorelProject> scan_projects(const ReaderContext& ctx);
std::vector<records::QuorelSession> load_sessions(const ReaderContext& ctx);
// "openhands://<id>" or a bare id. The id must be [A-Za-z0-9._-]+ other
// than "." and "..", and its `events` must resolve inside the base.
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
std::vector<records::QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::openhands
