#pragma once
// The session row: one per session in every list, page, cache entry and
// single-session lookup, whatever provider filled it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/list_json.hpp"
#include "utils/json.hpp"
#include "utils/json_read.hpp"

namespace lorevane::records {

struct QuorelSession {
  std::string session_id;         // the system's key; the file path for the primary provider
  std::string actual_session_id;  // the assistant's own id, for resume commands
  std::string file_path;
  std::string project_name;
  std::uint64_t message_count = 0;
  std::string first_message_time;
  std::string last_message_time;
  std::string last_modified;
  bool has_tool_use = false;
  bool has_errors = false;
  std::optional<std::string> summary;
  bool is_renamed = false;
  std::optional<std::string> provider;
  std::optional<std::string> storage_type;
  std::optional<std::string> entrypoint;

  bool operator==(const QuorelSession&) const = default;
};

// `summary` is written as null when absent; absent provider, storage_type and
// entrypoint leave their keys out.
Json to_json(const QuorelSession& s);

}  // namespace lorevane::records

namespace lorevane::utils::json_read {
// Reads a session row back (the metadata cache does): exact keys, unknown
// keys skipped, `is_renamed` defaults to false but refuses null.
template <>
struct Reader<records::QuorelSession> {
  static constexpr std::string_view expected = "struct QuorelSession";
  static records::QuorelSession read(const Json& v);
};
}  // namespace lorevane::utils::json_read
