/*
 * Turns one session log into token statistics in two shapes, the full SessionFileStats and the
 * smaller SessionShare. A request enters at session_token_stats, which checks the path, gathers
 * the figures of the session file and, in billing total mode, of its sub-agent files, and has them
 * assembled into the returned record. Each file goes through a cache lookup with a direct read as
 * the alternative. Both direct reads filter lines with the same counts test and add up token
 * deltas rather than raw counters, so each keeps one high-water map for the length of a file.
 */
#include "providers/quorel/session_stats.hpp"

#include <chrono>

#include "providers/quorel/folders.hpp"
#include "providers/quorel/load.hpp"
#include "providers/quorel/subagent_files.hpp"
#include "providers/registry.hpp"
#include "stats/cache/passes.hpp"
#include "stats/cache/stats_cache.hpp"
#include "stats/models.hpp"
#include "utils/log.hpp"

namespace lorevane::providers::quorel {
using namespace lorevane::stats;
namespace {

using cache::ConvertedLine;
using cache::SessionFileStats;
using cache::SessionShare;

// The view borrows the optional's own string, so it is valid only while that message lives; the
// reads use it within the callback for one line.
std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// Whether a converted line counts under the window and the mode; its
// counters go to `counters`.
bool counts(const ConvertedLine& line, StatsMode mode, const DateWindow& window, UsageCounters& counters) {
  // The window is tested first: for a line outside it `counters` stays untouched, while a line the
  // mode refuses has already filled it.
  if (!window.contains(line.instant)) return false;
  counters = extract_token_usage(line.message);
  return should_count_entry(line.message.type, line.message.is_sidechain.value_or(false), counters.any(), mode);
}

// Time and text are set together, so a caller that finds the time present may dereference the
// text, as merge_figures does. On equal times the text seen first stays.
void keep_earliest(std::optional<utils::Instant>& at, std::optional<std::string>& text, const utils::Instant& t,
                   std::string_view t_text) {
  if (!at || t < *at) {
    at = t;
    text = std::string(t_text);
  }
}

void keep_latest(std::optional<utils::Instant>& at, std::optional<std::string>& text, const utils::Instant& t,
                 std::string_view t_text) {
  if (!at || t > *at) {
    at = t;
    text = std::string(t_text);
  }
}

// Sums and breakdowns are combined, while the session id stays that of `into`. A sub-agent's title
// is taken only where none is set yet, so the listed order of the files decides which one wins.
void merge_figures(SessionFileStats& into, SessionFileStats&& sub) {
  cache::add_token_sums(into, sub);
  into.message_count += sub.message_count;
  merge_count_pairs(into.tool_counts, sub.tool_counts);
  merge_model_counters(into.model_totals, sub.model_totals);
  merge_context_tiers(into.context_breakdown, sub.context_breakdown);
  merge_model_costs(into.model_costs, sub.model_costs);
  if (sub.first_time) keep_earliest(into.first_time, into.first_time_text, *sub.first_time, *sub.first_time_text);
  if (sub.last_time) keep_latest(into.last_time, into.last_time_text, *sub.last_time, *sub.last_time_text);
  if (!into.title) into.title = std::move(sub.title);
}

// The session file's result, joined in billing total mode by those of its
// sub-agent files, in their listed order: the first present one stands in
// for an absent result, later ones are merged into it.
template <class T, class Compute, class Merge>
std::optional<T> with_subagents(const std::filesystem::path& path, StatsMode mode, Compute compute, Merge merge) {
  std::optional<T> result = compute(path);
  // Other modes return here, before the sub-agent files are even listed.
  if (mode != StatsMode::billing_total) return result;
  for (const auto& sub_path : list_subagent_session_files(path)) {
    std::optional<T> sub = compute(sub_path);
    if (!sub) continue;
    // With no result for the session file and sub-agents giving none, 10 and 5 tokens, the second
    // becomes the base and the third is merged into it: 15 tokens, under the second's session id.
    if (!result) {
      result = std::move(sub);
    } else {
      merge(*result, std::move(*sub));
    }
  }
  return result;
}

std::uint64_t token_sum(const SessionFileStats& s) {
  return s.input_tokens + s.output_tokens + s.cache_creation_tokens + s.cache_read_tokens + s.reasoning_tokens;
}

}  // namespace

// Reads the file in one pass. The high-water map and the cost keys must outlive the single line,
// since they tie together lines that belong to the same message.
std::optional<SessionFileStats> read_session_file_stats(const std::filesystem::path& path, StatsMode mode,
                                                        const DateWindow& window) {
  SessionFileStats s;
  HighWaterMap high;
  utils::TextSet cost_keys;
  std::string key;
  TitleSlots titles;
  const bool read = cache::for_each_converted_line(path, &titles, [&](const ConvertedLine& line) {
    UsageCounters counters;
    if (!counts(line, mode, window, counters)) return;
    const records::QuorelMessage& m = line.message;
    // The session id comes from the first line that counts, not from the first line of the file.
    if (s.message_count++ == 0) s.session_id = m.session_id;
    const auto message_id = view_of(m.message_id);
    const TokenDelta delta = message_token_delta(high, m.session_id, message_id, m.uuid, counters);
    bool cost_counts = false;
    if (m.cost_usd) {
      // message_key fills the reused `key` and has to run before the insert. Two lines with the
      // same key and a cost of 0.02 each add 0.02 once; a line without a key has its cost counted
      // each time. A line without a cost never claims the key, so a later one that has it still
      // counts.
      cost_counts = !message_key(key, m.session_id, message_id, m.uuid) || cost_keys.insert(key).second;
    }
    // A line that brings no new cost, no new tokens and no model name is left out, so it makes no
    // "unknown" entry. With a model name it is passed on even when its delta is zero.
    if (cost_counts || delta.total != 0 || m.model) {
      add_model_usage(s.model_totals, s.context_breakdown, s.model_costs,
                      ModelUsageSample{m.model ? std::string_view(*m.model) : "unknown", counters.service_tier,
                                       cost_counts, m.cost_usd.value_or(0), delta, counters.context_size()});
    }
    cache::add_delta_sums(s, delta);
    // A counted line without a time still adds to messages and tokens; it only leaves the time
    // span alone.
    if (line.instant) {
      keep_earliest(s.first_time, s.first_time_text, *line.instant, m.timestamp);
      keep_latest(s.last_time, s.last_time_text, *line.instant, m.timestamp);
    }
    count_tool_uses(m, s.tool_counts);
  });
  // A failed read discards whatever was added up before it failed.
  if (!read || s.message_count == 0) return std::nullopt;
  // The reader itself receives the title slots, so the window and mode test in the callback has no
  // say in the title.
  s.title = std::move(titles).session_title();
  return s;
}

// Uses the same filter and delta as the full read, but passes no title slots and gathers no
// models, costs or tools.
std::optional<SessionShare> read_session_file_share(const std::filesystem::path& path, StatsMode mode,
                                                    const DateWindow& window) {
  SessionShare share;
  HighWaterMap high;
  std::optional<utils::Instant> first, last;
  const bool read = cache::for_each_converted_line(path, nullptr, [&](const ConvertedLine& line) {
    UsageCounters counters;
    if (!counts(line, mode, window, counters)) return;
    const records::QuorelMessage& m = line.message;
    if (share.message_count++ == 0) share.session_id = m.session_id;
    share.total_tokens += message_token_delta(high, m.session_id, view_of(m.message_id), m.uuid, counters).total;
    if (line.instant) {
      if (!first || *line.instant < *first) first = line.instant;
      if (!last || *line.instant > *last) last = line.instant;
    }
  });
  if (!read || share.message_count == 0) return std::nullopt;
  // Lines need not be in time order, as the extremes are tracked. Counted lines at 10:02:30 and
  // 10:00:00 give 150 seconds; without a timed line the duration keeps its default.
  if (first && last) share.duration_seconds = utils::whole_seconds_between(*first, *last);
  return share;
}

std::optional<SessionFileStats> quorel_session_stats(cache::StatsCaches& caches,
                                                     const std::filesystem::path& path, StatsMode mode,
                                                     const DateWindow& window) {
  // The lookup key is path and mode only. The window is applied afterwards, to the cached entry or
  // during the read, so one entry can serve different windows.
  return cache::answer_from_cache_or_read(
      caches.sessions.get(path, mode),
      [&](const cache::FileStats& s) { return cache::session_stats_from_cache(s, window); },
      [&] { return read_session_file_stats(path, mode, window); });
}

std::optional<SessionShare> quorel_file_share(cache::StatsCaches& caches,
                                              const std::filesystem::path& path, StatsMode mode,
                                              const DateWindow& window) {
  return cache::answer_from_cache_or_read(
      caches.sessions.get(path, mode),
      [&](const cache::FileStats& s) { return cache::comparison_figures_from_cache(s, window); },
      [&] { return read_session_file_share(path, mode, window); });
}

std::optional<SessionTokenStats> quorel_session_token_stats(cache::StatsCaches& caches,
                                                            const std::filesystem::path& path, StatsMode mode,
                                                            const DateWindow& window) {
  auto figures = with_subagents<SessionFileStats>(
      path, mode, [&](const std::filesystem::path& p) { return quorel_session_stats(caches, p, mode, window); },
      merge_figures);
  if (!figures) return std::nullopt;
  // The session file's path is passed even when all figures came from sub-agents, so the project
  // name follows the session's folder.
  return assemble_session_token_stats(path, std::move(*figures));
}

std::optional<SessionShare> quorel_session_share(cache::StatsCaches& caches,
                                                 const std::filesystem::path& path, StatsMode mode,
                                                 const DateWindow& window) {
  return with_subagents<SessionShare>(
      path, mode, [&](const std::filesystem::path& p) { return quorel_file_share(caches, p, mode, window); },
      [](SessionShare& into, SessionShare&& sub) {
        // The session id and duration stay the session file's.
        into.total_tokens += sub.total_tokens;
        into.message_count += sub.message_count;
      });
}

// Consumes `f`: its strings and model tables are moved out, so the caller must not use the figures
// afterwards.
SessionTokenStats assemble_session_token_stats(const std::filesystem::path& session_file, SessionFileStats&& f) {
  SessionTokenStats s;
  s.session_id = std::move(f.session_id);
  s.project_name = project_name_from_path(session_file);
  s.total_input_tokens = f.input_tokens;
  s.total_output_tokens = f.output_tokens;
  s.total_cache_creation_tokens = f.cache_creation_tokens;
  s.total_cache_read_tokens = f.cache_read_tokens;
  s.total_reasoning_tokens = f.reasoning_tokens;
  // Summed from the five merged parts, so the total agrees with the figures listed beside it.
  s.total_tokens = token_sum(f);
  s.message_count = f.message_count;
  s.first_message_time = f.first_time_text.value_or("unknown");
  s.last_message_time = f.last_time_text.value_or("unknown");
  s.summary = std::move(f.title);
  s.most_used_tools = build_tool_usage_list(f.tool_counts);
  s.model_distribution = build_model_distribution(kPrimaryProvider, std::move(f.model_totals), std::move(f.model_costs),
                                                  std::move(f.context_breakdown));
  return s;
}

Result<std::optional<SessionTokenStats>> session_token_stats(const ReaderContext& ctx,
                                                             const ProviderSessionRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  auto file = check_session_path(request.session_path, session_roots(ctx));
  // A refused path is logged and answered with an empty success, not an error, so the caller sees
  // the same as for a session where nothing counts.
  if (!file) {
    utils::log::warn(kLogTarget, "stats: not reading session {}: {}", request.session_path, file.error());
    return std::optional<SessionTokenStats>{};
  }
  auto stats = quorel_session_token_stats(ctx.cache().get<cache::StatsCaches>(), *file, request.mode, request.window);
  // Counted by the window entry by entry, the session still needs its latest
  // message inside it.
  if (!stats || (request.window.bounded() && !request.window.contains(utils::parse_rfc3339(stats->last_message_time))))
    return std::optional<SessionTokenStats>{};
  // The level is tested first so that the elapsed time is worked out only when it will be logged.
  if (utils::log::enabled(kLogTarget, utils::log::Level::debug)) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    utils::log::debug(kLogTarget, "get_session_token_stats: {} messages, total={}ms", stats->message_count, ms);
  }
  return stats;
}

}  // namespace lorevane::providers::quorel
