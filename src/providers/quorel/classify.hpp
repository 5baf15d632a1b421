#pragma once
// The per-file metadata pass behind every session row, and the project's
// `.session_cache.json` that spares the lists from running it again on a file
// that did not change. The pass parses the head of a log fully, handles the
// rest through a narrow view and substring tests, and can go on from the
// byte where an earlier pass stopped.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/quorel/session_caches.hpp"
#include "records/session.hpp"
#include "records/session_cache.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::quorel {

struct SessionFileMetadata {
  records::QuorelSession session;
  std::optional<std::string> first_user_content;
  std::optional<std::string> last_user_content;
  std::optional<std::string> first_assistant_text;
  std::optional<std::string> rename_name;
  std::uint64_t sidechain_count = 0;
  // Bytes of the file this pass and the passes it continued have covered.
  std::uint64_t last_byte_offset = 0;
  bool has_tool_use = false;
  bool has_errors = false;
};

// What a continuation starts from: the cached row's facts and the entry's.
struct SessionResumeState {
  std::optional<std::string> last_message_time;
  std::optional<std::string> actual_session_id;
  std::optional<std::string> first_message_time;
  std::optional<std::string> summary;
  std::optional<std::string> first_user_content;
  std::optional<std::string> last_user_content;
  std::optional<std::string> first_assistant_text;
  std::optional<std::string> rename_name;
  std::optional<std::string> entrypoint;
  std::optional<std::string> project_name;
  std::uint64_t last_byte_offset = 0;
  std::uint64_t message_count = 0;
  std::uint64_t sidechain_count = 0;
  bool has_tool_use = false;
  bool has_errors = false;
};

SessionResumeState resume_state_from(const records::CachedSessionMetadata& entry);

// A file's time and size as the lists compare them with a cache entry: size
// 0 when unreadable, time unknown when unreadable or before the epoch.
struct MetadataStamp {
  std::optional<std::uint64_t> seconds;
  std::uint64_t size = 0;
};
MetadataStamp read_file_stamp(const std::filesystem::path& path);

// Fresh: the time is known and both time and size equal the entry's.
bool entry_is_fresh(const records::CachedSessionMetadata& entry, const MetadataStamp& stamp);

// The entry a list stores for a classified file. `stamp` is the one read
// before the pass, so the entry never claims bytes the pass did not read: a
// file that grew meanwhile is seen as grown by the next call.
records::CachedSessionMetadata cache_entry_for(const std::optional<SessionFileMetadata>& meta,
                                               const MetadataStamp& stamp);

// The project's cache when `.session_cache.json` reads whole and has the
// current version; otherwise an empty cache. Never fails.
records::SessionMetadataCache load_session_cache(const std::filesystem::path& project_folder);

// Writes the cache through a temporary file created exclusively beside it,
// then renames it into place. Only into a real folder (not a link) whose
// canonical path lies inside one of `allowed_roots`; anything else, and any
// failure, writes nothing and leaves no temporary file. True when written.
bool save_session_cache(const std::filesystem::path& project_folder, const records::SessionMetadataCache& cache,
                        const std::vector<std::filesystem::path>& allowed_roots);

// The cache the session lists work with: the project's file, or, with
// `caches.caches_in_memory` set, the copy kept in memory (the file while
// none is kept yet); saving then keeps the copy and writes no file.
records::SessionMetadataCache load_project_cache(SessionCaches& caches, const std::filesystem::path& project_folder);
void save_project_cache(SessionCaches& caches, const std::filesystem::path& project_folder,
                        const records::SessionMetadataCache& cache, const std::vector<std::filesystem::path>& allowed_roots);

// Nothing when the file is no regular file or no line of it is a message.
// A continuation whose offset does not fall just after a line end (the
// earlier pass ended inside a line still being written) reads the whole
// file instead; a pass reads no further than the size it found at its start.
std::optional<SessionFileMetadata> classify_session_file(const std::filesystem::path& path,
                                                         const std::optional<SessionResumeState>& resume);

// (modification seconds, size), links followed; nothing when unreadable or
// dated before the epoch.
std::optional<std::pair<std::uint64_t, std::uint64_t>> session_file_stamp(const std::filesystem::path& path);

// Seconds of the row's last message time, else of its file time, else 0.
std::int64_t session_recency_key(const records::QuorelSession& row);

// Whole seconds since the epoch (floor) of an RFC 3339 date-time.
std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view text);

// The first 100 characters of a preview, then "..." when cut.
std::string truncate_preview(std::string_view text);
bool is_meaningful_prompt(std::string_view text);
std::optional<std::string> extract_user_text(const Json& content);
std::optional<std::string> extract_assistant_text(const Json& content);

}  // namespace lorevane::providers::quorel
