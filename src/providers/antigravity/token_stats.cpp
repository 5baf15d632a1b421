/*
 * Turns the usage lines of a session into token statistics for that session, for its project or
 * for the whole desktop root. Lines become records, the date window cuts them, and record_figures
 * then picks the numbers the counting mode asks for, so model totals, day rows and heat-map cells
 * agree with each other. Sessions come from load_sessions; messages are read only to count tools.
 * A load error is passed on for a single session and for a project's session list, noted and
 * stepped over in the project summary, and skipped silently in the global pass. Token sums
 * saturate instead of wrapping.
 */
#include "providers/antigravity/token_stats.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "providers/antigravity/antigravity.hpp"
#include "providers/antigravity/desktop.hpp"
#include "providers/antigravity/roots.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/text.hpp"
#include "stats/cache/builders.hpp"
#include "stats/models.hpp"
#include "stats/summary.hpp"
#include "stats/workers.hpp"
#include "utils/numbers.hpp"
#include "utils/lines.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::antigravity {
namespace fs = std::filesystem;
using stats::StatsMode;

namespace {

constexpr std::string_view kProvider = "antigravity";
constexpr std::string_view kLabel = "Antigravity [antigravity]";
// Groups of this type make up the conversation's share; other groups matter only through the total
// they are measured against.
constexpr std::string_view kChatMessages = "TOKEN_TYPE_CHAT_MESSAGES";
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Follows the keys one level at a time and gives null at the first one missing. The result points
// into the given value, so it must not outlive it.
const Json* member_path(const Json& value, std::initializer_list<std::string_view> keys) {
  const Json* at = &value;
  for (std::string_view key : keys) {
    at = kit::json_member(*at, key);
    if (!at) return nullptr;
  }
  return at;
}

// A counter that cannot be read counts as 0, so callers cannot tell an absent one from a real
// zero.
std::uint64_t count_of(const Json& obj, std::string_view key) { return kit::json_count_at(obj, key).value_or(0); }

// raw × c ÷ d rounded half up; the product may pass 64 bits.
std::uint64_t scaled(std::uint64_t raw, std::uint64_t c, std::uint64_t d) {
  if (raw == 0 || c == 0) return 0;
  // Adding half the divisor before dividing does the rounding: raw 10, c 1, d 4 gives (10 + 2) / 4
  // = 3 for 2.5. The 128-bit type holds even the largest product plus that half. d must not be 0,
  // which the caller checks first.
  const unsigned __int128 n = static_cast<unsigned __int128>(raw) * c + d / 2;
  const unsigned __int128 q = n / d;
  // Matters only when c is larger than d; with c at most d the quotient never exceeds raw.
  return q > kMax ? kMax : static_cast<std::uint64_t>(q);
}

// The conversation values from the context window's breakdown; the raw
// values when it gives no usable share.
void apply_conversation_share(const Json* window, AntigravityTokenRecord& r) {
  // The raw values go in first, so that each early return below leaves a complete record.
  r.conversation_input = r.input;
  r.conversation_cache_write = r.cache_write;
  r.conversation_cache_read = r.cache_read;
  if (!window) return;
  const Json* breakdown = kit::json_member(*window, "tokenBreakdown");
  std::optional<std::uint64_t> total;
  if (breakdown) total = kit::json_count_at(*breakdown, "totalTokens");
  // The estimate stands in only for a total that could not be read. A total of 0 that was read is
  // kept and ends the scaling at the check below.
  if (!total) total = kit::json_count_at(*window, "estimatedTokensUsed");
  const Json* groups = breakdown ? kit::json_member(*breakdown, "groups") : nullptr;
  // Also keeps a zero divisor away from scaled. An empty groups array passes this check, leaves c
  // at 0 and so makes the three conversation counts 0, whereas a missing array keeps the raw ones.
  if (!total || *total == 0 || !groups || !groups->is_array()) return;
  const std::uint64_t d = *total;
  std::uint64_t c = 0;
  for (const Json& group : *groups) {
    const std::string* type = kit::json_string_member(group, "type");
    if (type && *type == kChatMessages) c = utils::saturating_add(c, count_of(group, "numTokens"));
  }
  // Groups may add up to more than the stated total; the cap keeps a share from exceeding its raw
  // count. With a total of 1000, chat messages of 250 and an input of 400, the conversation input
  // is (400 × 250 + 500) / 1000 = 100.
  c = std::min(c, d);
  r.conversation_input = scaled(r.input, c, d);
  r.conversation_cache_write = scaled(r.cache_write, c, d);
  r.conversation_cache_read = scaled(r.cache_read, c, d);
}

// Whole seconds in UTC with "Z".
std::string time_text(const utils::Instant& at) {
  // An instant that cannot be written gives an empty text rather than an error.
  std::string text = utils::format_rfc3339_seconds(at.seconds).value_or(std::string());
  if (text.ends_with("+00:00")) text.replace(text.size() - 6, 6, "Z");
  return text;
}

// Takes the records by value so that callers can move them in; those that remain keep their file
// order.
std::vector<AntigravityTokenRecord> in_window(std::vector<AntigravityTokenRecord> records,
                                              const stats::DateWindow& window) {
  std::erase_if(records, [&](const AntigravityTokenRecord& r) { return !window.contains(r.time); });
  return records;
}

// The statistics of a session's records already cut to the window.
std::optional<stats::SessionTokenStats> stats_of_records(const records::QuorelSession& row,
                                                         const std::vector<AntigravityTokenRecord>& records,
                                                         StatsMode mode) {
  // Besides meaning "nothing to report", this guarantees that first and last are set when they are
  // dereferenced after the loop.
  if (records.empty()) return std::nullopt;
  stats::ModelTotalsMap totals;
  stats::ContextTierMap tiers;
  stats::ModelCostMap costs;
  stats::SessionTokenStats out;
  const AntigravityTokenRecord* first = nullptr;
  const AntigravityTokenRecord* last = nullptr;
  for (const auto& r : records) {
    const RecordFigures f = record_figures(r, mode);
    // Usage lines are counted here without a service tier or a cost. The context size is the
    // prompt side alone: input 100, cache write 20 and cache read 300 give 420, whatever the
    // output was. In conversation only mode it is built from the scaled figures.
    stats::add_model_usage(totals, tiers, costs,
                           stats::ModelUsageSample{.model_name = r.model,
                                                   .service_tier = std::nullopt,
                                                   .cost_counts = false,
                                                   .cost = 0,
                                                   .delta = stats::TokenDelta{.input = f.input,
                                                                              .output = f.output,
                                                                              .cache_creation = f.cache_creation,
                                                                              .cache_read = f.cache_read,
                                                                              .reasoning = f.reasoning,
                                                                              .total = f.total},
                                                   .context_size = utils::saturating_add(
                                                       utils::saturating_add(f.input, f.cache_creation), f.cache_read)});
    out.total_input_tokens = utils::saturating_add(out.total_input_tokens, f.input);
    out.total_output_tokens = utils::saturating_add(out.total_output_tokens, f.output);
    out.total_cache_creation_tokens = utils::saturating_add(out.total_cache_creation_tokens, f.cache_creation);
    out.total_cache_read_tokens = utils::saturating_add(out.total_cache_read_tokens, f.cache_read);
    out.total_reasoning_tokens = utils::saturating_add(out.total_reasoning_tokens, f.reasoning);
    out.total_tokens = utils::saturating_add(out.total_tokens, f.total);
    // Compared by time because file order need not be chronological. The pointers refer to
    // elements of records, which does not change during the call.
    if (!first || r.time < first->time) first = &r;
    if (!last || r.time > last->time) last = &r;
  }
  out.session_id = row.actual_session_id;
  out.project_name = row.project_name;
  // Counts usage records, one per model call, not the messages of the conversation.
  out.message_count = records.size();
  out.first_message_time = time_text(first->time);
  out.last_message_time = time_text(last->time);
  out.summary = row.summary;
  // Empties the three maps, so it has to come after the last sample has been added.
  out.model_distribution = stats::build_model_distribution(kProvider, std::move(totals), std::move(costs), std::move(tiers));
  return out;
}

// Project requests carry their bounds as text, unlike the session and global requests, which bring
// a finished window.
stats::DateWindow window_of(const stats::ProviderProjectRequest& request) {
  return stats::DateWindow{stats::parse_date_bound(request.start_date, "start_date"),
                           stats::parse_date_bound(request.end_date, "end_date")};
}

// Adds a record's figures to the day row of its UTC date and the heat-map
// cell of its UTC hour and weekday; the date.
utils::DayKey add_to_calendar(stats::cache::DailyMap& days, stats::cache::HeatMap& cells, const utils::Instant& at,
                              const RecordFigures& f) {
  const utils::DayKey date = utils::utc_day_key(at.seconds);
  // Looked up by view first, so that a string is built only for a day not seen before. The date is
  // then stored twice, as the map's key and in the row itself.
  auto it = days.find(date.view());
  if (it == days.end()) it = days.emplace(std::string(date.view()), stats::DailyStats{std::string(date.view())}).first;
  stats::DailyStats& day = it->second;
  day.total_tokens = utils::saturating_add(day.total_tokens, f.total);
  day.input_tokens = utils::saturating_add(day.input_tokens, f.input);
  day.output_tokens = utils::saturating_add(day.output_tokens, f.output);
  ++day.message_count;
  // The key is hour first, then weekday; the first use of a pair creates its cell.
  stats::cache::HeatCell& cell = cells[{static_cast<std::uint8_t>(utils::utc_hour(at.seconds)),
                                        static_cast<std::uint8_t>(utils::utc_weekday(at.seconds))}];
  ++cell.count;
  cell.tokens = utils::saturating_add(cell.tokens, f.total);
  return date;
}

// Works on a copy of the times, since the count takes over the vector it is given. The result is
// held at the 32-bit maximum rather than cut off.
std::uint32_t minutes_of(const std::vector<AntigravityTokenRecord>& records) {
  std::vector<utils::Instant> times;
  times.reserve(records.size());
  for (const auto& r : records) times.push_back(r.time);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(stats::active_minutes_of(std::move(times)),
                                                            std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// Checks the record type and the creation time before reading any counter, because a record
// without a time could not be placed in a window or on a day.
std::optional<AntigravityTokenRecord> token_record_of(const Json& line) {
  const std::string* type = kit::json_string_member(line, "recordType");
  if (!type || *type != "usage") return std::nullopt;
  const Json* meta = member_path(line, {"raw", "chatModel", "chatStartMetadata"});
  const std::string* created = meta ? kit::json_string_member(*meta, "createdAt") : nullptr;
  auto time = created ? utils::parse_rfc3339(*created) : std::nullopt;
  // A time exists only if the metadata was found, so meta can be dereferenced further down without
  // another check.
  if (!time) return std::nullopt;
  AntigravityTokenRecord r;
  const std::string* model = kit::json_string_member(line, "model");
  r.model = model ? *model : "unknown";
  r.input = count_of(line, "inputTokens");
  r.output = count_of(line, "outputTokens");
  r.cache_read = count_of(line, "cacheReadTokens");
  r.cache_write = count_of(line, "cacheWriteTokens");
  r.reasoning = count_of(line, "reasoningTokens");
  std::uint64_t parts = 0;
  for (std::uint64_t n : {r.input, r.output, r.cache_read, r.cache_write, r.reasoning}) parts = utils::saturating_add(parts, n);
  // Guards against a line total that leaves counters out: with input 100, output 20 and cache read
  // 300 the sum is 420, so a stated 120 becomes 420 while a stated 500 stays.
  r.total = std::max(count_of(line, "totalTokens"), parts);
  // Must follow the raw counters, which it reads from r to fill the conversation ones.
  apply_conversation_share(kit::json_member(*meta, "contextWindowMetadata"), r);
  r.time = *time;
  return r;
}

// Each take_line shortens text, which is what ends the loop. A blank or broken line costs only
// itself, and so does a line that token_record_of turns down.
std::vector<AntigravityTokenRecord> parse_token_records(std::string_view text) {
  std::vector<AntigravityTokenRecord> out;
  while (!text.empty()) {
    std::string_view line = utils::take_line(text);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto value = kit::parse_json_text(line);
    if (!value) continue;
    if (auto record = token_record_of(*value)) out.push_back(std::move(*record));
  }
  return out;
}

Result<std::vector<AntigravityTokenRecord>> load_antigravity_token_records(const ReaderContext& ctx,
                                                                           std::string_view session_path) {
  auto file = load_usage_records(ctx, session_path);
  // A session without a usage file is an ordinary case: it gives an empty list, which later reads
  // as "no statistics", not as a failure.
  if (!file) return std::vector<AntigravityTokenRecord>{};
  auto bytes = kit::read_file_capped(*file, kit::kMaxJsonFileBytes);
  if (!bytes) return Error("Failed to read " + utils::path_to_string(*file) + ": " + bytes.message());
  // Checked over the whole file, so one invalid byte fails the session, while a line that is
  // merely bad JSON is skipped by the parser.
  if (!utils::is_valid_utf8(*bytes))
    return Error("Failed to read " + utils::path_to_string(*file) + ": " + std::string(kit::kNotUtf8));
  return parse_token_records(*bytes);
}

// Only the prompt counts are scaled in conversation only mode; output and reasoning stay whole.
// The total is summed anew there because the record's own total covers the full prompt: an input
// of 400 scaled to 100 with an output of 50 gives 150, not 450.
RecordFigures record_figures(const AntigravityTokenRecord& r, StatsMode mode) {
  if (mode == StatsMode::conversation_only) {
    RecordFigures f{.input = r.conversation_input,
                    .output = r.output,
                    .cache_creation = r.conversation_cache_write,
                    .cache_read = r.conversation_cache_read,
                    .reasoning = r.reasoning};
    for (std::uint64_t n : {f.input, f.output, f.cache_creation, f.cache_read, f.reasoning}) f.total = utils::saturating_add(f.total, n);
    return f;
  }
  return RecordFigures{.input = r.input,
                       .output = r.output,
                       .cache_creation = r.cache_write,
                       .cache_read = r.cache_read,
                       .reasoning = r.reasoning,
                       .total = r.total};
}

Result<std::optional<stats::SessionTokenStats>> antigravity_session_stats(const ReaderContext& ctx,
                                                                          const records::QuorelSession& row,
                                                                          StatsMode mode,
                                                                          const stats::DateWindow& window) {
  LRV_TRY_ASSIGN(auto records, load_antigravity_token_records(ctx, row.file_path));
  return stats_of_records(row, in_window(std::move(records), window), mode);
}

Result<std::optional<stats::SessionTokenStats>> session_stats(const ReaderContext& ctx,
                                                              const stats::ProviderSessionRequest& request) {
  const std::string id = kit::last_component_text(request.session_path, "");
  if (id.empty() || !utils::is_valid_utf8(id)) return Error("Invalid antigravity session path");
  // Trailing slashes have to go first: parent_path of "/a/b/" is "/a/b", the session itself, while
  // that of "/a/b" is "/a". One character is always left, so "/" stays as it is.
  std::string_view trimmed = request.session_path;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const fs::path parent = fs::path(std::string(trimmed)).parent_path();
  // A bare name has no parent, so the path itself is then used as the project.
  const std::string project = parent.empty() ? std::string(request.session_path) : utils::to_valid_utf8(parent.native());
  LRV_TRY_ASSIGN(auto rows, load_sessions(ctx, project));
  for (const auto& row : rows)
    if (row.actual_session_id == id) return antigravity_session_stats(ctx, row, request.mode, request.window);
  return Error("Session not found");
}

Result<std::vector<stats::SessionTokenStats>> project_session_stats(const ReaderContext& ctx,
                                                                    const stats::ProviderProjectRequest& request) {
  LRV_TRY_ASSIGN(auto rows, load_sessions(ctx, request.project_path));
  const stats::DateWindow window = window_of(request);
  std::vector<stats::SessionTokenStats> out;
  for (const auto& row : rows) {
    // One session whose records fail to load fails the whole list, unlike in project_summary,
    // which goes on with the others.
    LRV_TRY_ASSIGN(auto s, antigravity_session_stats(ctx, row, request.mode, window));
    if (s) out.push_back(std::move(*s));
  }
  return out;
}

// Folds the sessions one by one. It loads the records itself instead of calling
// antigravity_session_stats, because the active minutes and the calendar need the single records
// as well as their sums.
Result<stats::ProjectStatsSummary> project_summary(const ReaderContext& ctx,
                                                   const stats::ProviderProjectRequest& request) {
  LRV_TRY_ASSIGN(auto rows, load_sessions(ctx, request.project_path));
  const stats::DateWindow window = window_of(request);
  stats::SummaryFold fold;
  std::size_t index = 0;
  for (const auto& row : rows) {
    auto all = load_antigravity_token_records(ctx, row.file_path);
    if (!all) {
      // The session is reported to the fold with its error, and the remaining ones are still
      // counted.
      fold.leave_out(request.project_path, row.file_path, all.error());
      continue;
    }
    // Cut once and then used for the statistics, the minutes and the calendar, so all three cover
    // the same records.
    const auto records = in_window(std::move(*all), window);
    auto s = stats_of_records(row, records, request.mode);
    if (!s) continue;
    stats::cache::ProjectSessionStats session;
    session.message_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(s->message_count, UINT32_MAX));
    session.input_tokens = s->total_input_tokens;
    session.output_tokens = s->total_output_tokens;
    session.cache_creation_tokens = s->total_cache_creation_tokens;
    session.cache_read_tokens = s->total_cache_read_tokens;
    session.reasoning_tokens = s->total_reasoning_tokens;
    fold.add_session_total(s->total_tokens);
    // Moves the model rows out of s, which is not read again after this.
    stats::merge_model_rows(session.model_totals, session.context_breakdown, session.model_costs,
                            std::move(s->model_distribution));
    // Its tools come from its messages; a session whose messages cannot be
    // read still counts, without them.
    if (auto messages = load_messages(ctx, row.file_path))
      for (const auto& m : *messages)
        if (window.contains(utils::parse_rfc3339(m.timestamp))) stats::count_tool_uses(m, session.tool_counts);
    session.active_minutes = minutes_of(records);
    // Uses the same mode as the session totals, so the day rows add up to them as long as nothing
    // saturates. The date returned for each record marks that day as active.
    for (const auto& r : records)
      session.active_dates.emplace(
          add_to_calendar(session.daily, session.heatmap, r.time, record_figures(r, request.mode)).view());
    // The number only keeps the sessions apart in the fold; it does not advance for those left out
    // or without records in the window.
    fold.add(std::to_string(index++), std::move(session));
  }
  return std::move(fold).finish(request.project_name, kProvider);
}

// Has no way to report an error: without a root or a session list the result is empty, and a
// session whose records fail to load is dropped.
std::vector<stats::cache::GlobalStatsPartial> global_partials(const ReaderContext& ctx,
                                                              const stats::ProviderGlobalRequest& request) {
  std::vector<stats::cache::GlobalStatsPartial> out;
  auto root = get_root_dir(ctx);
  if (!root) return out;
  auto rows = load_sessions(ctx, utils::path_to_string(*root));
  if (!rows) return out;
  for (const auto& row : *rows) {
    auto all = load_antigravity_token_records(ctx, row.file_path);
    if (!all) continue;
    const auto records = in_window(std::move(*all), request.window);
    // Placed before the messages are loaded, so a session with nothing in the window costs no
    // transcript read and gives no record.
    if (records.empty()) continue;
    stats::cache::GlobalStatsPartial p = stats::cache::new_global_stats_partial();
    p.project_label = std::string(kLabel);
    p.provider = request.number;
    // Every message's tools, in the window or not.
    if (auto messages = load_messages(ctx, row.file_path))
      for (const auto& m : *messages) stats::count_tool_uses(m, p.tool_counts);
    for (const auto& r : records) {
      const RecordFigures f = record_figures(r, request.mode);
      // Stops at the maximum instead of wrapping round to 0.
      if (p.message_count != std::numeric_limits<std::uint32_t>::max()) ++p.message_count;
      p.total_tokens = utils::saturating_add(p.total_tokens, f.total);
      p.input_tokens = utils::saturating_add(p.input_tokens, f.input);
      p.output_tokens = utils::saturating_add(p.output_tokens, f.output);
      p.cache_creation_tokens = utils::saturating_add(p.cache_creation_tokens, f.cache_creation);
      p.cache_read_tokens = utils::saturating_add(p.cache_read_tokens, f.cache_read);
      p.reasoning_tokens = utils::saturating_add(p.reasoning_tokens, f.reasoning);
      // Found or created by model name; each record then adds its figures and one message to that
      // model.
      stats::ModelCounters& model = utils::text_map_entry(p.models, r.model);
      model.merge(stats::ModelCounters{.total_tokens = f.total,
                                       .input_tokens = f.input,
                                       .output_tokens = f.output,
                                       .cache_creation_tokens = f.cache_creation,
                                       .cache_read_tokens = f.cache_read,
                                       .message_count = 1,
                                       .reasoning_tokens = f.reasoning});
      add_to_calendar(p.daily, p.heatmap, r.time, f);
      // Tracks the earliest and latest record by comparison, since the records come in file order;
      // the first record sets both.
      if (!p.first_time || r.time < *p.first_time) p.first_time = r.time;
      if (!p.last_time || r.time > *p.last_time) p.last_time = r.time;
    }
    p.active_minutes = minutes_of(records);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace lorevane::providers::antigravity
