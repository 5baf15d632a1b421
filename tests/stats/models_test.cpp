/*
 * Covers how usage per model is keyed, split by context size, added up and turned into sorted
 * rows. Single samples enter through add_model_usage and finished rows through merge_model_rows,
 * both into the same three maps of totals, context tiers and costs. build_model_distribution then
 * takes those maps by move and returns the rows, so a test fills the maps first and leaves them
 * alone afterwards. The functions for the key and for the long-context threshold are tested
 * separately, on tables of inputs.
 */
#include "stats/models.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lorevane::stats {
namespace {

// The tier is trimmed and lowercased, priority becomes fast, and the result is joined to the model
// name with the byte 0x1f. A missing or blank tier leaves the bare name without a separator.
TEST(ModelStatsKey, TierNormalised) {
  struct Case {
    std::string_view model;
    std::optional<std::string_view> tier;
    std::string want;
  };
  // The literals are split after \x1f because a hex escape swallows the hex digits that follow:
  // written as one, the f and a of fast would become part of it. The no-break space after Priority
  // counts as blank and is trimmed.
  const Case cases[] = {
      {"quorel-summit-4-8", std::nullopt, "quorel-summit-4-8"},
      {"quorel-summit-4-8", "PRIORITY", "quorel-summit-4-8\x1f" "fast"},
      {"quorel-summit-4-8", " Priority\u00a0", "quorel-summit-4-8\x1f" "fast"},
      {"quorel-summit-4-8", "fast", "quorel-summit-4-8\x1f" "fast"},
      {"quorel-summit-4-8", " \t", "quorel-summit-4-8"},
      {" Quorel-Summit ", "Standard", " Quorel-Summit \x1f" "standard"},  // the name stays as written
      {"m", "Flex-Ä", "m\x1f" "flex-Ä"},                                   // ASCII letters only
  };
  for (const auto& c : cases) EXPECT_EQ(model_stats_key(c.model, c.tier), c.want) << c.model;
}

// The result is the smallest context of the long tier, or 0 when the model has no such tier or the
// context is below it.
TEST(LongContextThreshold, NormalisedIdsMatchTheTierTableInOrder) {
  struct Case {
    std::string_view id;
    std::uint64_t context;
    std::uint64_t want;
  };
  // The first two rows sit on either side of the limit: 272001 reaches the long tier and 272000
  // does not. A suffix after @, : or a dash may still match, but gpt-5.50 and gpt-5.5x continue
  // the version itself and must not.
  const Case cases[] = {
      {"gpt-5.5", 272001, 272001},
      {"gpt-5.5", 272000, 0},
      {"  Models/GPT-5.5 ", 300000, 272001},
      {"gpt-5.5@2026-01-01", 300000, 272001},
      {"gpt-5.5:latest", 300000, 272001},
      {"gpt-5.50", 300000, 0},
      {"gpt-5.5x", 300000, 0},
      {"gemini-2.5-pro-preview-06-05", 200001, 200001},
      {"gemini-2.5-flash", 900000, 0},
      {"openrouter/x-ai/grok-4.3", 200001, 200001},
      {"grok-code-fast-1-0825", 250000, 200001},
      {"minimax-m3", 512001, 512001},
      {"quorel-breeze-5-5", 100000, 0},
      {"quorel-breeze-5-5", 100001, 100001},
      {"quorel-summit-4-8", 9000000, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(long_context_threshold(c.id, c.context), c.want) << c.id << " " << c.context;
  // Blanks are trimmed, letters lowered, and only the part after the last slash is kept.
  EXPECT_EQ(normalize_model_id("  Models/GPT-5.5 "), "gpt-5.5");
  EXPECT_EQ(normalize_model_id("openrouter/x-ai/grok-4.3"), "grok-4.3");
  // The match is one-way: the id may extend the second argument, but may not be shorter than it.
  EXPECT_TRUE(model_id_matches("gpt-5.5-mini", "gpt-5.5"));
  EXPECT_FALSE(model_id_matches("gpt-5", "gpt-5.5"));
}

ModelUsageSample sample(std::string_view model, std::optional<std::string_view> tier, TokenDelta d,
                        std::uint64_t context, std::optional<double> cost = std::nullopt) {
  // Whether a cost exists is passed apart from its value, so a known cost of 0.0 differs from no
  // cost.
  return ModelUsageSample{model, tier, cost.has_value(), cost.value_or(0), d, context};
}

TokenDelta delta(std::uint64_t in, std::uint64_t out, std::uint64_t cc, std::uint64_t cr, std::uint64_t one_hour = 0) {
  // The one-hour amount is a share of the cache creation tokens, so it is left out of the total.
  // For delta(10, 5, 100, 0, 30) the total is 115.
  return TokenDelta{in, out, cc, cr, 0, in + out + cc + cr, one_hour};
}

TEST(ModelDistribution, AddsSplitsTiersAndCosts) {
  ModelTotalsMap totals;
  ContextTierMap tiers;
  ModelCostMap costs;
  // Context 150,000 + 122,001: the long tier; then a standard-tier message.
  add_model_usage(totals, tiers, costs, sample("gpt-5.5", std::nullopt, delta(150000, 10, 0, 122001), 272001, 0.0));
  // The context is 10 + 100 = 110; output tokens do not count towards it.
  add_model_usage(totals, tiers, costs, sample("gpt-5.5", std::nullopt, delta(10, 5, 100, 0, 30), 110));
  add_model_usage(totals, tiers, costs, sample("quorel-summit-4-8", "priority", delta(1, 1, 0, 0), 1));
  add_model_usage(totals, tiers, costs, sample("quorel-summit-4-8", "FAST", delta(2, 2, 0, 0), 2, 0.5));
  add_model_usage(totals, tiers, costs, sample("unknown", " ", delta(5, 0, 0, 0), 5));

  // The maps are moved from here and must not be read afterwards.
  auto rows = build_model_distribution("quorel", std::move(totals), std::move(costs), std::move(tiers));
  ASSERT_EQ(rows.size(), 3u);
  const ModelStats& gpt = rows[0];
  EXPECT_EQ(gpt.model_name, "gpt-5.5");
  EXPECT_EQ(gpt.provider_id, "quorel");
  EXPECT_EQ(gpt.service_tier, std::nullopt);
  EXPECT_EQ(gpt.message_count, 2u);
  EXPECT_EQ(gpt.token_count, 272011u + 115u);
  EXPECT_EQ(gpt.cost_usd, 0.0);  // a counted cost of 0.0 is a cost
  ASSERT_EQ(gpt.context_breakdown.size(), 2u);
  // Of the 100 cache creation tokens, 30 are one-hour, which leaves 70 as five-minute.
  EXPECT_EQ(gpt.context_breakdown[0], (ContextBreakdown{0, 115, 10, 5, 100, 70, 30, 0, 0}));
  EXPECT_EQ(gpt.context_breakdown[1], (ContextBreakdown{272001, 272011, 150000, 10, 0, 0, 0, 122001, 0}));

  // Both spellings of the tier fall into one row with 2 + 4 = 6 tokens, just ahead of the 5 of the
  // last row.
  const ModelStats& summit = rows[1];
  EXPECT_EQ(summit.model_name, "quorel-summit-4-8");
  EXPECT_EQ(summit.service_tier, "fast");
  EXPECT_EQ(summit.message_count, 2u);
  EXPECT_EQ(summit.cost_usd, 0.5);

  // Without a tier or a cost, service_tier and cost_usd are missing from the text.
  EXPECT_EQ(to_json_text(rows[2]),
            R"({"provider_id":"quorel","model_name":"unknown","message_count":1,"token_count":5,"input_tokens":5,)"
            R"("output_tokens":0,"cache_creation_tokens":0,"cache_read_tokens":0,"reasoning_tokens":0,)"
            R"("context_breakdown":[{"min_context_tokens":0,"token_count":5,"input_tokens":5,"output_tokens":0,)"
            R"("cache_creation_tokens":0,"cache_creation_tokens_5m":0,"cache_creation_tokens_1h":0,)"
            R"("cache_read_tokens":0,"reasoning_tokens":0}]})");
}

TEST(ModelDistribution, MergedRowsAndTierMaps) {
  ModelStats with_breakdown;
  with_breakdown.provider_id = "codex";
  with_breakdown.model_name = "gpt-5.5";
  with_breakdown.message_count = 2;
  with_breakdown.token_count = 30;
  with_breakdown.input_tokens = 30;
  with_breakdown.cost_usd = 1.25;
  with_breakdown.context_breakdown = {ContextBreakdown{0, 10, 10, 0, 0, 0, 0, 0, 0},
                                      ContextBreakdown{272001, 20, 20, 0, 0, 0, 0, 0, 0}};
  // Another provider's row of the same model, without breakdown: one tier
  // entry on its own totals (context 200,000 + 72,001), cache creation all 5-minute.
  ModelStats bare;
  bare.provider_id = "quorel";
  bare.model_name = "gpt-5.5";
  bare.message_count = 1;
  bare.input_tokens = 200000;
  bare.cache_creation_tokens = 72001;
  bare.output_tokens = 4;
  bare.token_count = 272005;

  ModelTotalsMap totals;
  ContextTierMap tiers;
  ModelCostMap costs;
  // Rows are joined by model even though their providers differ; the provider of the result is the
  // one passed to the build call.
  merge_model_rows(totals, tiers, costs, {with_breakdown, bare});
  auto rows = build_model_distribution("quorel", std::move(totals), std::move(costs), std::move(tiers));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].message_count, 3u);
  EXPECT_EQ(rows[0].token_count, 272035u);
  // The second row has no cost, which must leave the known sum as it is.
  EXPECT_EQ(rows[0].cost_usd, 1.25);
  ASSERT_EQ(rows[0].context_breakdown.size(), 2u);
  // The long tier gets 20 + 272005 = 272025 tokens, of which 20 + 200000 are input.
  EXPECT_EQ(rows[0].context_breakdown[1],
            (ContextBreakdown{272001, 272025, 200020, 4, 72001, 72001, 0, 0, 0}));

  ContextTierMap target, source;
  source["m"][0] = ContextBreakdown{0, 1, 1, 0, 0, 0, 0, 0, 0};
  source["m"][200001] = ContextBreakdown{200001, 2, 2, 0, 0, 0, 0, 0, 0};
  merge_context_tiers(target, source);
  // Merging the same source again must add rather than replace: 2 + 2 = 4.
  merge_context_tiers(target, source);
  EXPECT_EQ(target["m"][200001], (ContextBreakdown{200001, 4, 4, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(source["m"][0].token_count, 1u);  // the source is only read
}

TEST(ModelDistribution, LargestFirst) {
  ModelTotalsMap totals;
  ContextTierMap tiers;
  ModelCostMap costs;
  // Both insertion order and name order would give a, b, c, so the expected order can only come
  // from sorting by tokens.
  for (auto [name, n] : {std::pair{"a", 1u}, {"b", 30u}, {"c", 20u}})
    add_model_usage(totals, tiers, costs, sample(name, std::nullopt, delta(n, 0, 0, 0), n));
  auto rows = build_model_distribution("quorel", std::move(totals), std::move(costs), std::move(tiers));
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.model_name);
  EXPECT_THAT(names, ::testing::ElementsAre("b", "c", "a"));
}

}  // namespace
}  // namespace lorevane::stats
