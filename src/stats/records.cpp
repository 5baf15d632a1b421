/*
 * Turns the statistics records into JSON text by appending to a string the caller owns, and
 * derives project names and session titles from session files. A write_json opens an Obj on the
 * output, calls one member function per key in the order the keys shall appear, and closes with
 * end(), which no destructor does for it. Lists and nested records go back through the write_json
 * overloads on the same string. The title functions keep their state from line to line in a
 * TitleSlots that the caller holds.
 */
#include "stats/records.hpp"

#include <fmt/format.h>

#include "utils/float_format.hpp"
#include "utils/json.hpp"
#include "utils/text.hpp"

namespace lorevane::stats {
namespace {

// One object being written: keys in call order, commas between members.
class Obj {
 public:
  // The brace is written at construction. out_ is a reference, so the string has to outlive the
  // Obj.
  explicit Obj(std::string& out) : out_(out) { out_ += '{'; }
  void end() { out_ += '}'; }

  // Hands back the output so that the caller appends the value right behind the colon; a key left
  // without one makes the JSON invalid. The key is written without escaping, so it has to be free
  // of quotes, backslashes and control characters.
  std::string& key(std::string_view k) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += k;
    out_ += "\":";
    return out_;
  }
  // Narrower counts, such as the 8-bit hour, widen to 64 bits on the way in. A negative argument
  // would turn into a huge number, so only unsigned fields belong here.
  void num(std::string_view k, std::uint64_t v) { fmt::format_to(std::back_inserter(key(k)), "{}", v); }
  void flag(std::string_view k, bool v) { key(k) += v ? "true" : "false"; }
  void f32(std::string_view k, float v) { utils::append_shortest_f32(key(k), v); }
  void text(std::string_view k, std::string_view v) {
    // The library's writer escapes and mends ill-formed UTF-8 as every
    // other answer does.
    key(k) += Json(v).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  void text_or_null(std::string_view k, const std::optional<std::string>& v) {
    if (v) {
      text(k, *v);
    } else {
      key(k) += "null";
    }
  }
  // An absent value leaves not even a comma, since key() is not reached and first_ keeps its
  // state. ModelStats needs this for its first key: without a provider_id, model_name opens the
  // object as {"model_name":...
  void text_if(std::string_view k, const std::optional<std::string>& v) {
    if (v) text(k, *v);
  }
  template <class T>
  void list(std::string_view k, const std::vector<T>& items) {
    // An empty vector gives [] and keeps its key. Two items give [a,b], the comma going before
    // each item but the first.
    std::string& o = key(k);
    o += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) o += ',';
      write_json(o, items[i]);
    }
    o += ']';
  }
  template <class T>
  void record(std::string_view k, const T& r) {
    write_json(key(k), r);
  }

 private:
  std::string& out_;
  // Belongs to one object level: a nested record has its own Obj, so its commas do not mix with
  // those around it.
  bool first_ = true;
};

}  // namespace

void write_json(std::string& out, const ToolUsageStats& r) {
  Obj o(out);
  o.text("tool_name", r.tool_name);
  o.num("usage_count", r.usage_count);
  o.f32("success_rate", r.success_rate);
  if (r.avg_execution_time) {
    o.f32("avg_execution_time", *r.avg_execution_time);
  } else {
    // The key stays in place with null, so each tool row has the same four keys.
    o.key("avg_execution_time") += "null";
  }
  o.end();
}

void write_json(std::string& out, const ContextBreakdown& r) {
  Obj o(out);
  o.num("min_context_tokens", r.min_context_tokens);
  o.num("token_count", r.token_count);
  o.num("input_tokens", r.input_tokens);
  o.num("output_tokens", r.output_tokens);
  o.num("cache_creation_tokens", r.cache_creation_tokens);
  o.num("cache_creation_tokens_5m", r.cache_creation_tokens_5m);
  o.num("cache_creation_tokens_1h", r.cache_creation_tokens_1h);
  o.num("cache_read_tokens", r.cache_read_tokens);
  o.num("reasoning_tokens", r.reasoning_tokens);
  o.end();
}

void write_json(std::string& out, const ModelStats& r) {
  Obj o(out);
  o.text_if("provider_id", r.provider_id);
  o.text("model_name", r.model_name);
  o.text_if("service_tier", r.service_tier);
  o.num("message_count", r.message_count);
  o.num("token_count", r.token_count);
  o.num("input_tokens", r.input_tokens);
  o.num("output_tokens", r.output_tokens);
  o.num("cache_creation_tokens", r.cache_creation_tokens);
  o.num("cache_read_tokens", r.cache_read_tokens);
  o.num("reasoning_tokens", r.reasoning_tokens);
  // The test asks for presence, so a cost of 0 is still written. The value is a double and takes
  // the 64-bit writer, not f32().
  if (r.cost_usd) utils::append_shortest_f64(o.key("cost_usd"), *r.cost_usd);
  o.list("context_breakdown", r.context_breakdown);
  o.end();
}

void write_json(std::string& out, const SessionTokenStats& r) {
  Obj o(out);
  o.text("session_id", r.session_id);
  o.text("project_name", r.project_name);
  o.num("total_input_tokens", r.total_input_tokens);
  o.num("total_output_tokens", r.total_output_tokens);
  o.num("total_cache_creation_tokens", r.total_cache_creation_tokens);
  o.num("total_cache_read_tokens", r.total_cache_read_tokens);
  o.num("total_reasoning_tokens", r.total_reasoning_tokens);
  o.num("total_tokens", r.total_tokens);
  o.num("message_count", r.message_count);
  o.text("first_message_time", r.first_message_time);
  o.text("last_message_time", r.last_message_time);
  o.text_if("summary", r.summary);
  o.list("most_used_tools", r.most_used_tools);
  o.list("model_distribution", r.model_distribution);
  o.end();
}

// The deepest nesting starts here: a page writes sessions, a session its tools and models, and a
// model its context breakdown, all into the same string.
void write_json(std::string& out, const TokenStatsPage& r) {
  Obj o(out);
  o.list("items", r.items);
  o.num("total_count", r.total_count);
  o.num("offset", r.offset);
  o.num("limit", r.limit);
  o.flag("has_more", r.has_more);
  o.end();
}

void write_json(std::string& out, const SessionComparison& r) {
  Obj o(out);
  o.text("session_id", r.session_id);
  o.f32("percentage_of_project_tokens", r.percentage_of_project_tokens);
  o.f32("percentage_of_project_messages", r.percentage_of_project_messages);
  o.num("rank_by_tokens", r.rank_by_tokens);
  o.num("rank_by_duration", r.rank_by_duration);
  o.flag("is_above_average", r.is_above_average);
  o.end();
}

void write_json(std::string& out, const DailyStats& r) {
  Obj o(out);
  o.text("date", r.date);
  o.num("total_tokens", r.total_tokens);
  o.num("input_tokens", r.input_tokens);
  o.num("output_tokens", r.output_tokens);
  o.num("message_count", r.message_count);
  o.num("session_count", r.session_count);
  o.num("active_hours", r.active_hours);
  o.end();
}

void write_json(std::string& out, const ActivityHeatmapEntry& r) {
  Obj o(out);
  o.num("hour", r.hour);
  o.num("day", r.day);
  o.num("activity_count", r.activity_count);
  o.num("tokens_used", r.tokens_used);
  o.end();
}

void write_json(std::string& out, const TokenDistribution& r) {
  Obj o(out);
  o.num("input", r.input);
  o.num("output", r.output);
  o.num("cache_creation", r.cache_creation);
  o.num("cache_read", r.cache_read);
  o.num("reasoning", r.reasoning);
  o.end();
}

// All three keys are written even when there is no message: both bounds are then null.
void write_json(std::string& out, const DateRange& r) {
  Obj o(out);
  o.text_or_null("first_message", r.first_message);
  o.text_or_null("last_message", r.last_message);
  o.num("days_span", r.days_span);
  o.end();
}

void write_json(std::string& out, const ProjectRanking& r) {
  Obj o(out);
  o.text("project_name", r.project_name);
  o.num("sessions", r.sessions);
  o.num("messages", r.messages);
  o.num("tokens", r.tokens);
  o.end();
}

void write_json(std::string& out, const ProviderUsage& r) {
  Obj o(out);
  o.text("provider_id", r.provider_id);
  o.num("projects", r.projects);
  o.num("sessions", r.sessions);
  o.num("messages", r.messages);
  o.num("tokens", r.tokens);
  o.end();
}

void write_json(std::string& out, const ProjectStatsSummary& r) {
  Obj o(out);
  o.text("project_name", r.project_name);
  o.num("total_sessions", r.total_sessions);
  o.num("total_messages", r.total_messages);
  o.num("total_tokens", r.total_tokens);
  o.num("avg_tokens_per_session", r.avg_tokens_per_session);
  o.num("avg_session_duration", r.avg_session_duration);
  o.num("total_session_duration", r.total_session_duration);
  o.num("most_active_hour", r.most_active_hour);
  o.list("most_used_tools", r.most_used_tools);
  o.list("most_used_skills", r.most_used_skills);
  o.list("most_used_subagents", r.most_used_subagents);
  o.list("daily_stats", r.daily_stats);
  o.list("activity_heatmap", r.activity_heatmap);
  o.record("token_distribution", r.token_distribution);
  o.list("model_distribution", r.model_distribution);
  o.end();
}

// The parts shared with the project summary come in another order here, so a key added to both has
// to be placed in each body by hand.
void write_json(std::string& out, const GlobalStatsSummary& r) {
  Obj o(out);
  o.num("total_projects", r.total_projects);
  o.num("total_sessions", r.total_sessions);
  o.num("total_messages", r.total_messages);
  o.num("total_tokens", r.total_tokens);
  o.num("total_session_duration_minutes", r.total_session_duration_minutes);
  o.record("date_range", r.date_range);
  o.record("token_distribution", r.token_distribution);
  o.list("daily_stats", r.daily_stats);
  o.list("activity_heatmap", r.activity_heatmap);
  o.list("most_used_tools", r.most_used_tools);
  o.list("most_used_skills", r.most_used_skills);
  o.list("most_used_subagents", r.most_used_subagents);
  o.list("provider_distribution", r.provider_distribution);
  o.list("model_distribution", r.model_distribution);
  o.list("top_projects", r.top_projects);
  o.end();
}

// filename() is empty for a root and for a path ending in a separator, so "/w/app" gives "app" but
// "/w/app/" gives "Unknown". The assignment from native() compiles only where paths are made of
// char, as on POSIX systems.
std::string folder_label(const std::filesystem::path& folder) {
  const std::string name = folder.filename().native();
  if (name.empty() || !utils::is_valid_utf8(name)) return "Unknown";
  return name;
}

// For "/logs/-w-app/s.jsonl" the parent is "/logs/-w-app" and the name "-w-app". A bare file name
// has an empty parent and gives "Unknown".
std::string project_name_from_path(const std::filesystem::path& session_file) {
  return folder_label(session_file.parent_path());
}

void capture_session_title(std::string_view type, const std::optional<std::string_view>& summary,
                           const std::optional<std::string_view>& ai_title, TitleSlots& slots) {
  if (type == "summary") {
    // Later lines replace earlier ones, so the lines have to come in file order. An empty summary
    // replaces too; only an absent one leaves the slot alone.
    if (summary) slots.summary = std::string(*summary);
  } else if (type == "ai-title" && ai_title) {
    auto trimmed = utils::trim_unicode_whitespace(*ai_title);
    // The view borrows from the caller's text, so the slot takes its own copy. A title of blanks
    // only keeps the earlier one.
    if (!trimmed.empty()) slots.title = std::string(trimmed);
  }
}

void capture_session_title(const records::RawLogEntry& entry, TitleSlots& slots) {
  // The parameter has to stay a reference: taken by value, the string would be gone on return and
  // the view would dangle. As it is, both views point into entry, which outlives the call.
  auto view = [](const std::optional<std::string>& s) -> std::optional<std::string_view> {
    if (!s) return std::nullopt;
    return std::string_view(*s);
  };
  capture_session_title(entry.type, view(entry.summary), view(entry.ai_title), slots);
}

}  // namespace lorevane::stats
