/*
 * Keeps token counts, costs and context tiers in maps that share one text key per model and
 * service tier. Messages enter through add_model_usage and finished rows through merge_model_rows;
 * both build the key with model_stats_key and choose a tier with long_context_threshold. The merge
 * functions join partial maps key by key, and collect_model_rows splits the keys again and empties
 * the maps. Matching against the id tables only decides the tier, so differently spelled ids of
 * one model stay separate keys.
 */
#include "stats/models.hpp"

#include <algorithm>
#include <span>

#include "utils/text.hpp"

namespace lorevane::stats {
namespace {

// Ids in these tables must be lower case and carry no provider prefix, because matches_folded
// lowers only the other side and model_id_tail has already cut everything up to the last slash.
constexpr std::string_view kGpt[] = {"gpt-5.6",   "gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna", "gpt-5.5",
                                     "gpt-5.4",   "gpt-6-sol",   "gpt-6.1-sol",   "gpt-6-luna",   "gpt-6-astra"};
constexpr std::string_view kGemini31[] = {"gemini-3.1-pro-preview"};
constexpr std::string_view kGemini25[] = {"gemini-2.5-pro"};
constexpr std::string_view kMinimax[] = {"minimax-m3"};
constexpr std::string_view kBreeze[] = {"quorel-breeze-5-5"};
constexpr std::string_view kGrok[] = {"grok-4.7",
                                      "grok-4.6",
                                      "grok-4.5",
                                      "grok-4.5-build",
                                      "grok-build-latest",
                                      "grok-build-0.1",
                                      "grok-code-fast-1-0825",
                                      "grok-code-fast-1",
                                      "grok-code-fast",
                                      "grok-4.3",
                                      "grok-4.20-multi-agent-0309",
                                      "grok-4.20-0309-reasoning",
                                      "grok-4.20-0309-non-reasoning",
                                      "grok-build"};

// The threshold is the first context size inside the long tier, so 200001 means that 200000 tokens
// still count as standard. It also serves as the tier's key in ContextTiers.
struct TierRow {
  std::uint64_t threshold;
  std::span<const std::string_view> ids;
};

// In matching order: the first row with a matching id decides.
constexpr TierRow kTiers[] = {
    {272001, kGpt}, {200001, kGemini31}, {200001, kGemini25}, {512001, kMinimax}, {100001, kBreeze}, {200001, kGrok},
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The id as normalize_model_id leaves it, but not yet lowered: matching
// folds case itself, so no text is built per message.
std::string_view model_id_tail(std::string_view id) {
  id = utils::trim_unicode_whitespace(id);
  auto slash = id.rfind('/');
  return slash == std::string_view::npos ? id : id.substr(slash + 1);
}

// `id` compared with ASCII letters folded; table ids are lower case.
bool matches_folded(std::string_view id, std::string_view table_id) {
  // This check also keeps the loop below from reading past the end of the id.
  if (id.size() < table_id.size()) return false;
  for (std::size_t i = 0; i < table_id.size(); ++i)
    if (ascii_lower(id[i]) != table_id[i]) return false;
  if (id.size() == table_id.size()) return true;
  // A longer id matches only at a separator: "gpt-5.4-mini" matches "gpt-5.4" because the next
  // character is "-", while "gpt-5.40" does not because it is "0".
  char next = id[table_id.size()];
  return next == '-' || next == '@' || next == ':';
}

// Adds the counters only; min_context_tokens is left alone, since tier_entry sets it when the
// entry is made. A counter added to ContextBreakdown must be added here too, or it is lost in each
// merge.
void add_tier(ContextBreakdown& t, const ContextBreakdown& o) {
  t.token_count += o.token_count;
  t.input_tokens += o.input_tokens;
  t.output_tokens += o.output_tokens;
  t.cache_creation_tokens += o.cache_creation_tokens;
  t.cache_creation_tokens_5m += o.cache_creation_tokens_5m;
  t.cache_creation_tokens_1h += o.cache_creation_tokens_1h;
  t.cache_read_tokens += o.cache_read_tokens;
  t.reasoning_tokens += o.reasoning_tokens;
}

ContextBreakdown& tier_entry(ContextTiers& tiers, std::uint64_t threshold) {
  auto [it, added] = tiers.try_emplace(threshold);
  // Rows later carry only the breakdown and not the map key, so the threshold has to be stored in
  // the value as well.
  if (added) it->second.min_context_tokens = threshold;
  return it->second;
}

}  // namespace

void ModelCounters::merge(const ModelCounters& o) {
  total_tokens += o.total_tokens;
  input_tokens += o.input_tokens;
  output_tokens += o.output_tokens;
  cache_creation_tokens += o.cache_creation_tokens;
  cache_read_tokens += o.cache_read_tokens;
  message_count += o.message_count;
  reasoning_tokens += o.reasoning_tokens;
}

void model_stats_key(std::string& out, std::string_view model_name, std::optional<std::string_view> service_tier) {
  out.assign(model_name);
  if (!service_tier) return;
  // A tier of only white space returns before the separator is added, so it shares the key of a
  // message without a tier.
  std::string_view tier = utils::trim_unicode_whitespace(*service_tier);
  if (tier.empty()) return;
  out += kModelKeySeparator;
  const std::size_t start = out.size();
  for (char c : tier) out += ascii_lower(c);
  // Compared after lowering, so the tier " Priority " of model "m" gives "m", the separator and
  // "fast". Running a finished tier through again changes nothing, which lets merge_model_rows
  // rebuild the same key from a row.
  if (std::string_view(out).substr(start) == "priority") out.replace(start, std::string::npos, "fast");
}

std::string model_stats_key(std::string_view model_name, std::optional<std::string_view> service_tier) {
  std::string out;
  model_stats_key(out, model_name, service_tier);
  return out;
}

void add_model_usage(ModelTotalsMap& totals, ContextTierMap& tiers, ModelCostMap& costs,
                     const ModelUsageSample& s) {
  // Reused between calls on the same thread to spare an allocation per message; the next call
  // overwrites it.
  thread_local std::string key;
  model_stats_key(key, s.model_name, s.service_tier);
  const TokenDelta& d = s.delta;

  utils::text_map_entry(totals, key)
      .merge(ModelCounters{d.total, d.input, d.output, d.cache_creation, d.cache_read, 1, d.reasoning});
  // The one-hour part is capped at the whole cache creation so that the unsigned subtraction below
  // cannot wrap: with 100 created and 150 reported as one-hour, it becomes 100 and the 5-minute
  // part 0.
  const std::uint64_t one_hour = std::min(d.cache_creation, d.cache_creation_1h);
  // The tier is chosen by the reported context size, while the counters added are those of the
  // delta. A small delta of a long prompt therefore still lands in the long tier.
  add_tier(tier_entry(utils::text_map_entry(tiers, key), long_context_threshold(s.model_name, s.context_size)),
           ContextBreakdown{0, d.total, d.input, d.output, d.cache_creation, d.cache_creation - one_hour, one_hour,
                            d.cache_read, d.reasoning});

  // The cost entry is made only when a cost counts, because collect_model_rows treats a missing
  // key as no cost and would show an existing one as 0.
  if (s.cost_counts) utils::text_map_entry(costs, key) += s.cost;
}

void merge_model_rows(ModelTotalsMap& totals, ContextTierMap& tiers, ModelCostMap& costs,
                      std::vector<ModelStats>&& rows) {
  std::string key;
  for (const ModelStats& row : rows) {
    std::optional<std::string_view> tier;
    if (row.service_tier) tier = *row.service_tier;
    model_stats_key(key, row.model_name, tier);
    ModelCounters& m = utils::text_map_entry(totals, key);
    m.merge(ModelCounters{row.token_count, row.input_tokens, row.output_tokens, row.cache_creation_tokens,
                          row.cache_read_tokens, row.message_count, row.reasoning_tokens});
    if (row.cost_usd) utils::text_map_entry(costs, key) += *row.cost_usd;
    ContextTiers& model_tiers = utils::text_map_entry(tiers, key);
    if (!row.context_breakdown.empty()) {
      // A breakdown already has its thresholds, so they are kept as they are and not worked out
      // again from the row's totals.
      for (const ContextBreakdown& b : row.context_breakdown) add_tier(tier_entry(model_tiers, b.min_context_tokens), b);
      continue;
    }
    // The sum covers all messages of the row, so it can reach a tier that no single message did:
    // 150000 input and 60000 cache read tokens make 210000, which passes a threshold of 200001 and
    // puts the whole row there.
    const std::uint64_t context = row.input_tokens + row.cache_creation_tokens + row.cache_read_tokens;
    const ContextBreakdown whole{0,
                                 row.token_count,
                                 row.input_tokens,
                                 row.output_tokens,
                                 row.cache_creation_tokens,
                                 row.cache_creation_tokens,
                                 0,
                                 row.cache_read_tokens,
                                 row.reasoning_tokens};
    add_tier(tier_entry(model_tiers, long_context_threshold(row.model_name, context)), whole);
  }
  rows.clear();
}

void merge_context_tiers(ContextTierMap& target, const ContextTierMap& source) {
  for (const auto& [key, tiers] : source) {
    ContextTiers& into = utils::text_map_entry(target, key);
    // Tiers join by threshold; one the target lacks is created with its min_context_tokens set
    // before the counters are added.
    for (const auto& [threshold, counters] : tiers) add_tier(tier_entry(into, threshold), counters);
  }
}

void merge_model_counters(ModelTotalsMap& target, const ModelTotalsMap& source) {
  for (const auto& [key, counters] : source) utils::text_map_entry(target, key).merge(counters);
}

void merge_model_costs(ModelCostMap& target, const ModelCostMap& source) {
  for (const auto& [key, cost] : source) utils::text_map_entry(target, key) += cost;
}

std::vector<ModelStats> collect_model_rows(ModelTotalsMap&& totals, ContextTierMap&& tiers, ModelCostMap&& costs,
                                          std::string_view provider_id) {
  std::vector<ModelStats> rows;
  rows.reserve(totals.size());
  for (auto& [key, m] : totals) {
    ModelStats row;
    row.provider_id = std::string(provider_id);
    auto sep = key.find(kModelKeySeparator);
    // Without a separator sep is npos, and substr then returns the whole key as the model name.
    row.model_name = key.substr(0, sep);
    if (sep != std::string::npos) row.service_tier = key.substr(sep + 1);
    row.message_count = m.message_count;
    row.token_count = m.total_tokens;
    row.input_tokens = m.input_tokens;
    row.output_tokens = m.output_tokens;
    row.cache_creation_tokens = m.cache_creation_tokens;
    row.cache_read_tokens = m.cache_read_tokens;
    row.reasoning_tokens = m.reasoning_tokens;
    // Costs and tiers are looked up by the keys of totals, so an entry in either map without a
    // totals entry yields no row and is dropped when the maps are cleared.
    if (auto c = costs.find(key); c != costs.end()) row.cost_usd = c->second;
    if (auto t = tiers.find(key); t != tiers.end())
      for (auto& [threshold, counters] : t->second) row.context_breakdown.push_back(counters);
    rows.push_back(std::move(row));
  }
  totals.clear();
  costs.clear();
  tiers.clear();
  return rows;
}

std::vector<ModelStats> build_model_distribution(std::string_view provider_id, ModelTotalsMap&& totals,
                                                 ModelCostMap&& costs, ContextTierMap&& tiers) {
  std::vector<ModelStats> rows = collect_model_rows(std::move(totals), std::move(tiers), std::move(costs), provider_id);
  // Rows with equal token counts keep the order in which the totals map gave them.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ModelStats& a, const ModelStats& b) { return a.token_count > b.token_count; });
  return rows;
}

std::string normalize_model_id(std::string_view model_id) {
  std::string out(model_id_tail(model_id));
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool model_id_matches(std::string_view normalized_id, std::string_view table_id) {
  return matches_folded(normalized_id, table_id);
}

namespace {

// The threshold of the first row naming the model, 0 when none does.
std::uint64_t tier_row_threshold(std::string_view model_id) {
  // Cut once here, since the tail is the same for every table id. It is a view into model_id and
  // allocates nothing.
  const std::string_view id = model_id_tail(model_id);
  for (const TierRow& row : kTiers) {
    for (std::string_view table_id : row.ids) {
      if (matches_folded(id, table_id)) return row.threshold;
    }
  }
  return 0;
}

}  // namespace

std::uint64_t long_context_threshold(std::string_view model_id, std::uint64_t context_size) {
  // Entries come in runs of one model: the rows are searched once a run.
  thread_local std::string last_id;
  // The remembered threshold depends on the model id alone; the context size is compared anew on
  // each call. Being per thread, these values need no lock.
  thread_local std::uint64_t last_threshold = 0;
  thread_local bool known = false;
  // The flag makes the first call search even for an empty id, which would otherwise equal the
  // initial last_id.
  if (!known || model_id != last_id) {
    last_id.assign(model_id);
    last_threshold = tier_row_threshold(model_id);
    known = true;
  }
  // For a threshold of 272001, a context of 272000 gives 0 and one of 272001 gives 272001. The
  // test against 0 marks models without a row, which stay in the standard tier at any size.
  return last_threshold != 0 && context_size >= last_threshold ? last_threshold : 0;
}

}  // namespace lorevane::stats
