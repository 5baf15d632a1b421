#pragma once
// The trajectory summaries the Antigravity editor keeps in its key-value
// database: one base64 value holding, in the wire format of Protocol
// Buffers, an entry per trajectory whose summary is base64 once more.
// Reading never fails: whatever is missing or damaged gives an empty map or
// drops the one trajectory concerned.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "providers/context.hpp"

namespace lorevane::providers::antigravity_state_sync {

// The row of ItemTable that holds them.
inline constexpr std::string_view kSummariesKey = "antigravityUnifiedStateSync.trajectorySummaries";

struct TrajectorySummary {
  std::string title;  // empty when absent
  std::optional<std::string> last_message;
  std::optional<std::string> task_label;
  std::uint64_t step_count = 0;
  std::uint64_t updated_ms = 0;
  bool operator==(const TrajectorySummary&) const = default;
};
using TrajectorySummaries = std::unordered_map<std::string, TrajectorySummary>;

// One field of one message level: a varint, or the bytes of a
// length-delimited field as a view into the parsed buffer.
struct WireField {
  std::uint32_t number = 0;
  std::variant<std::uint64_t, std::string_view> value;
};

TrajectorySummaries load_trajectory_summaries(const ReaderContext& ctx);
// <user folder>/globalStorage/state.vscdb when it is a regular file; the
// user folder is ANTIGRAVITY_USER_DIR when that names a folder, else
// <config>/Antigravity/User when that is one.
std::optional<std::filesystem::path> state_db_path(const ReaderContext& ctx);
TrajectorySummaries read_from_database(const std::filesystem::path& db);
TrajectorySummaries decode_summaries(std::string_view stored);

// The fields of one level in order; damage (a bad key or varint, a length
// past the end, a group, a wire type above 5) ends the level, keeping the
// fields before it. Fixed-width fields are passed over.
std::vector<WireField> parse_fields(std::string_view buffer);
// Base-128, at most 10 bytes; the value and the position after it.
std::optional<std::pair<std::uint64_t, std::size_t>> read_varint(std::string_view buffer, std::size_t pos);

}  // namespace lorevane::providers::antigravity_state_sync
