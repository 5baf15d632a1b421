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
#include "providers/quorel/load.hpp"
#include "providers/quorel/projects.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/walk.hpp"

namespace lorevane::commands::stats {
namespace fs = std::filesystem;
using cache::GlobalStatsPartial;

namespace {

// One project folder's files: transcripts point at the main session file
// whose folders hold them, the rest at themselves. Sessions are indices
// into the folder's own list.
std::vector<GlobalFileItem> project_files(const fs::path& folder, ListingTrace* trace) {
  std::vector<fs::path> files = collect_session_files(folder, trace);
  const std::vector<fs::path> mains = exclude_subagent_files(files);
  const SubagentParentMap parents = build_subagent_parent_map(std::set<fs::path>(mains.begin(), mains.end()));
  const std::string label = folder_label(folder);
  std::map<fs::path, std::size_t> index;
  for (std::size_t i = 0; i < files.size(); ++i) index.emplace(files[i], i);
  std::vector<GlobalFileItem> out;
  out.reserve(files.size());
  for (auto& file : files) {
    std::size_t session = index.at(file);
    if (auto parent = parents.find(file); parent != parents.end())
      if (auto at = index.find(parent->second); at != index.end()) session = at->second;
    out.push_back(GlobalFileItem{std::move(file), label, session});
  }
  return out;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

}  // namespace

void read_project_folder_files(const fs::path& folder, std::vector<GlobalFileItem>& files, ListingTrace* trace) {
  const std::size_t offset = files.size();
  for (auto& item : project_files(folder, trace)) {
    item.session += offset;
    files.push_back(std::move(item));
  }
}

void read_quorel_projects_dir(const fs::path& projects, std::vector<GlobalFileItem>& files, ListingTrace* trace) {
  std::error_code ec;
  (void)fs::status(projects, ec);
  if (ec) {
    // Its appearing changes a folder above, which no one stamps.
    if (trace) trace->recheck = true;
    return;
  }
  auto listing = utils::list_child_folders(projects);
  if (!listing) {
    utils::log::warn(kLogTarget, "Failed to read Quorel projects directory: {}", listing.error().message);
    if (trace) trace->recheck = true;
    return;
  }
  for (const auto& link : listing.value().symlinked_folders)
    utils::log::warn(kLogTarget, "stats: not following symlink {} under {}", link.string(), projects.string());
  for (const auto& error : listing.value().errors)
    utils::log::warn(kLogTarget, "stats: cannot read part of {}: {}", projects.string(), error);
  const std::vector<fs::path>& folders = listing.value().folders;
  std::vector<std::vector<GlobalFileItem>> lists(folders.size());
  std::vector<ListingTrace> traces(trace ? folders.size() : 0);
  run_on_pool(folders.size(), [&](std::size_t i) { lists[i] = project_files(folders[i], trace ? &traces[i] : nullptr); });
  if (trace) {
    trace->recheck = trace->recheck || !listing.value().symlinked_folders.empty() || !listing.value().errors.empty();
    trace->folders.push_back(projects);
    for (auto& t : traces) {
      trace->recheck = trace->recheck || t.recheck;
      std::move(t.folders.begin(), t.folders.end(), std::back_inserter(trace->folders));
    }
  }
  for (auto& list : lists) {
    const std::size_t offset = files.size();
    for (auto& item : list) {
      item.session += offset;
      files.push_back(std::move(item));
    }
  }
}

std::vector<fs::path> primary_projects_folders(const providers::ReaderContext& ctx, const std::string& quorel_path,
                                               const std::optional<std::vector<records::CustomQuorelPathParam>>& custom_paths) {
  std::vector<fs::path> out;
  // By canonical path, so that a folder given twice is read once.
  auto take = [&](const fs::path& projects) {
    auto real = utils::real_path(projects);
    if (real && std::find(out.begin(), out.end(), *real) == out.end()) out.push_back(std::move(*real));
  };
  if (!providers::quorel::acceptable_scan_folder(ctx, quorel_path)) {
    utils::log::warn(kLogTarget, "stats: not reading refused folder {}", quorel_path);
  } else if (auto base = providers::quorel::named_or_default_folder(ctx, quorel_path)) {
    take(fs::path(*base) / "projects");
  }
  if (custom_paths) {
    for (const auto& entry : *custom_paths) {
      auto projects = utils::validate_custom_quorel_path(entry.path);
      if (!projects) {
        utils::log::warn(kLogTarget, "Skipping invalid custom Quorel path for global stats: {}", projects.error());
        continue;
      }
      // The folder that passed the check, not the text: a link may have
      // been swapped in since.
      take(*projects);
    }
  }
  return out;
}

void merge_global_partial(GlobalStatsPartial& into, GlobalStatsPartial&& from) {
  merge_count_pairs(into.tool_counts, from.tool_counts);
  merge_count_pairs(into.skill_counts, from.skill_counts);
  merge_count_pairs(into.subagent_counts, from.subagent_counts);
  merge_daily_rows(into.daily, from.daily);
  merge_heat_cells(into.heatmap, from.heatmap);
  merge_model_counters(into.models, from.models);
  merge_context_tiers(into.context_breakdown, from.context_breakdown);
  merge_model_costs(into.model_costs, from.model_costs);
  into.total_tokens += from.total_tokens;
  cache::add_token_sums(into, from);
  into.active_minutes = std::max(into.active_minutes, from.active_minutes);
  into.message_count = saturating_add(into.message_count, from.message_count);
  if (from.first_time && (!into.first_time || *from.first_time < *into.first_time)) into.first_time = from.first_time;
  if (from.last_time && (!into.last_time || *from.last_time > *into.last_time)) into.last_time = from.last_time;
}

std::vector<GlobalStatsPartial> primary_global_partials(cache::StatsCaches& caches,
                                                        const std::vector<GlobalFileItem>& files, StatsMode mode,
                                                        const DateWindow& window) {
  // Every file below a canonical folder reached without following a link.
  auto slots = map_on_pool<GlobalStatsPartial>(files, [&](const GlobalFileItem& item) {
    auto p = global_file_partial(caches, item.path, mode, window, cache::PathForm::canonical);
    if (p) p->project_label = item.label;
    return p;
  });
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t session = files[i].session;
    if (session == i || !slots[i]) continue;
    if (slots[session])
      merge_global_partial(*slots[session], std::move(*slots[i]));
    else
      slots[session] = std::move(slots[i]);
    slots[i].reset();
  }
  std::vector<GlobalStatsPartial> out;
  out.reserve(slots.size());
  for (auto& slot : slots)
    if (slot) out.push_back(std::move(*slot));
  return out;
}

DateRange date_range_of(const std::optional<utils::Instant>& first, const std::optional<utils::Instant>& last) {
  DateRange r;
  if (!first || !last) return r;
  r.first_message = utils::format_rfc3339(first->seconds, first->nanos);
  r.last_message = utils::format_rfc3339(last->seconds, last->nanos);
  r.days_span = static_cast<std::uint32_t>(utils::whole_seconds_between(*first, *last) / 86400);
  return r;
}

void GlobalFold::add(GlobalStatsPartial&& p) {
  const std::string_view id = stats_provider_id(p.provider);
  std::string key;
  key.reserve(id.size() + 1 + p.project_label.size());
  key.append(id).append(":").append(p.project_label);
  project_keys_.insert(std::move(key));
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

  if (p.first_time && (!first_ || *p.first_time < *first_)) first_ = p.first_time;
  if (p.last_time && (!last_ || *p.last_time > *last_)) last_ = p.last_time;
}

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
    out.provider_distribution.push_back(ProviderUsage{std::string(stats_provider_id(number)),
                                                      static_cast<std::uint32_t>(entry.labels.size()), entry.sessions,
                                                      entry.messages, entry.tokens});
  }
  std::stable_sort(out.provider_distribution.begin(), out.provider_distribution.end(),
                   [](const ProviderUsage& a, const ProviderUsage& b) { return a.tokens > b.tokens; });

  for (auto& [number, entry] : models_) {
    auto rows = collect_model_rows(std::move(entry.totals), std::move(entry.tiers), std::move(entry.costs),
                                   stats_provider_id(number));
    std::move(rows.begin(), rows.end(), std::back_inserter(out.model_distribution));
  }
  std::stable_sort(out.model_distribution.begin(), out.model_distribution.end(),
                   [](const ModelStats& a, const ModelStats& b) { return a.token_count > b.token_count; });

  out.top_projects.reserve(projects_.size());
  for (auto& [label, row] : projects_) {
    row.project_name = label;
    out.top_projects.push_back(std::move(row));
  }
  std::stable_sort(out.top_projects.begin(), out.top_projects.end(),
                   [](const ProjectRanking& a, const ProjectRanking& b) { return a.tokens > b.tokens; });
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

  GlobalFold fold;
  if (active.contains(providers::kPrimaryProvider)) {
    PrimaryInputs inputs = memo.inputs(primary_projects_folders(access.ctx, query.quorel_path, query.custom_paths));
    if (auto kept = memo.find(inputs, mode, window)) {
      fold = std::move(*kept);
    } else {
      add_all(fold, primary_global_partials(stats_caches(access), *inputs.files, mode, window));
      memo.store(std::move(inputs), mode, window, fold);
    }
  }
  for (const providers::ProviderRow* row : providers::rows_in_order(providers::Order::stats_summary, access.rows)) {
    if (!active.contains(row->id)) continue;
    add_all(fold, compute_provider_global_stats(ProviderGlobalRequest{.provider = row->id,
                                                                      .mode = mode,
                                                                      .window = window,
                                                                      .number = stats_number(row->id, access.rows).value_or(0),
                                                                      .bare_user = bare_user_uncounted(row->id, access.rows)},
                                                access));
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
  const GlobalStatsSummary summary = global_stats_summary(std::move(query), ProviderAccess{ctx}, app.managed<GlobalSummaryMemo>());
  // The record's own text: its floats keep the forms its writer gives them.
  return raw_json(to_json_text(summary));
}

}  // namespace lorevane::commands::stats
