import { describe, expect, it } from "vitest";
import {
  MODEL_PRICES,
  costSummary,
  estimateCost,
  findModelPricing,
  formatCost,
  formatTokenCount,
  modelLifecycle,
  modelRowCost,
  modelShare,
  percentChange,
  activityColor,
  retiringModels,
  type ModelStatsRow,
} from "./pricing";

const row = (over: Partial<ModelStatsRow>): ModelStatsRow => ({
  model_name: "quorel-summit-4-8",
  token_count: 0,
  input_tokens: 0,
  output_tokens: 0,
  cache_creation_tokens: 0,
  cache_read_tokens: 0,
  ...over,
});

describe("the price table", () => {
  it("holds the 102 audited models with consistent rows", () => {
    const keys = Object.keys(MODEL_PRICES);
    expect(keys).toHaveLength(102);
    for (const key of keys) {
      const r = MODEL_PRICES[key]!;
      expect(key, key).toBe(key.toLowerCase());
      expect(typeof r.input, key).toBe("number");
      expect(typeof r.output, key).toBe("number");
      if (r.replacedBy) expect(MODEL_PRICES[r.replacedBy], `${key} -> ${r.replacedBy}`).toBeDefined();
      if (r.deprecatedAt) expect(r.deprecatedAt).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    }
  });
});

describe("findModelPricing", () => {
  it.each([
    // model, provider, context, tier, expected [input, output, cacheRead]
    ["quorel-breeze-5-5", null, 150_000, null, [0.5, 2.5, 0.05]],
    ["quorel-breeze-5-5", null, 100_000, null, [0.1, 0.5, 0.01]],
    ["quorel-breeze-5-5", null, 100_001, null, [0.5, 2.5, 0.05]],
    ["gpt-5.5", null, 0, "priority", [12.5, 75, 1.25]],
    ["gpt-5.5", null, 900_000, " Fast ", [12.5, 75, 1.25]],
    ["gpt-5.5", null, 300_000, null, [10, 45, 1]],
    ["gpt-6-sol", null, 300_000, "fast", [8, 30, 0.8]],
    ["gpt-6-sol", null, 0, "flex", [2, 10, 0.2]],
    ["gpt-5.4-mini-2026-03-17", null, 0, null, [0.75, 4.5, 0.075]],
    ["o3-mini", null, 0, null, [1.1, 4.4, 0.55]],
    ["o3", null, 0, null, [2, 8, 0.5]],
    ["  Models/QUOREL-Summit-4-8[1m] ", null, 0, null, [5, 25, 0.5]],
    ["vendor/route/quorel-summit-4-8", null, 0, null, [5, 25, 0.5]],
    ["quorel-meridian-4-6@20260101", null, 0, null, [3, 15, 0.3]],
    ["gpt-5:latest", null, 0, null, [1.25, 10, 0.125]],
    ["minimax-m3", null, 600_000, "fast", [0.9, 3.6, 0.18]],
  ])("%s (provider %s, context %d, tier %s)", (model, provider, context, tier, expected) => {
    const r = findModelPricing(model, provider, context, tier);
    expect(r && [r.input, r.output, r.cacheRead]).toEqual(expected);
  });

  it.each([
    ["quorel-summit-4-8", "cursor"],
    ["quorel-summit-4-8", " OpenCode "],
    ["gpt-4o-mini-realtime-preview", null],
    ["gemini-2.5-flash-image", null],
    ["gemini-3.5-flash-live-2026", null],
    ["gpt-image-1", null],
    ["sora-2", null],
    ["gpt-5x", null],
    ["gpt5", null],
    ["unknown-model", null],
  ])("does not price %s under %s", (model, provider) => {
    expect(findModelPricing(model, provider)).toBeNull();
  });
});

describe("estimateCost", () => {
  it("prices each kind of token at its own rate", () => {
    expect(estimateCost("quorel-summit-4-8", 1_000_000, 100_000, 200_000, 2_000_000)).toBeCloseTo(9.75, 10);
    expect(
      estimateCost("quorel-summit-4-8", 1_000_000, 100_000, 200_000, 2_000_000, { cacheWriteTtl: "1h" }),
    ).toBeCloseTo(10.5, 10);
    // Reasoning tokens are billed as output.
    expect(estimateCost("quorel-summit-4-8", 0, 0, 0, 0, { reasoningTokens: 1_000_000 })).toBeCloseTo(25, 10);
  });

  it.each(["gpt-5.5", "gemini-2.5-pro", "grok-4.7"])("bills no cache writes for %s", (model) => {
    for (const ttl of ["5m", "1h"] as const) {
      expect(estimateCost(model, 0, 0, 5_000_000, 0, { cacheWriteTtl: ttl })).toBe(0);
    }
  });

  it("falls back to the five-minute price when a row has no one-hour price", () => {
    expect(estimateCost("minimax-m2.7", 0, 0, 1_000_000, 0, { cacheWriteTtl: "1h" })).toBeCloseTo(0.375, 10);
  });

  it("gives none for an unpriced model", () => {
    expect(estimateCost("mystery", 1, 1, 1, 1)).toBeNull();
  });
});

describe("modelRowCost", () => {
  it("prices each context tier at its own size and one-hour writes at their own lifetime", () => {
    const r = row({
      model_name: "quorel-breeze-5-5",
      context_breakdown: [
        { min_context_tokens: 0, input_tokens: 1_000_000, output_tokens: 0, cache_creation_tokens: 0, cache_read_tokens: 0 },
        {
          min_context_tokens: 100_001,
          input_tokens: 1_000_000,
          output_tokens: 0,
          cache_creation_tokens: 3_000_000,
          cache_creation_tokens_1h: 1_000_000,
          cache_read_tokens: 0,
          reasoning_tokens: 1_000_000,
        },
      ],
    });
    // 0.1 base input + long tier: 0.5 input, 2.5 reasoning, 2 × 0.625 five-minute writes, 1 one-hour write
    expect(modelRowCost(r.model_name, r)).toBeCloseTo(0.1 + 0.5 + 2.5 + 1.25 + 1, 10);
  });

  it("without a breakdown uses the row's totals at the default lifetime", () => {
    const r = row({ input_tokens: 1_000_000, cache_creation_tokens: 1_000_000, reasoning_tokens: 1_000_000 });
    expect(modelRowCost(r.model_name, r)).toBeCloseTo(5 + 6.25 + 25, 10);
  });
});

describe("costSummary", () => {
  it("splits recorded and estimated costs and counts unpriced tokens", () => {
    const s = costSummary(
      [
        row({ token_count: 1000, cost_usd: 2, model_name: "mystery" }),
        row({ token_count: 3000, input_tokens: 1_000_000 }),
        row({ token_count: 4000, input_tokens: 1_000_000, provider_id: "cursor" }),
        row({ token_count: 2000, model_name: "mystery" }),
      ],
      10_000,
    );
    expect(s).toMatchObject({
      totalEstimatedCost: 7,
      exactCost: 2,
      estimatedCost: 5,
      coveredTokens: 4000,
      unpricedTokens: 6000,
      unpricedModels: 2,
      pricedModels: 2,
      exactModels: 1,
      estimatedModels: 1,
      coveragePercent: 40,
    });
  });

  it("does not divide by a zero total", () => {
    expect(costSummary([], 0).coveragePercent).toBe(0);
  });
});

describe("modelShare", () => {
  it.each([
    [{ sourceCostUSD: 123.4 }, 123.4, "$123", "exact"],
    [{}, 5, "$5.00", "estimated"],
    [{ providerId: "kilo" }, null, "—", "unavailable"],
  ] as const)("%j", (options, price, formatted, status) => {
    const share = modelShare("quorel-summit-4-8", 2500, 1_000_000, 0, 0, 0, 10_000, options);
    expect(share).toEqual({ percentage: 25, price, formattedPrice: formatted, formattedTokens: "2.5K", pricingStatus: status });
  });

  it("writes one decimal from ten dollars", () => {
    expect(modelShare("quorel-summit-4-8", 0, 2_500_000, 0, 0, 0, 0).formattedPrice).toBe("$12.5");
  });
});

describe("modelLifecycle and retiringModels", () => {
  const at = (y: number, m: number, d: number) => new Date(y, m - 1, d, 12);

  it.each([
    ["quorel-summit-4", at(2026, 6, 15), "retired"],
    ["quorel-summit-4", at(2026, 6, 14), "retiring"],
    ["quorel-meridian-4-5", at(2026, 9, 1), "retiring"],
    ["quorel-meridian-4-5", at(2026, 8, 31), "active"],
    ["quorel-summit-4-8", at(2030, 1, 1), "active"],
    ["grok-4-0709", at(2026, 6, 1), "retired"],
  ])("%s on %s is %s", (model, now, status) => {
    expect(modelLifecycle(model, now)?.status).toBe(status);
  });

  it("knows nothing of an unknown model", () => {
    expect(modelLifecycle("mystery")).toBeNull();
  });

  it("re-prices retiring models at their replacement, dearest first, and skips those without one", () => {
    const rows = [
      row({ model_name: "quorel-meridian-4", input_tokens: 1_000_000, token_count: 1 }),
      row({ model_name: "quorel-summit-4", input_tokens: 1_000_000, token_count: 2 }),
      row({ model_name: "grok-4", input_tokens: 1_000_000 }),
      row({ model_name: "quorel-summit-4-8", input_tokens: 1_000_000 }),
    ];
    const list = retiringModels(rows, at(2026, 7, 1));
    expect(list.map((e) => [e.modelName, e.replacedBy, e.currentCost, e.replacementCost])).toEqual([
      ["quorel-summit-4", "quorel-summit-4-8", 15, 5],
      ["quorel-meridian-4", "quorel-meridian-4-6", 3, 3],
    ]);
  });
});

describe("formats", () => {
  it.each([
    [99.5, "$99.50"],
    [100.4, "$100"],
    [1234.5, "$1,235"],
    [0, "$0.00"],
  ])("formatCost(%d)", (amount, text) => {
    expect(formatCost(amount, "en-US")).toBe(text);
  });

  it.each([
    [999, "999"],
    [1000, "1.0K"],
    [1500, "1.5K"],
    [999_949, "999.9K"],
    [999_950, "1.0M"],
    [2_340_000, "2.3M"],
  ])("formatTokenCount(%d)", (count, text) => {
    expect(formatTokenCount(count)).toBe(text);
  });

  it("percentChange and activityColor", () => {
    expect([percentChange(5, 0), percentChange(150, 100), percentChange(1, 3)]).toEqual([0, 50, -67]);
    expect([0, 0.3, 0.31, 0.6, 1].map(activityColor)).toEqual([
      "var(--heatmap-empty)",
      "var(--heatmap-low)",
      "var(--heatmap-medium)",
      "var(--heatmap-medium)",
      "var(--heatmap-high)",
    ]);
  });
});
