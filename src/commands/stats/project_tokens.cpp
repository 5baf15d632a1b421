/*
 * Compares the sessions of one project, either as a page of token statistics sorted by size or as
 * one session's share and rank among the rest. Both entry points ask the provider's statistics
 * hooks first and otherwise visit the project's sessions and count their messages. The page works
 * on full session statistics, while the comparison reduces each session to tokens, message count
 * and duration. A session without a counted message is left out of the figures counted here, so it
 * appears neither in the page nor in the averages.
 */
#include "commands/stats/project_tokens.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "commands/stats/classify.hpp"
#include "stats/pool.hpp"
#include "utils/log.hpp"
#include "utils/time_format.hpp"
#include "utils/walk.hpp"

namespace lorevane::commands::stats {
namespace fs = std::filesystem;
using cache::SessionShare;

std::string fallback_project_name(std::string_view path, std::string_view provider_id) {
  if (auto at = path.find("://"); at != std::string_view::npos) path.remove_prefix(at + 3);
  if (auto name = utils::last_path_component(path)) return *name;
  return std::string(provider_id);
}

TokenStatsPage page_of_session_stats(std::vector<SessionTokenStats> stats, std::uint64_t offset, std::uint64_t limit) {
  // The sort must be stable and cover the whole list before the cut; otherwise sessions with equal
  // totals could change places between two page requests and be shown twice or not at all.
  std::stable_sort(stats.begin(), stats.end(),
                   [](const SessionTokenStats& a, const SessionTokenStats& b) { return a.total_tokens > b.total_tokens; });
  TokenStatsPage page;
  page.total_count = stats.size();
  page.offset = offset;
  page.limit = limit;
  // This test also guards the unsigned subtraction below. With 5 sessions, offset 3 and limit 10,
  // n is min(10, 2) = 2; with offset 5 or more the page stays empty but still reports the total.
  if (offset < stats.size()) {
    // Both cuts stay within the list, whatever the offset and limit.
    const std::uint64_t n = std::min<std::uint64_t>(limit, stats.size() - offset);
    const auto first = stats.begin() + static_cast<std::ptrdiff_t>(offset);
    page.items.assign(std::make_move_iterator(first), std::make_move_iterator(first + static_cast<std::ptrdiff_t>(n)));
  }
  // The offset is tested first so that the subtraction cannot wrap. With 5 sessions, offset 2 and
  // limit 2, 2 items are fewer than the 3 remaining, so there is more; at offset 3 the 2 items are
  // all that remain.
  page.has_more = offset < page.total_count && page.items.size() < page.total_count - offset;
  return page;
}

namespace {

float percent_of(std::uint64_t part, std::uint64_t whole) {
  // An all-zero project gives 0 percent instead of a division by zero, which would yield NaN.
  if (whole == 0) return 0.0f;
  return static_cast<float>(part) / static_cast<float>(whole) * 100.0f;
}

// Sorts pointers, so the figures are not copied, and returns the one-based position of the
// session. Equal values do not share a rank: totals 50, 80, 50 rank 2, 1, 3 in input order. An id
// that is not in the list would come out as size + 1, so the caller has to check for it
// beforehand.
template <class Key>
std::uint64_t rank_by(const std::vector<SessionShare>& figures, std::string_view session_id, Key key) {
  std::vector<const SessionShare*> order;
  order.reserve(figures.size());
  for (const auto& f : figures) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(), [&](const SessionShare* a, const SessionShare* b) { return key(*a) > key(*b); });
  const auto at = std::find_if(order.begin(), order.end(), [&](const SessionShare* f) { return f->session_id == session_id; });
  return static_cast<std::uint64_t>(at - order.begin()) + 1;
}

DateWindow window_of(const ProviderProjectRequest& request) {
  return DateWindow{parse_date_bound(request.start_date, "start_date"), parse_date_bound(request.end_date, "end_date")};
}

// A session's share counted from its messages by the same rules as its statistics.
std::optional<SessionShare> share_of_messages(std::string session_id, const std::vector<records::QuorelMessage>& messages,
                                              StatsMode mode, bool bare_user, const DateWindow& window) {
  SessionShare share{.session_id = std::move(session_id)};
  // One map serves the whole session, because message_token_delta works out each message's
  // addition from what earlier messages left in it. A fresh map per message would lose that.
  HighWaterMap high;
  high.reserve(messages.size());
  std::optional<utils::Instant> first, last;
  for (const auto& m : messages) {
    if (!should_count_message(m, mode, bare_user)) continue;
    const std::optional<utils::Instant> at = utils::parse_rfc3339(m.timestamp);
    if (!window.contains(at)) continue;
    std::optional<std::string_view> message_id;
    if (m.message_id) message_id = *m.message_id;
    share.total_tokens += message_token_delta(high, m.session_id, message_id, m.uuid, extract_token_usage(m)).total;
    ++share.message_count;
    // A message without a readable time that passed the window still adds its tokens and its
    // count; it just cannot move either end of the duration.
    if (at) {
      if (!first || *at < *first) first = at;
      if (!last || *at > *last) last = at;
    }
  }
  // No counted message means no share at all, not a share of zero, so such a session does not
  // lower the project average.
  if (share.message_count == 0) return std::nullopt;
  if (first && last) share.duration_seconds = utils::whole_seconds_between(*first, *last);
  return share;
}

}  // namespace

SessionShare share_of_session_stats(SessionTokenStats stats) {
  SessionShare share{.session_id = std::move(stats.session_id),
                     .total_tokens = stats.total_tokens,
                     .message_count = stats.message_count};
  // provider_session_token_stats writes "unknown" when no counted message had a readable time.
  // That text does not parse, so the duration is then left unset here.
  const auto first = utils::parse_rfc3339(stats.first_message_time);
  const auto last = utils::parse_rfc3339(stats.last_message_time);
  if (first && last) share.duration_seconds = utils::whole_seconds_between(*first, *last);
  return share;
}

Result<SessionComparison> compare_session(const std::vector<SessionShare>& figures, std::string_view session_id) {
  const auto own = std::find_if(figures.begin(), figures.end(), [&](const SessionShare& f) { return f.session_id == session_id; });
  // Returning here also covers an empty list, which would otherwise reach the division by
  // figures.size() below.
  if (own == figures.end()) return Error("Session not found in project");
  std::uint64_t tokens = 0, messages = 0;
  for (const auto& f : figures) {
    tokens += f.total_tokens;
    messages += f.message_count;
  }
  SessionComparison out;
  out.session_id = std::string(session_id);
  out.percentage_of_project_tokens = percent_of(own->total_tokens, tokens);
  out.percentage_of_project_messages = percent_of(own->message_count, messages);
  out.rank_by_tokens = rank_by(figures, session_id, [](const SessionShare& f) { return f.total_tokens; });
  out.rank_by_duration = rank_by(figures, session_id, [](const SessionShare& f) { return f.duration_seconds; });
  // Integer division does not change the answer, since a whole total exceeds the truncated mean
  // exactly when it exceeds the true one. For totals 10 and 11 the mean is cut to 10: 11 is above
  // it and 10 is not.
  out.is_above_average = own->total_tokens > tokens / figures.size();
  return out;
}

Result<TokenStatsPage> compute_project_token_stats(const ProviderProjectRequest& request, std::uint64_t offset,
                                                   std::uint64_t limit, const ProviderAccess& access) {
  if (const auto* hooks = stats_hooks_of(request.provider, access); hooks && hooks->project_session_stats) {
    LRV_TRY_ASSIGN(auto stats, hooks->project_session_stats(access.ctx, request));
    return page_of_session_stats(std::move(stats), offset, limit);
  }
  // Resolved once before the visit, since it may need a project scan; it stands in for each row
  // that carries no project name of its own.
  const std::string project_name = provider_project_name(request.provider, request.project_path, access);
  const DateWindow window = window_of(request);
  std::vector<SessionTokenStats> stats;
  // No callback for unloadable sessions is passed, so the first failing load ends the visit and
  // its error is returned instead of a shorter page.
  LRV_TRY(visit_provider_project_sessions(request.provider, request.project_path, access, [&](records::QuorelSession& row,
                                                                                               std::vector<records::QuorelMessage>& messages) {
    // The row is handed over for this call alone, so its strings can be moved out. The emptiness
    // test on project_name runs before the move of the same field.
    SessionStatsContext context{.session_id = std::move(row.actual_session_id),
                                .project_name = row.project_name.empty() ? project_name : std::move(row.project_name),
                                .summary = std::move(row.summary),
                                .window = window,
                                .mode = request.mode,
                                .provider = request.provider,
                                .bare_user = bare_user_uncounted(request.provider, access.rows)};
    // Sessions with nothing counted in the window are dropped before paging, so total_count does
    // not include them.
    if (auto s = provider_session_token_stats(std::move(context), messages)) stats.push_back(std::move(*s));
  }));
  return page_of_session_stats(std::move(stats), offset, limit);
}

// Tries three sources, most direct first: ready-made shares, full session statistics reduced to
// shares, then the messages themselves. All of them end in compare_session, so percentages and
// ranks follow the same rules whatever the source.
Result<SessionComparison> compute_session_comparison(std::string_view session_id, const ProviderProjectRequest& request,
                                                     const ProviderAccess& access) {
  if (const auto* hooks = stats_hooks_of(request.provider, access); hooks && hooks->project_shares) {
    LRV_TRY_ASSIGN(auto figures, hooks->project_shares(access.ctx, request));
    return compare_session(figures, session_id);
  }
  // This branch has to come before the visit: for a provider with this hook
  // list_provider_project_sessions returns an empty list, so without a project_sessions hook the
  // session would be reported as not found.
  if (const auto* hooks = stats_hooks_of(request.provider, access); hooks && hooks->project_session_stats) {
    LRV_TRY_ASSIGN(auto stats, hooks->project_session_stats(access.ctx, request));
    std::vector<SessionShare> figures;
    figures.reserve(stats.size());
    for (auto& s : stats) figures.push_back(share_of_session_stats(std::move(s)));
    return compare_session(figures, session_id);
  }
  const DateWindow window = window_of(request);
  std::vector<SessionShare> figures;
  LRV_TRY(visit_provider_project_sessions(request.provider, request.project_path, access, [&](records::QuorelSession& row,
                                                                                               std::vector<records::QuorelMessage>& messages) {
    // A session whose messages all fall outside the window or the mode has no share, so asking for
    // its comparison ends in the "not found" error.
    if (auto share = share_of_messages(std::move(row.actual_session_id), messages, request.mode,
                                         bare_user_uncounted(request.provider, access.rows), window))
      figures.push_back(std::move(*share));
  }));
  return compare_session(figures, session_id);
}

}  // namespace lorevane::commands::stats
