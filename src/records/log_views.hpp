#pragma once
// Narrow views of one session log line. Each pass over many lines reads only
// the keys it looks at; message bodies, tool output and snapshots are stepped
// over without being built. Every view refuses the line as a whole (no
// partial view) when a declared key is repeated, has the wrong kind, or the
// text is not one JSON object followed only by white space.
#include <optional>
#include <string>
#include <string_view>

#include "records/raw_log_entry.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::records {

struct QuickLineClassifier {
  std::string type;
  std::optional<std::string> session_id;
  std::optional<std::string> timestamp;
  std::optional<bool> is_sidechain;
  std::optional<bool> is_meta;
  std::optional<std::string> entrypoint;
  std::optional<std::string> custom_title;
  std::optional<std::string> ai_title;
};

struct SessionMetadataMessage {
  std::optional<Json> content;
};

struct SessionMetadataEntry {
  std::string type;
  std::optional<std::string> session_id;
  std::optional<std::string> timestamp;
  std::optional<bool> is_sidechain;
  std::optional<bool> is_meta;
  std::optional<std::string> summary;
  std::optional<std::string> subtype;
  std::optional<Json> content;
  std::optional<Json> tool_use;
  std::optional<Json> tool_use_result;
  std::optional<std::string> entrypoint;
  std::optional<std::string> cwd;
  std::optional<SessionMetadataMessage> message;
  std::optional<std::string> custom_title;
  std::optional<std::string> ai_title;
};

struct BoundaryClassifier {
  std::string type;
  std::optional<std::string> subtype;
  std::optional<std::string> uuid;
  std::optional<std::string> logical_parent_uuid;
  std::optional<bool> is_sidechain;
};

struct CwdEntry {
  std::optional<std::string> cwd;
};

struct MinimalMessage {
  std::optional<std::string> role;
  std::optional<Json> content;
};

struct MinimalEntry {
  std::optional<std::string> timestamp;
  std::optional<std::string> type;
  std::optional<MinimalMessage> message;
};

// Read from a sub-agent transcript's whole `<stem>.meta.json` file.
struct SubagentMeta {
  std::optional<std::string> tool_use_id;
};

struct LineClassifier {
  std::string type;
  std::optional<std::string> subtype;
  std::optional<bool> is_sidechain;
  std::optional<bool> is_meta;
};

struct LineUuidClassifier {
  std::string type;
  std::optional<std::string> subtype;
  std::optional<bool> is_sidechain;
  std::optional<bool> is_meta;
  std::optional<std::string> uuid;
};

// Streaming reads of the text where it lies; errors name line and column.
Result<QuickLineClassifier> parse_quick_line_classifier(std::string_view line);
Result<SessionMetadataEntry> parse_session_metadata_entry(std::string_view line);
Result<BoundaryClassifier> parse_boundary_classifier(std::string_view line);
Result<CwdEntry> parse_cwd_entry(std::string_view line);
Result<MinimalEntry> parse_minimal_entry(std::string_view line);
Result<SubagentMeta> parse_subagent_meta(std::string_view text);

// Fast-parser views for the per-line passes over whole files.
Result<LineClassifier> read_line_classifier(std::string_view line);
// The same for a line followed by at least kLinePadding readable bytes of
// any value (inside a mapped file), read without copying it.
inline constexpr std::size_t kLinePadding = 64;
Result<LineClassifier> read_padded_line_classifier(std::string_view line);
Result<LineUuidClassifier> read_line_uuid_classifier(std::string_view line);

// Statistics views: what the global statistics pass reads of a line.
struct GlobalStatsMessageContent {
  std::string role;
  std::optional<std::string> id;
  std::optional<std::string> model;
  std::optional<TokenUsage> usage;
  std::optional<double> cost_usd;
  std::optional<Json> content;
};

struct GlobalStatsToolUse {
  std::optional<std::string> name;
};

struct GlobalStatsToolUseResult {
  std::optional<bool> is_error;
  std::optional<Json> usage;  // read for counts later, in either key form
  std::optional<std::uint64_t> total_tokens;
};

struct GlobalStatsLogEntry {
  std::string type;
  std::optional<std::string> uuid;
  std::optional<std::string> timestamp;
  std::optional<bool> is_sidechain;
  std::optional<double> cost_usd;
  std::optional<GlobalStatsMessageContent> message;
  std::optional<GlobalStatsToolUse> tool_use;
  std::optional<GlobalStatsToolUseResult> tool_use_result;
};

// A `toolUseResult` that is not an object or null (a tool's error text, a
// list of content blocks) fails the line, as does any nested failure.
Result<GlobalStatsLogEntry> read_global_stats_log_entry(std::string_view line);

}  // namespace lorevane::records
