/*
 * Builds the global statistics summary by folding one partial per session into a GlobalFold and
 * turning its tallies into sorted lists at the end. Active providers are visited in summary order.
 * A provider that can list its folders may have its part taken from the memo instead of counted
 * again, but only while the fold is still empty. Finishing consumes the fold, so a fold is stored
 * in the memo before that.
 */
#include "commands/stats/global_summary.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "commands/multi_provider.hpp"
#include "commands/stats/classify.hpp"
#include "commands/stats/global_memo.hpp"
#include "stats/models.hpp"
#include "stats/pool.hpp"
#include "commands/stats/project_summary.hpp"
#include "commands/stats/project_tokens.hpp"
#include "commands/stats/provider_global.hpp"
#include "stats/workers.hpp"
#include "utils/log.hpp"

namespace lorevane::commands::stats {
namespace fs = std::filesystem;
using cache::GlobalStatsPartial;

// Both ends must be known; with either one missing the range stays at its defaults.
DateRange date_range_of(const std::optional<utils::Instant>& first, const std::optional<utils::Instant>& last) {
  DateRange r;
  if (!first || !last) return r;
  r.first_message = utils::format_rfc3339(first->seconds, first->nanos);
  r.last_message = utils::format_rfc3339(last->seconds, last->nanos);
  // Counts full days of 86400 seconds, not calendar dates: 47 hours are 169200 seconds and give 1,
  // and anything under a day gives 0.
  r.days_span = static_cast<std::uint32_t>(utils::whole_seconds_between(*first, *last) / 86400);
  return r;
}

// Takes in one session. Sums go straight into the summary, while whatever needs distinct keys or
// sorting waits in its own container for finish().
void GlobalFold::add(GlobalStatsPartial&& p) {
  const std::string_view id = stats_provider_id(p.provider);
  std::string key;
  key.reserve(id.size() + 1 + p.project_label.size());
  // The provider id in the key keeps equal labels of two providers apart, so the project total can
  // exceed the number of rows in projects_.
  key.append(id).append(":").append(p.project_label);
  project_keys_.insert(std::move(key));
  // Each call is one session, even one without messages; the caller decides beforehand what to
  // leave out.
  ++out_.total_sessions;
  out_.total_messages += p.message_count;
  out_.total_tokens += p.total_tokens;
  out_.total_session_duration_minutes += p.active_minutes;
  out_.token_distribution.input += p.input_tokens;
  out_.token_distribution.output += p.output_tokens;
  out_.token_distribution.cache_creation += p.cache_creation_tokens;
  out_.token_distribution.cache_read += p.cache_read_tokens;
  out_.token_distribution.reasoning += p.reasoning_tokens;
  merge_count_pairs(tools_, p.tool_counts);
  merge_count_pairs(skills_, p.skill_counts);
  merge_count_pairs(subagents_, p.subagent_counts);
  merge_daily_rows(days_, p.daily);
  merge_heat_cells(heatmap_, p.heatmap);

  // Models are gathered per provider, so a model name used by two providers ends up as two rows.
  ModelEntry& models = models_[p.provider];
  merge_model_counters(models.totals, p.models);
  merge_context_tiers(models.tiers, p.context_breakdown);
  // A cost counts only beside the counters of its model.
  for (const auto& [model, cost] : p.model_costs)
    if (p.models.contains(model)) utils::text_map_entry(models.costs, model) += cost;

  ProviderEntry& provider = providers_[p.provider];
  ++provider.sessions;
  provider.messages += p.message_count;
  provider.tokens += p.total_tokens;
  provider.labels.insert(p.project_label);

  // Keyed by the label alone: equal labels of two providers share a row.
  ProjectRanking& project = utils::text_map_entry(projects_, p.project_label);
  ++project.sessions;
  project.messages += p.message_count;
  project.tokens += p.total_tokens;

  // Partials may come in any order, so both ends are compared each time; a missing time changes
  // neither.
  if (p.first_time && (!first_ || *p.first_time < *first_)) first_ = p.first_time;
  if (p.last_time && (!last_ || *p.last_time > *last_)) last_ = p.last_time;
}

// Callable only on an rvalue, since it moves the tallies out and leaves the fold unfit for further
// use.
GlobalStatsSummary GlobalFold::finish() && {
  GlobalStatsSummary out = std::move(out_);
  out.total_projects = static_cast<std::uint32_t>(project_keys_.size());
  out.date_range = date_range_of(first_, last_);
  out.daily_stats = collect_daily_rows(std::move(days_));  // the map keeps them by date text
  out.activity_heatmap = collect_heatmap_rows(heatmap_);
  out.most_used_tools = build_tool_usage_list(tools_);
  out.most_used_skills = build_tool_usage_list(skills_);
  out.most_used_subagents = build_tool_usage_list(subagents_);

  for (auto& [number, entry] : providers_) {
    // The project count is the number of distinct labels seen for this provider.
    out.provider_distribution.push_back(ProviderUsage{std::string(stats_provider_id(number)),
                                                      static_cast<std::uint32_t>(entry.labels.size()), entry.sessions,
                                                      entry.messages, entry.tokens});
  }
  // Most tokens first; the stable sort leaves ties in the order of the loop above.
  std::stable_sort(out.provider_distribution.begin(), out.provider_distribution.end(),
                   [](const ProviderUsage& a, const ProviderUsage& b) { return a.tokens > b.tokens; });

  for (auto& [number, entry] : models_) {
    auto rows = collect_model_rows(std::move(entry.totals), std::move(entry.tiers), std::move(entry.costs),
                                   stats_provider_id(number));
    std::move(rows.begin(), rows.end(), std::back_inserter(out.model_distribution));
  }
  // Sorted only after the rows of all providers are joined, so the ranking runs across providers.
  std::stable_sort(out.model_distribution.begin(), out.model_distribution.end(),
                   [](const ModelStats& a, const ModelStats& b) { return a.token_count > b.token_count; });

  out.top_projects.reserve(projects_.size());
  for (auto& [label, row] : projects_) {
    // add() uses the label only as the key, so the row gets its name here.
    row.project_name = label;
    out.top_projects.push_back(std::move(row));
  }
  std::stable_sort(out.top_projects.begin(), out.top_projects.end(),
                   [](const ProjectRanking& a, const ProjectRanking& b) { return a.tokens > b.tokens; });
  // Cut after sorting, so with 12 projects the two with the fewest tokens drop out. total_projects
  // still counts them.
  if (out.top_projects.size() > 10) out.top_projects.resize(10);
  return out;
}

GlobalStatsSummary global_stats_summary(GlobalStatsQuery query, const ProviderAccess& access, GlobalSummaryMemo& memo) {
  const StatsMode mode = query.mode;
  const std::set<std::string_view> active = parse_active_providers(std::move(query.active_providers));
  const DateWindow window{parse_date_bound(query.start_date, "global start_date"),
                          parse_date_bound(query.end_date, "global end_date")};

  // Inside a window a session that counted nothing is no session of it.
  auto add_all = [&](GlobalFold& fold, std::vector<GlobalStatsPartial>&& partials) {
    for (auto& p : partials)
      if (!window.bounded() || p.message_count != 0) fold.add(std::move(p));
  };

  // The request's own folder and custom paths are put into the context first, so that the reads
  // below use them; absent custom paths count as an empty list.
  const providers::ReaderContext ctx = multi_provider::with_request_roots(
      access.ctx, std::move(query.quorel_path),
      std::move(query.custom_paths).value_or(std::vector<records::CustomQuorelPathParam>{}));
  const ProviderAccess named{ctx, access.rows};
  GlobalFold fold;
  for (const providers::ProviderRow* row : providers::rows_in_order(providers::Order::stats_summary, access.rows)) {
    if (!active.contains(row->id)) continue;
    const ProviderGlobalRequest request{.provider = row->id,
                                        .mode = mode,
                                        .window = window,
                                        .number = stats_number(row->id, access.rows).value_or(0),
                                        .bare_user = bare_user_uncounted(row->id, access.rows)};
    const providers::StatsHooks* hooks = stats_hooks_of(row->id, named);
    // All three hooks are needed for reuse: the folders, the listing of one, and the counting of
    // the files found. If one is missing, the provider is counted anew on each call.
    if (!hooks || !hooks->global_folders || !hooks->list_global_folder || !hooks->global_file_partials) {
      add_all(fold, compute_provider_global_stats(request, named));
      continue;
    }
    const auto part = memo.part(row->id, hooks->list_global_folder);
    // The listing serves twice: it is compared with the inputs of kept folds, and it names the
    // files to read if none fits.
    ListedInputs inputs = part->listing.inputs(hooks->global_folders(ctx, request));
    // A kept fold is the summary's start: it stands only for an empty fold.
    const bool first = fold.empty();
    if (first) {
      // A kept fold fits only for the same inputs, counting mode and window.
      if (auto kept = part->folds.find(inputs, mode, window)) {
        fold = std::move(*kept);
        continue;
      }
    }
    // Must run before the store below, which moves `inputs` away.
    add_all(fold, hooks->global_file_partials(ctx, request, *inputs.files));
    // The fold was empty before this provider, so it now holds that provider's part alone. With
    // sessions in A and then in B, only A's fold is kept; if A adds nothing, B still counts as
    // first and its fold is kept.
    if (first) part->folds.store(std::move(inputs), mode, window, fold);
  }
  return std::move(fold).finish();
}

Result<Json> get_global_stats_summary_cmd(const Args& args, App& app) {
  GlobalStatsQuery query{.quorel_path = args.required<std::string>("quorelPath"),
                         .active_providers = args.optional<std::vector<std::string>>("activeProviders"),
                         .mode = parse_stats_mode(args.optional<std::string>("statsMode")),
                         .start_date = args.optional<std::string>("startDate"),
                         .end_date = args.optional<std::string>("endDate"),
                         .custom_paths = args.optional<std::vector<records::CustomQuorelPathParam>>("customQuorelPaths")};
  const auto ctx = multi_provider::reader_context(app);
  // The memo belongs to the app, not to this call, which is what lets a later request find the
  // folds kept now.
  const GlobalStatsSummary summary = global_stats_summary(std::move(query), ProviderAccess{ctx}, app.managed<GlobalSummaryMemo>());
  // The record's own text: its floats keep the forms its writer gives them.
  return raw_json(to_json_text(summary));
}

}  // namespace lorevane::commands::stats
