#pragma once
// `.session_cache.json`: one per project folder, the last classification of
// each session file, stamped with the file's time and size. The whole file
// is read at once; any fault anywhere makes the whole cache unusable, so a
// reader never works from part of it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "records/session.hpp"
#include "utils/result.hpp"

namespace lorevane::records {

inline constexpr std::uint32_t kSessionCacheVersion = 12;
inline constexpr std::string_view kSessionCacheFileName = ".session_cache.json";

struct CachedSessionMetadata {
  std::uint64_t modified_time = 0;     // whole seconds since the epoch; 0 when unknown
  std::uint64_t file_size = 0;
  std::uint64_t last_byte_offset = 0;  // bytes the classification covered
  std::optional<QuorelSession> session;
  std::uint64_t sidechain_count = 0;
  bool has_tool_use = false;
  bool has_errors = false;
  std::optional<std::string> first_user_content;
  std::optional<std::string> last_user_content;
  std::optional<std::string> first_assistant_text;
  std::optional<std::string> rename_name;
  bool operator==(const CachedSessionMetadata&) const = default;
};

struct SessionMetadataCache {
  std::uint32_t version = kSessionCacheVersion;
  // Keyed by the session file's path text as the list formed it.
  std::unordered_map<std::string, CachedSessionMetadata> entries;
};

// Reads any version; a repeated path key: the later entry wins.
Result<SessionMetadataCache> parse_session_metadata_cache(std::string_view text);

// The cache a loader may use: the parsed file when it reads and has the
// current version, else an empty cache of the current version.
SessionMetadataCache usable_session_cache(std::string_view text);

// Compact JSON, `version` then `entries`, every entry with its eleven keys,
// no final newline.
std::string session_metadata_cache_text(const SessionMetadataCache& cache);

}  // namespace lorevane::records
