#pragma once
// Model statistics: per model (and service tier) message counts and token
// totals, the costs the logs recorded, and the same tokens split by
// context-size tier, so that long prompts of the models that price them
// higher can be priced at their own rate.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stats/records.hpp"
#include "stats/rules.hpp"
#include "utils/text_map.hpp"

namespace lorevane::stats {

// The model name, optionally followed by U+001F and the normalised tier.
inline constexpr char kModelKeySeparator = '\x1f';

struct ModelCounters {
  std::uint64_t total_tokens = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_creation_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint32_t message_count = 0;
  std::uint64_t reasoning_tokens = 0;
  void merge(const ModelCounters& o);
  bool operator==(const ModelCounters&) const = default;
};

using ModelTotalsMap = utils::TextMap<ModelCounters>;
// Tier threshold to the tier's counters (`min_context_tokens` = threshold).
using ContextTiers = std::map<std::uint64_t, ContextBreakdown>;
using ContextTierMap = utils::TextMap<ContextTiers>;
using ModelCostMap = utils::TextMap<double>;

// What a builder hands over for one counted message.
struct ModelUsageSample {
  std::string_view model_name;  // "unknown" when the message names none
  std::optional<std::string_view> service_tier;
  bool cost_counts = false;
  double cost = 0;
  TokenDelta delta;
  std::uint64_t context_size = 0;  // input + cache creation + cache read as reported
};

// The tier trimmed (Unicode white space) and ASCII-lowered, "priority" read
// as "fast"; a blank tier adds nothing. The name stays as it is.
void model_stats_key(std::string& out, std::string_view model_name, std::optional<std::string_view> service_tier);
std::string model_stats_key(std::string_view model_name, std::optional<std::string_view> service_tier);

void add_model_usage(ModelTotalsMap& totals, ContextTierMap& tiers, ModelCostMap& costs,
                     const ModelUsageSample& sample);

// Finished rows back into accumulators; the provider id is dropped, and a
// row without a breakdown becomes one tier entry decided on its own totals,
// all of its cache creation as 5-minute writes.
void merge_model_rows(ModelTotalsMap& totals, ContextTierMap& tiers, ModelCostMap& costs,
                      std::vector<ModelStats>&& rows);
void merge_context_tiers(ContextTierMap& target, const ContextTierMap& source);
void merge_model_counters(ModelTotalsMap& target, const ModelTotalsMap& source);
void merge_model_costs(ModelCostMap& target, const ModelCostMap& source);

// One row per model key, in the maps' order: name and tier split at the
// first U+001F, the breakdown by threshold ascending, a cost only for keys
// the cost map holds. Consumes the maps.
std::vector<ModelStats> collect_model_rows(ModelTotalsMap&& totals, ContextTierMap&& tiers, ModelCostMap&& costs,
                                          std::string_view provider_id);
// Those rows sorted by token count, largest first (stable); each breakdown by
// threshold ascending. Consumes the maps.
std::vector<ModelStats> build_model_distribution(std::string_view provider_id, ModelTotalsMap&& totals,
                                                 ModelCostMap&& costs, ContextTierMap&& tiers);

// Trimmed, ASCII-lowered, and only what follows the last "/".
std::string normalize_model_id(std::string_view model_id);
// Equal, or the table id followed by "-", "@" or ":".
bool model_id_matches(std::string_view normalized_id, std::string_view table_id);
// The first context size of the model's long-context tier when the context
// reaches it, else 0 (the standard tier).
std::uint64_t long_context_threshold(std::string_view model_id, std::uint64_t context_size);

}  // namespace lorevane::stats
