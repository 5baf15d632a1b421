#pragma once
// The token monitor's records and their one camelCase JSON form. The same
// form is read from the monitor's state files and written as command
// answers; readers are strict (exact keys, no repeated field, unsigned
// integers only as plain numbers in range), writers compact with keys in
// the records' order and absent optionals left out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::antigravity {

// Token counts by model name; entries in no defined order.
using ModelTotals = std::unordered_map<std::string, std::uint64_t>;

struct SessionSnapshot {
  std::uint64_t captured_at = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t cache_write_tokens = 0;
  std::uint64_t reasoning_tokens = 0;
  std::uint64_t total_tokens = 0;
  std::string mode;
  bool operator==(const SessionSnapshot&) const = default;
};

enum class SessionLifecycleStatus { active, archived };
// "active" or "archived".
std::string_view status_text(SessionLifecycleStatus status);

struct SessionLifecycle {
  SessionLifecycleStatus status = SessionLifecycleStatus::active;
  std::uint64_t last_seen_at = 0;
  std::optional<std::uint64_t> archived_at;
  bool operator==(const SessionLifecycle&) const = default;
};

struct SessionTotals {
  std::string session_id;
  std::string label;
  std::string file_path;
  std::uint64_t last_modified_ms = 0;
  std::string mode;
  std::string source;
  std::uint32_t evidence_count = 0;
  std::optional<std::uint32_t> message_count;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t cache_write_tokens = 0;
  std::uint64_t reasoning_tokens = 0;
  std::uint64_t total_tokens = 0;
  std::optional<ModelTotals> model_totals;
  bool operator==(const SessionTotals&) const = default;
};

struct PersistedSessionState {
  std::string signature;
  SessionTotals latest;
  std::vector<SessionSnapshot> snapshots;
  SessionLifecycle lifecycle;
  bool operator==(const PersistedSessionState&) const = default;
};

struct AntigravityState {
  std::optional<std::uint64_t> last_poll_at;
  // Keyed by session id, compared exactly.
  std::unordered_map<std::string, PersistedSessionState> sessions;
  bool operator==(const AntigravityState&) const = default;
};

// Written only: one row of a project summary.
struct AntigravitySessionSummary {
  std::string session_id;
  std::string label;
  SessionLifecycleStatus lifecycle = SessionLifecycleStatus::active;
  std::uint64_t last_seen_at = 0;
  std::uint64_t total_tokens = 0;
  std::uint64_t snapshots_count = 0;
};

// Written only: the summary of one root.
struct AntigravityProjectSummary {
  std::uint64_t session_count = 0;
  std::uint64_t active_sessions = 0;
  std::uint64_t archived_sessions = 0;
  std::uint64_t total_input_tokens = 0;
  std::uint64_t total_output_tokens = 0;
  std::uint64_t total_cache_read_tokens = 0;
  std::uint64_t total_cache_write_tokens = 0;
  std::uint64_t total_reasoning_tokens = 0;
  std::uint64_t total_tokens = 0;
  std::uint64_t snapshots_count = 0;
  std::vector<AntigravitySessionSummary> sessions;
};

// The whole text as one record: one JSON value (an object, or an array of
// the record's keys by position) followed only by spaces, tabs, carriage
// returns and line feeds, nested at most 128 levels deep. The error names
// the missing or repeated key, the unknown status, or the expected record
// ("struct SessionTotals", ...).
template <class T>
Result<T> read_record(std::string_view text);

extern template Result<SessionSnapshot> read_record(std::string_view);
extern template Result<SessionLifecycle> read_record(std::string_view);
extern template Result<SessionTotals> read_record(std::string_view);
extern template Result<PersistedSessionState> read_record(std::string_view);
extern template Result<AntigravityState> read_record(std::string_view);

// The records' JSON values, keys in the records' order.
Json to_json(const SessionSnapshot& r);
Json to_json(const SessionLifecycle& r);
Json to_json(const SessionTotals& r);
Json to_json(const PersistedSessionState& r);
Json to_json(const AntigravityState& r);
Json to_json(const AntigravitySessionSummary& r);
Json to_json(const AntigravityProjectSummary& r);

// Compact JSON text of a record.
template <class T>
std::string to_text(const T& record) {
  return to_json(record).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace lorevane::providers::antigravity
