/*
 * Counts messages straight from session files or from a provider's loaded messages, giving one
 * statistics record per file or session. Each reader drops entries by mode and date window, then
 * passes the rest to a DirectCount, which writes into the caller's record and keeps the state
 * needed across entries: token high-water marks, cost keys and instants. Active minutes are taken
 * from those instants once the last entry is in. The two functions at the end put a cache lookup
 * in front of the file readers.
 */
#include "stats/workers.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "stats/cache/passes.hpp"
#include "stats/light_view.hpp"
#include "stats/models.hpp"

namespace lorevane::stats {
namespace {

using cache::GlobalStatsPartial;
using cache::ProjectSessionStats;

// One counted entry of a direct pass, from either kind of line.
struct DirectEntry {
  // Part of the message key. The global file reader leaves it empty, as its DirectCount covers a
  // single file; the others pass the session id.
  std::string_view scope;
  std::optional<std::string_view> message_id;
  std::string_view uuid;
  std::optional<utils::Instant> instant;
  std::optional<double> cost;
  std::optional<std::string_view> model;
  // Borrowed like the views above, so an entry must be used up while the counters and texts it was
  // built from are still alive.
  const UsageCounters& counters;
};

// Adds entries that passed the mode filter and the window into a record.
template <class Record>
class DirectCount {
 public:
  // The record is held by reference and must outlive this object. The expected count merely
  // reserves space, so leaving it at 0 changes no result.
  explicit DirectCount(Record& r, std::size_t expected_entries = 0) : r_(r) {
    high_.reserve(expected_entries);
    cost_keys_.reserve(expected_entries);
  }

  void add(const DirectEntry& e) {
    constexpr bool global = std::is_same_v<Record, GlobalStatsPartial>;
    if constexpr (global) {
      // The global counter stops at the 32-bit maximum rather than wrapping round to 0.
      if (r_.message_count != std::numeric_limits<std::uint32_t>::max()) ++r_.message_count;
    } else {
      ++r_.message_count;
    }
    // Fills key_, a buffer reused between entries, and tells whether the entry has a key at all.
    // Entries sharing a key share one high-water mark, so their tokens go through it; an entry
    // without a key is measured from its own counters alone.
    const bool keyed = message_key(key_, e.scope, e.message_id, e.uuid);
    const TokenDelta delta = keyed ? raise_high_water(utils::text_map_entry(high_, key_), e.counters)
                                   : usage_delta(e.counters);
    // The first entry that has a cost supplies it for its key. Testing the cost before the insert
    // matters: with three entries of one key costing nothing, 0.02 and 0.02, the first doesn't
    // claim the key, the second adds 0.02 and the third adds nothing.
    const bool cost_counts = e.cost && (!keyed || cost_keys_.insert(key_).second);
    if constexpr (global) r_.total_tokens += delta.total;
    cache::add_delta_sums(r_, delta);
    // An entry with no countable cost, no new tokens and no model name leaves the model map alone,
    // so it can't create an "unknown" row. A named model is recorded even when the delta is zero.
    // The context size comes from the entry's full counters, not from the delta.
    if (cost_counts || delta.total != 0 || e.model) {
      add_model_usage(models(), r_.context_breakdown, r_.model_costs,
                      ModelUsageSample{e.model.value_or("unknown"), e.counters.service_tier, cost_counts,
                                       e.cost.value_or(0), delta, e.counters.context_size()});
    }
    // Without a time the entry stays in the totals above but reaches no heatmap cell, day or
    // active minute, so the day rows may sum to less than the record's totals.
    if (!e.instant) return;
    const utils::Instant& t = *e.instant;
    instants_.push_back(t);
    if constexpr (global) {
      // Compared both ways because entries aren't assumed to arrive in time order.
      if (!r_.first_time || t < *r_.first_time) r_.first_time = t;
      if (!r_.last_time || t > *r_.last_time) r_.last_time = t;
    }
    // Hour, weekday and day are all taken in UTC: 23:30 at an offset of -02:00 counts under hour 1
    // of the next day.
    cache::HeatCell& cell = r_.heatmap[{static_cast<std::uint8_t>(utils::utc_hour(t.seconds)),
                                        static_cast<std::uint8_t>(utils::utc_weekday(t.seconds))}];
    ++cell.count;
    cell.tokens += delta.total;
    const utils::DayKey day = utils::utc_day_key(t.seconds);
    if constexpr (!global) r_.active_dates.emplace(day.view());
    auto it = r_.daily.find(day.view());
    // Looked up by view first, so strings are built just for a new day; the date is both the key
    // and a field of the row.
    if (it == r_.daily.end()) it = r_.daily.emplace(std::string(day.view()), DailyStats{std::string(day.view())}).first;
    it->second.total_tokens += delta.total;
    it->second.input_tokens += delta.input;
    it->second.output_tokens += delta.output;
    it->second.message_count += 1;
  }

  // Gives the collected instants away, so call it once, after the last add.
  std::uint64_t active_minutes() { return active_minutes_of(std::move(instants_)); }

 private:
  // The two record types keep their model totals under different member names.
  ModelTotalsMap& models() {
    if constexpr (std::is_same_v<Record, GlobalStatsPartial>) {
      return r_.models;
    } else {
      return r_.model_totals;
    }
  }

  Record& r_;
  HighWaterMap high_;
  utils::TextSet cost_keys_;
  std::string key_;
  std::vector<utils::Instant> instants_;
};

// The view points into the given string, which must outlive it.
std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// A provider's messages by the counting rules; the project summary of a
// provider takes no skills or sub-agents from them, the global one does.
template <class Record>
void count_provider_messages(DirectCount<Record>& count, Record& p, std::span<const records::QuorelMessage> messages,
                             StatsMode mode, bool bare_user_uncounted, const DateWindow& window, bool skills) {
  for (const records::QuorelMessage& m : messages) {
    if (!should_count_message(m, mode, bare_user_uncounted)) continue;
    const std::optional<utils::Instant> instant = utils::parse_rfc3339(m.timestamp);
    // A message outside the window is skipped before anything is counted, its tool uses included.
    if (!window.contains(instant)) continue;
    count.add(DirectEntry{m.session_id, view_of(m.message_id), m.uuid, instant, m.cost_usd, view_of(m.model),
                          extract_token_usage(m)});
    count_tool_uses(m, p.tool_counts);
    if (skills) count_skills_and_subagents(m, p.skill_counts, p.subagent_counts);
  }
}

}  // namespace

// Sorts the instants, cuts them into runs wherever two neighbours are 7260 seconds or more apart,
// and adds up the runs' whole minutes, at least 1 for each run. Instants at 0, 600 and 8000
// seconds have a gap of 7400, so they form a run of 10 minutes and a lone instant worth 1, giving
// 11.
std::uint64_t active_minutes_of(std::vector<utils::Instant> instants) {
  if (instants.empty()) return 0;
  std::sort(instants.begin(), instants.end());
  // The arguments must be in time order, which the sort ensures; a negative difference would turn
  // into a huge unsigned number.
  auto minutes = [](const utils::Instant& a, const utils::Instant& b) {
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(utils::whole_seconds_between(a, b)) / 60);
  };
  std::uint64_t total = 0;
  std::size_t start = 0;
  for (std::size_t i = 1; i < instants.size(); ++i) {
    // A shorter gap stays inside its run and counts in full as active time.
    if (utils::whole_seconds_between(instants[i - 1], instants[i]) >= 7260) {
      total += minutes(instants[start], instants[i - 1]);
      start = i;
    }
  }
  // The loop closes a run when it meets the next one, so the last run is still open here.
  return total + minutes(instants[start], instants.back());
}

// None if the file can't be read. A file that was read but had no entry counted still gives a
// partial, unlike the project reader below.
std::optional<GlobalStatsPartial> read_global_file_partial(const std::filesystem::path& path, StatsMode mode,
                                                           const DateWindow& window) {
  GlobalStatsPartial p = cache::new_global_stats_partial();
  p.project_label = project_name_from_path(path);
  DirectCount<GlobalStatsPartial> count(p);
  const bool read = for_each_light_line(path, [&](const LightStatsEntry& e) {
    const UsageCounters counters = extract_global_token_usage(e);
    if (!should_count_entry(e.type, e.is_sidechain.value_or(false), counters.any(), mode)) return;
    std::optional<utils::Instant> instant;
    if (e.timestamp) instant = utils::parse_rfc3339(*e.timestamp);
    if (!window.contains(instant)) return;
    const LightMessage* msg = e.message ? &*e.message : nullptr;
    // The line's own cost wins; the message's cost is the fallback.
    std::optional<double> cost = e.cost_usd;
    if (!cost && msg) cost = msg->cost_usd;
    count.add(DirectEntry{"", msg ? msg->id : std::nullopt, e.uuid.value_or(""), instant, cost,
                          msg ? msg->model : std::nullopt, counters});
    count_global_tool_uses(e, p.tool_counts);
    count_light_skills_and_subagents(e, p.skill_counts, p.subagent_counts);
  });
  if (!read) return std::nullopt;
  p.active_minutes = count.active_minutes();
  return p;
}

std::optional<ProjectSessionStats> read_project_session_file_stats(const std::filesystem::path& path,
                                                                   StatsMode mode, const DateWindow& window) {
  ProjectSessionStats p;
  DirectCount<ProjectSessionStats> count(p);
  const bool read = cache::for_each_converted_line(path, nullptr, [&](const cache::ConvertedLine& line) {
    const records::QuorelMessage& m = line.message;
    const UsageCounters counters = extract_token_usage(m);
    if (!should_count_entry(m.type, m.is_sidechain.value_or(false), counters.any(), mode)) return;
    if (!window.contains(line.instant)) return;
    count.add(DirectEntry{m.session_id, view_of(m.message_id), m.uuid, line.instant, m.cost_usd, view_of(m.model),
                          counters});
    count_tool_uses(m, p.tool_counts);
    count_skills_and_subagents(m, p.skill_counts, p.subagent_counts);
  });
  // A session with nothing left after the filters gives no record, so the caller can't tell it
  // from an unreadable file.
  if (!read || p.message_count == 0) return std::nullopt;
  p.active_minutes = static_cast<std::uint32_t>(count.active_minutes());
  return p;
}

// Reserves room for all the messages, though the filters may drop some, and gives none when no
// message passes.
std::optional<ProjectSessionStats> provider_session_project_stats(std::span<const records::QuorelMessage> messages,
                                                                  StatsMode mode, bool bare_user_uncounted,
                                                                  const DateWindow& window) {
  ProjectSessionStats p;
  DirectCount<ProjectSessionStats> count(p, messages.size());
  count_provider_messages(count, p, messages, mode, bare_user_uncounted, window, /*skills=*/false);
  if (p.message_count == 0) return std::nullopt;
  p.active_minutes = static_cast<std::uint32_t>(count.active_minutes());
  return p;
}

std::optional<GlobalStatsPartial> provider_session_partial(std::uint8_t provider, std::string label,
                                                           std::span<const records::QuorelMessage> messages,
                                                           StatsMode mode, bool bare_user_uncounted,
                                                           const DateWindow& window) {
  // Emptiness is tested before filtering: a session whose messages are all filtered out still
  // gives a partial, with a message count of 0.
  if (messages.empty()) return std::nullopt;
  GlobalStatsPartial p = cache::new_global_stats_partial();
  p.project_label = std::move(label);
  p.provider = provider;
  DirectCount<GlobalStatsPartial> count(p, messages.size());
  count_provider_messages(count, p, messages, mode, bare_user_uncounted, window, /*skills=*/true);
  p.active_minutes = count.active_minutes();
  return p;
}

// The cache row is looked up by path, mode and path form, without the window. Both ways of
// answering therefore apply the window themselves, one on the cached row and the other while
// reading the file.
std::optional<GlobalStatsPartial> global_file_partial(cache::StatsCaches& caches,
                                                      const std::filesystem::path& path, StatsMode mode,
                                                      const DateWindow& window, cache::PathForm form) {
  return cache::answer_from_cache_or_read(
      caches.global_rows.get(path, mode, form),
      [&](const cache::FileStats& s) { return cache::global_partial_from_cache(s, project_name_from_path(path), window); },
      [&] { return read_global_file_partial(path, mode, window); });
}

// Same arrangement as global_file_partial, but over the session cache and with the project reader,
// so the result can be none for a file with no counted messages.
std::optional<ProjectSessionStats> project_session_file_stats(cache::StatsCaches& caches,
                                                              const std::filesystem::path& path, StatsMode mode,
                                                              const DateWindow& window, cache::PathForm form) {
  return cache::answer_from_cache_or_read(
      caches.sessions.get(path, mode, form),
      [&](const cache::FileStats& s) { return cache::project_session_stats_from_cache(s, window); },
      [&] { return read_project_session_file_stats(path, mode, window); });
}

}  // namespace lorevane::stats
