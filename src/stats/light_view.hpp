#pragma once
// The light statistics view of one log line, borrowed from the parsed line:
// texts are views and the message content and the tool result's usage are
// parsed elements, all valid until the reader reads the next line. It
// accepts and refuses exactly the lines that
// records::read_global_stats_log_entry does (a declared key given twice, a
// value of the wrong kind, a `toolUseResult` that is no object, a kept value
// nested too deep), without building any dynamic value.
// Include only from .cpp files: it brings in simdjson.
#include <simdjson.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stats/rules.hpp"
#include "records/log_views.hpp"
#include "records/raw_log_entry.hpp"
#include "records/raw_log_entry_fast.hpp"
#include "utils/json_fast.hpp"

namespace lorevane::stats {

using Element = simdjson::dom::element;

struct LightMessage {
  std::optional<std::string_view> id;
  std::optional<std::string_view> model;
  std::optional<records::TokenUsage> usage;
  std::optional<double> cost_usd;
  std::optional<Element> content;
};

struct LightToolUseResult {
  std::optional<bool> is_error;
  std::optional<Element> usage;
  std::optional<std::uint64_t> total_tokens;
};

struct LightStatsEntry {
  std::string_view type;
  std::optional<std::string_view> uuid;
  std::optional<std::string_view> timestamp;
  std::optional<bool> is_sidechain;
  std::optional<double> cost_usd;
  std::optional<LightMessage> message;
  std::optional<std::string_view> tool_use_name;
  std::optional<LightToolUseResult> tool_use_result;
};

// Fills `out` from a parsed line; false when the line does not read.
bool read_light_stats_entry(Element line, LightStatsEntry& out);

// Reads lines one after another into one reused view.
class LightLineReader {
 public:
  // The line's view, or null when the line is refused.
  const LightStatsEntry* read(std::string_view line);

 private:
  const LightStatsEntry* read_through_owned_view(std::string_view line);

  utils::json_fast::LineParser parser_;
  LightStatsEntry entry_;
  // For the rare lines the fast parser cannot hold (nesting beyond its
  // limit, numbers beyond 64 bits): the owned view, and its content and
  // usage parsed again from their own text.
  std::optional<records::GlobalStatsLogEntry> owned_;
  std::unique_ptr<simdjson::dom::parser> owned_parser_;
};

// Calls `on_entry` with the view of each line of a session log that reads,
// in file order; `on_lines`, when given, first hears how many lines there
// are. False when the file cannot be opened, sized or mapped.
bool for_each_light_line(const std::filesystem::path& path,
                         const std::function<void(const LightStatsEntry&)>& on_entry,
                         const std::function<void(std::size_t)>& on_lines = nullptr);

// The message's usage; else a content object's usage when it gives any
// counter; else the tool result's usage and `totalTokens`.
UsageCounters extract_global_token_usage(const LightStatsEntry& entry);
void count_global_tool_uses(const LightStatsEntry& entry, ToolCountMap& tools);
void count_light_skills_and_subagents(const LightStatsEntry& entry, ToolCountMap& skills, ToolCountMap& subagents);

// The full pass's rules on a whole log line read as a view, without
// converting it: each counts what extract_token_usage, count_tool_uses and
// count_skills_and_subagents count of the message the line converts into
// (its content is the message's, else the line's own; its usage the
// message's; the tool use and result the line's). The uses are noted in the
// order those two count them, the names borrowed from the line.
UsageCounters extract_entry_token_usage(const records::RawLogEntryView& entry);
void note_entry_uses(const records::RawLogEntryView& entry, std::vector<UseNote>& notes);

}  // namespace lorevane::stats
