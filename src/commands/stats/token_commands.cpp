/*
 * Answers token statistics for one session or one project by first classifying the path to a
 * provider and then handing the work to that provider's route. A session goes to the row's own
 * hook when there is one, otherwise through loaded messages and a counting pass; the project
 * functions pack the query into a request for the shared compute functions. These functions take
 * the reader access as a parameter, while the command wrappers read the arguments, build that
 * access from the app and write the resulting record as JSON. A failure at any step is returned at
 * once.
 */
#include "commands/stats/token_commands.hpp"

#include "commands/multi_provider.hpp"
#include "commands/stats/classify.hpp"
#include "commands/stats/project_summary.hpp"
#include "commands/stats/project_tokens.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::commands::stats {
namespace fs = std::filesystem;

namespace {

// Both session routes answer with this text, so a caller cannot tell from the error which of them
// found nothing.
constexpr std::string_view kNoMessages = "No valid messages found in session";

// The primary route's window check on the session's latest message.
bool last_message_in_window(const SessionTokenStats& s, const DateWindow& window) {
  // An unbounded window passes before the time is parsed, so the form of last_message_time matters
  // only when a bound is set.
  if (!window.bounded()) return true;
  return window.contains(utils::parse_rfc3339(s.last_message_time));
}

// The record's own text: its floats keep the forms its writer gives them.
Result<Json> as_json(const auto& record) { return raw_json(to_json_text(record)); }

// Reads the arguments the three project commands share. The dates stay text here, because the
// project request carries them as text; only the session command parses its bounds itself.
ProjectStatsQuery query_of(const Args& args) {
  return ProjectStatsQuery{.project_path = args.required<std::string>("projectPath"),
                           .mode = parse_stats_mode(args.optional<std::string>("statsMode")),
                           .start_date = args.optional<std::string>("startDate"),
                           .end_date = args.optional<std::string>("endDate")};
}

// The provider is passed separately because the query holds only a path, and the caller has to
// classify that path first. The project name is left empty, as the query has none to give.
ProviderProjectRequest request_of(std::string_view provider, const ProjectStatsQuery& query) {
  return ProviderProjectRequest{.provider = provider,
                                .project_path = query.project_path,
                                .mode = query.mode,
                                .start_date = query.start_date,
                                .end_date = query.end_date,
                                .project_name = {}};
}

}  // namespace

Result<SessionTokenStats> session_token_stats(std::string_view session_path, StatsMode mode, const DateWindow& window,
                                              const ProviderAccess& access) {
  // The provider decides both the hook lookup and the message loader below, so it has to be
  // settled first.
  const std::string_view provider = classify_session_provider(session_path, access.ctx, access.rows);
  // Two cases fall through to the message route: a provider without hooks, and hooks that leave
  // session_stats unset.
  if (const auto* hooks = stats_hooks_of(provider, access); hooks && hooks->session_stats) {
    LRV_TRY_ASSIGN(auto stats, hooks->session_stats(access.ctx, ProviderSessionRequest{.provider = provider,
                                                                                       .session_path = session_path,
                                                                                       .mode = mode,
                                                                                       .window = window}));
    // The hook has two ways to give no figures: a failure, already returned above, and an empty
    // value, which becomes the no-messages error here. The hook gets the window itself, so
    // last_message_in_window is not applied to its result.
    if (!stats) return Error(std::string(kNoMessages));
    return std::move(*stats);
  }
  LRV_TRY_ASSIGN(auto messages, load_provider_session_messages(provider, session_path, access));
  // The id comes from the first message. With no messages the path stands in, which also keeps
  // front() from being called on an empty vector.
  SessionStatsContext context{.session_id = messages.empty() ? std::string(session_path) : messages.front().session_id,
                              .project_name = provider_session_project_name(provider, session_path, access),
                              .summary = std::nullopt,
                              .window = window,
                              .mode = mode,
                              .provider = provider,
                              .bare_user = bare_user_uncounted(provider, access.rows)};
  auto stats = provider_session_token_stats(std::move(context), messages);
  // The empty test must stay first, because the window check reads through the optional.
  if (!stats || !last_message_in_window(*stats, window)) return Error(std::string(kNoMessages));
  return std::move(*stats);
}

Result<TokenStatsPage> project_token_stats(const ProjectStatsQuery& query, std::uint64_t offset, std::uint64_t limit,
                                           const ProviderAccess& access) {
  const std::string_view provider = classify_project_provider(query.project_path, access.ctx, access.rows);
  return compute_project_token_stats(request_of(provider, query), offset, limit, access);
}

Result<SessionComparison> session_comparison(std::string_view session_id, const ProjectStatsQuery& query,
                                             const ProviderAccess& access) {
  const std::string_view provider = classify_project_provider(query.project_path, access.ctx, access.rows);
  return compute_session_comparison(session_id, request_of(provider, query), access);
}

Result<ProjectStatsSummary> project_stats_summary(const ProjectStatsQuery& query, const ProviderAccess& access) {
  const std::string_view provider = classify_project_provider(query.project_path, access.ctx, access.rows);
  return compute_project_stats_summary(request_of(provider, query), access);
}

Result<Json> get_session_token_stats_cmd(const Args& args, App& app) {
  const auto path = args.required<std::string>("sessionPath");
  const StatsMode mode = parse_stats_mode(args.optional<std::string>("statsMode"));
  const DateWindow window{parse_date_bound(args.optional<std::string>("startDate"), "start_date"),
                          parse_date_bound(args.optional<std::string>("endDate"), "end_date")};
  // ProviderAccess keeps only a reference to the context, so the context is a named local that
  // outlives the call. The other commands do the same.
  const auto ctx = multi_provider::reader_context(app);
  LRV_TRY_ASSIGN(auto stats, session_token_stats(path, mode, window, ProviderAccess{ctx}));
  return as_json(stats);
}

Result<Json> get_project_token_stats_cmd(const Args& args, App& app) {
  const ProjectStatsQuery query = query_of(args);
  const auto offset = args.optional<std::uint64_t>("offset").value_or(0);
  // Without paging arguments the reply is the first page: offset 0, limit 20.
  const auto limit = args.optional<std::uint64_t>("limit").value_or(20);
  const auto ctx = multi_provider::reader_context(app);
  LRV_TRY_ASSIGN(auto page, project_token_stats(query, offset, limit, ProviderAccess{ctx}));
  return as_json(page);
}

Result<Json> get_session_comparison_cmd(const Args& args, App& app) {
  const auto session_id = args.required<std::string>("sessionId");
  const ProjectStatsQuery query = query_of(args);
  const auto ctx = multi_provider::reader_context(app);
  LRV_TRY_ASSIGN(auto cmp, session_comparison(session_id, query, ProviderAccess{ctx}));
  return as_json(cmp);
}

Result<Json> get_project_stats_summary_cmd(const Args& args, App& app) {
  const ProjectStatsQuery query = query_of(args);
  const auto ctx = multi_provider::reader_context(app);
  LRV_TRY_ASSIGN(auto summary, project_stats_summary(query, ProviderAccess{ctx}));
  return as_json(summary);
}

}  // namespace lorevane::commands::stats
