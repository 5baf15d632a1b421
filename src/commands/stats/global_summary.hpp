#pragma once
// The global statistics summary: every session of every active provider in
// one set of totals, lists and rankings, for one counting mode and window.
// Primary-provider files are counted one per task on the worker pool (the
// per-file cache behind them), each sub-agent transcript folded into the
// session whose folders hold it; the other providers follow through their
// rows in a fixed order. The primary provider's fold is kept between calls
// while its files are unchanged (global_memo.hpp).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app.hpp"
#include "stats/cache/builders.hpp"
#include "commands/stats/classify.hpp"
#include "commands/stats/provider_session.hpp"
#include "stats/records.hpp"
#include "stats/rules.hpp"
#include "records/custom_path_param.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"
#include "utils/time_format.hpp"

namespace lorevane::commands::stats {

// The command bodies speak the statistics engine's terms.
using namespace lorevane::stats;

// One primary-provider log file, labelled by the project folder under
// `projects` it was found in; `session` is the index of the item whose
// session it belongs to (its own for a main session file).
struct GlobalFileItem {
  std::filesystem::path path;
  std::string label;
  std::size_t session = 0;
  bool operator==(const GlobalFileItem&) const = default;
};

// Appends the session files of every project folder of one `projects`
// folder, the folders listed side by side on the worker pool. A folder
// that does not exist adds nothing, silently; links and unreadable entries
// are logged and passed over.
void read_quorel_projects_dir(const std::filesystem::path& projects, std::vector<GlobalFileItem>& files,
                              ListingTrace* trace = nullptr);
// Appends the session files of one project folder, sub-agent transcripts
// pointing at the main session file whose folders hold them.
void read_project_folder_files(const std::filesystem::path& folder, std::vector<GlobalFileItem>& files,
                               ListingTrace* trace = nullptr);

// The `projects` folders to read, canonical and each once: the base folder
// (`quorel_path`, or the context's default folder for the empty text), then
// each custom folder that passes its check.
std::vector<std::filesystem::path> primary_projects_folders(
    const providers::ReaderContext& ctx, const std::string& quorel_path,
    const std::optional<std::vector<records::CustomQuorelPathParam>>& custom_paths);

// One record per session, in the order of the main session files.
std::vector<cache::GlobalStatsPartial> primary_global_partials(cache::StatsCaches& caches,
                                                               const std::vector<GlobalFileItem>& files,
                                                               StatsMode mode, const DateWindow& window);

// A sub-agent transcript's record into its session's: sums, the earliest
// and latest instants, the larger active minutes.
void merge_global_partial(cache::GlobalStatsPartial& into, cache::GlobalStatsPartial&& from);

// Earliest and latest instant as RFC 3339 in UTC; whole days between them.
DateRange date_range_of(const std::optional<utils::Instant>& first, const std::optional<utils::Instant>& last);

// The fold of the records into the summary. A copy goes on independently,
// so a kept fold can take further records.
class GlobalFold {
 public:
  void add(cache::GlobalStatsPartial&& p);
  GlobalStatsSummary finish() &&;

 private:
  struct ProviderEntry {
    std::uint32_t sessions = 0;
    std::uint32_t messages = 0;
    std::uint64_t tokens = 0;
    std::set<std::string> labels;
  };
  struct ModelEntry {
    ModelTotalsMap totals;
    ContextTierMap tiers;
    ModelCostMap costs;
  };
  GlobalStatsSummary out_;
  std::set<std::string> project_keys_;
  ToolCountMap tools_, skills_, subagents_;
  cache::DailyMap days_;
  cache::HeatMap heatmap_;
  std::map<std::uint8_t, ModelEntry> models_;
  std::map<std::uint8_t, ProviderEntry> providers_;
  utils::TextMap<ProjectRanking> projects_;
  std::optional<utils::Instant> first_, last_;
};

struct GlobalStatsQuery {
  std::string quorel_path;
  std::optional<std::vector<std::string>> active_providers;
  StatsMode mode = StatsMode::billing_total;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<std::vector<records::CustomQuorelPathParam>> custom_paths;
};

class GlobalSummaryMemo;

// `memo` keeps the primary provider's part between calls (global_memo.hpp);
// its owner is the app state.
GlobalStatsSummary global_stats_summary(GlobalStatsQuery query, const ProviderAccess& access, GlobalSummaryMemo& memo);

Result<Json> get_global_stats_summary_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::stats
