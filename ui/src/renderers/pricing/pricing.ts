// Public API prices per model, cost estimates of recorded usage and model retirement.
// All prices are US dollars per 1,000,000 tokens.
import { isUnpricedProvider } from "../../lib/providers";
import table from "./priceTable.json";

export interface PriceFields {
  input: number;
  output: number;
  cacheRead: number;
  /** Five-minute cache writes; null where the vendor bills none. */
  cacheWrite: number | null;
  cacheWriteOneHour?: number;
}

export interface ContextTier extends PriceFields {
  minContextTokens: number;
}

export interface ServiceTierRow extends PriceFields {
  contextTiers?: ContextTier[];
}

export interface ModelPricing extends ServiceTierRow {
  provider: string;
  serviceTiers?: Record<string, ServiceTierRow>;
  deprecatedAt?: string;
  replacedBy?: string;
  source?: string;
  verifiedAt?: string;
  note?: string;
}

export const PRICE_TABLE_AUDIT_DATE: string = table.auditDate;
export const MODEL_PRICES: Readonly<Record<string, ModelPricing>> = table.models as Record<string, ModelPricing>;

// Audio, speech, live, image and video models share key prefixes with text models but
// are billed differently, so they are never priced from this table.
const NON_TEXT_PATTERNS: RegExp[] = [
  /^(gemini-2\.5-flash-preview-tts|gemini-2\.5-pro-preview-tts)(-|$)/,
  /^(gemini-2\.5-flash-native-audio|gemini-2\.5-flash-image)(-|$)/,
  /^gemini-.*-(tts|native-audio|audio|live|image|image-generation|video-generation)(-|$)/,
  /^gemini-omni-flash(-|$)/,
  /^gemini-nano-banana(-|$)/,
  /^(gemini-3\.5-live-translate|gemini-3\.1-flash-live)(-|$)/,
  /^gpt-(4o|4o-mini|4\.1|4\.1-mini)-(audio|realtime|tts|transcribe|search-preview)(-|$)/,
  /^(gpt-realtime|gpt-image)(-|$)/,
  /^sora(-|$)/,
  /^grok-imagine(-|$)/,
];

// Longest key first, ties in table order (the sort is stable).
const KEYS_BY_LENGTH = Object.keys(MODEL_PRICES).sort((a, b) => b.length - a.length);

function lastSegment(modelId: string): string {
  let id = modelId.trim().toLowerCase();
  if (id.startsWith("models/")) id = id.slice("models/".length);
  if (id.endsWith("]")) {
    const open = id.lastIndexOf("[");
    if (open >= 0) id = id.slice(0, open);
  }
  const slash = id.lastIndexOf("/");
  return slash >= 0 ? id.slice(slash + 1) : id;
}

function keyMatches(segment: string, key: string): boolean {
  if (segment === key) return true;
  if (!segment.startsWith(key)) return false;
  const next = segment[key.length];
  return next === "-" || next === "@" || next === ":";
}

function matchingKeys(modelId: string): string[] {
  const segment = lastSegment(modelId);
  return KEYS_BY_LENGTH.filter((key) => keyMatches(segment, key));
}

function normaliseTier(serviceTier: string | null | undefined): string | null {
  const tier = serviceTier?.trim().toLowerCase();
  if (!tier) return null;
  return tier === "priority" ? "fast" : tier;
}

export function findModelPricing(
  modelId: string,
  providerId?: string | null,
  contextTokens = 0,
  serviceTier?: string | null,
): PriceFields | null {
  if (providerId && isUnpricedProvider(providerId)) return null;
  const segment = lastSegment(modelId);
  if (NON_TEXT_PATTERNS.some((p) => p.test(segment))) return null;
  const tier = normaliseTier(serviceTier);
  const candidates: { keyLength: number; min: number; row: PriceFields }[] = [];
  for (const key of matchingKeys(modelId)) {
    const base = MODEL_PRICES[key]!;
    const row: ServiceTierRow = (tier && base.serviceTiers?.[tier]) || base;
    candidates.push({ keyLength: key.length, min: -1, row });
    for (const ct of row.contextTiers ?? []) {
      if (ct.minContextTokens <= contextTokens) candidates.push({ keyLength: key.length, min: ct.minContextTokens, row: ct });
    }
  }
  candidates.sort((a, b) => b.keyLength - a.keyLength || b.min - a.min);
  return candidates[0]?.row ?? null;
}

export function isModelPriced(modelId: string, providerId?: string | null): boolean {
  return findModelPricing(modelId, providerId, 0, null) !== null;
}

export interface EstimateOptions {
  providerId?: string | null;
  contextTokens?: number;
  serviceTier?: string | null;
  reasoningTokens?: number;
  cacheWriteTtl?: "5m" | "1h";
}

export function estimateCost(
  modelId: string,
  input: number,
  output: number,
  cacheWrite: number,
  cacheRead: number,
  options: EstimateOptions = {},
): number | null {
  const row = findModelPricing(modelId, options.providerId, options.contextTokens ?? 0, options.serviceTier);
  if (!row) return null;
  const writePrice = options.cacheWriteTtl === "1h" ? (row.cacheWriteOneHour ?? row.cacheWrite) : row.cacheWrite;
  const reasoning = options.reasoningTokens ?? 0;
  return (
    (input / 1e6) * row.input +
    ((output + reasoning) / 1e6) * row.output +
    (writePrice == null ? 0 : (cacheWrite / 1e6) * writePrice) +
    (cacheRead / 1e6) * row.cacheRead
  );
}

/** The fields of a context-tier row of the statistics that pricing reads. */
export interface ContextBreakdownRow {
  min_context_tokens: number;
  input_tokens: number;
  output_tokens: number;
  cache_creation_tokens: number;
  cache_creation_tokens_5m?: number | null;
  cache_creation_tokens_1h?: number | null;
  cache_read_tokens: number;
  reasoning_tokens?: number | null;
}

/** The fields of a per-model statistics row that pricing reads. */
export interface ModelStatsRow {
  model_name: string;
  provider_id?: string | null;
  service_tier?: string | null;
  token_count: number;
  input_tokens: number;
  output_tokens: number;
  cache_creation_tokens: number;
  cache_read_tokens: number;
  reasoning_tokens?: number | null;
  cost_usd?: number | null;
  context_breakdown?: ContextBreakdownRow[] | null;
}

function breakdownCost(
  modelId: string,
  breakdown: ContextBreakdownRow[],
  providerId: string | null | undefined,
  serviceTier: string | null | undefined,
): number | null {
  let total = 0;
  for (const tier of breakdown) {
    const oneHour = tier.cache_creation_tokens_1h ?? 0;
    const fiveMinute = tier.cache_creation_tokens_5m ?? Math.max(tier.cache_creation_tokens - oneHour, 0);
    const common = { providerId, serviceTier, contextTokens: tier.min_context_tokens };
    const main = estimateCost(modelId, tier.input_tokens, tier.output_tokens, fiveMinute, tier.cache_read_tokens, {
      ...common,
      reasoningTokens: tier.reasoning_tokens ?? 0,
      cacheWriteTtl: "5m",
    });
    if (main === null) return null;
    total += main;
    if (oneHour > 0) {
      const writes = estimateCost(modelId, 0, 0, oneHour, 0, { ...common, cacheWriteTtl: "1h" });
      if (writes === null) return null;
      total += writes;
    }
  }
  return total;
}

export function modelRowCost(modelId: string, row: ModelStatsRow): number | null {
  if (row.context_breakdown && row.context_breakdown.length > 0) {
    return breakdownCost(modelId, row.context_breakdown, row.provider_id, row.service_tier);
  }
  return estimateCost(modelId, row.input_tokens, row.output_tokens, row.cache_creation_tokens, row.cache_read_tokens, {
    providerId: row.provider_id,
    serviceTier: row.service_tier,
    contextTokens: 0,
    reasoningTokens: row.reasoning_tokens ?? 0,
  });
}

export interface CostSummary {
  totalEstimatedCost: number;
  exactCost: number;
  estimatedCost: number;
  coveragePercent: number;
  coveredTokens: number;
  unpricedTokens: number;
  unpricedModels: number;
  pricedModels: number;
  exactModels: number;
  estimatedModels: number;
}

export function costSummary(rows: ModelStatsRow[], totalTokens: number): CostSummary {
  const s: CostSummary = {
    totalEstimatedCost: 0,
    exactCost: 0,
    estimatedCost: 0,
    coveragePercent: 0,
    coveredTokens: 0,
    unpricedTokens: 0,
    unpricedModels: 0,
    pricedModels: 0,
    exactModels: 0,
    estimatedModels: 0,
  };
  for (const row of rows) {
    const exact = row.cost_usd != null;
    const cost = exact ? row.cost_usd! : modelRowCost(row.model_name, row);
    if (cost === null) {
      s.unpricedTokens += row.token_count;
      s.unpricedModels += 1;
    } else {
      s.totalEstimatedCost += cost;
      s.pricedModels += 1;
      if (exact) {
        s.exactCost += cost;
        s.exactModels += 1;
      } else {
        s.estimatedCost += cost;
        s.estimatedModels += 1;
      }
    }
    if (exact || isModelPriced(row.model_name, row.provider_id)) s.coveredTokens += row.token_count;
  }
  s.coveragePercent = (s.coveredTokens / Math.max(totalTokens, 1)) * 100;
  return s;
}

export type PricingStatus = "exact" | "estimated" | "unavailable";

export interface ModelShare {
  percentage: number;
  price: number | null;
  formattedPrice: string;
  formattedTokens: string;
  pricingStatus: PricingStatus;
}

export interface ModelShareOptions {
  providerId?: string | null;
  serviceTier?: string | null;
  sourceCostUSD?: number | null;
  reasoningTokens?: number;
  contextBreakdown?: ContextBreakdownRow[] | null;
  contextTokens?: number;
}

function formatSharePrice(price: number): string {
  const digits = price >= 100 ? 0 : price >= 10 ? 1 : 2;
  return `$${price.toFixed(digits)}`;
}

export function modelShare(
  modelId: string,
  tokenCount: number,
  input: number,
  output: number,
  cacheCreation: number,
  cacheRead: number,
  totalTokens: number,
  options: ModelShareOptions = {},
): ModelShare {
  let price: number | null;
  let status: PricingStatus;
  if (options.sourceCostUSD != null) {
    price = options.sourceCostUSD;
    status = "exact";
  } else {
    if (options.contextBreakdown && options.contextBreakdown.length > 0) {
      price = modelRowCost(modelId, {
        model_name: modelId,
        provider_id: options.providerId,
        service_tier: options.serviceTier,
        token_count: tokenCount,
        input_tokens: input,
        output_tokens: output,
        cache_creation_tokens: cacheCreation,
        cache_read_tokens: cacheRead,
        reasoning_tokens: options.reasoningTokens,
        context_breakdown: options.contextBreakdown,
      });
    } else {
      price = estimateCost(modelId, input, output, cacheCreation, cacheRead, {
        providerId: options.providerId,
        serviceTier: options.serviceTier,
        reasoningTokens: options.reasoningTokens,
        contextTokens: options.contextTokens ?? 0,
      });
    }
    status = price === null ? "unavailable" : "estimated";
  }
  return {
    percentage: (tokenCount / Math.max(totalTokens, 1)) * 100,
    price,
    formattedPrice: price === null ? "—" : formatSharePrice(price),
    formattedTokens: formatTokenCount(tokenCount),
    pricingStatus: status,
  };
}

export type LifecycleStatus = "active" | "retiring" | "retired";

export interface ModelLifecycle {
  status: LifecycleStatus;
  deprecatedAt?: string;
  replacedBy?: string;
}

const RETIRING_WINDOW_DAYS = 90;

function localDate(d: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${String(d.getFullYear()).padStart(4, "0")}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function modelLifecycle(modelId: string, now: Date = new Date()): ModelLifecycle | null {
  const key = matchingKeys(modelId)[0];
  if (!key) return null;
  const row = MODEL_PRICES[key]!;
  const base = { deprecatedAt: row.deprecatedAt, replacedBy: row.replacedBy };
  if (!row.deprecatedAt) return { status: "active", ...base };
  const today = localDate(now);
  const horizon = localDate(new Date(now.getFullYear(), now.getMonth(), now.getDate() + RETIRING_WINDOW_DAYS));
  const status: LifecycleStatus =
    row.deprecatedAt <= today ? "retired" : row.deprecatedAt <= horizon ? "retiring" : "active";
  return { status, ...base };
}

export interface RetiringModel {
  modelName: string;
  providerId: string | null;
  serviceTier: string | null;
  replacedBy: string;
  lifecycle: ModelLifecycle;
  tokenCount: number;
  currentCost: number;
  replacementCost: number;
}

export function retiringModels(rows: ModelStatsRow[], now: Date = new Date()): RetiringModel[] {
  const out: RetiringModel[] = [];
  for (const row of rows) {
    const lifecycle = modelLifecycle(row.model_name, now);
    if (!lifecycle || lifecycle.status === "active" || !lifecycle.replacedBy) continue;
    const currentCost = modelRowCost(row.model_name, row);
    const replacementCost = modelRowCost(lifecycle.replacedBy, row);
    if (currentCost === null || replacementCost === null) continue;
    out.push({
      modelName: row.model_name,
      providerId: row.provider_id ?? null,
      serviceTier: row.service_tier ?? null,
      replacedBy: lifecycle.replacedBy,
      lifecycle,
      tokenCount: row.token_count,
      currentCost,
      replacementCost,
    });
  }
  return out.sort((a, b) => b.currentCost - a.currentCost);
}

export function formatCost(amount: number, locale?: string): string {
  const digits = amount >= 100 ? 0 : 2;
  const text = new Intl.NumberFormat(locale, {
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
    useGrouping: true,
  }).format(amount);
  return `$${text}`;
}

export function formatTokenCount(count: number): string {
  // The unit is picked after rounding, so 999,950 reads "1.0M" rather than "1000.0K".
  const thousands = Math.round(count / 100) / 10;
  if (count >= 1_000_000 || thousands >= 1000) return `${(count / 1e6).toFixed(1)}M`;
  if (count >= 1000) return `${thousands.toFixed(1)}K`;
  return String(count);
}

export function percentChange(current: number, previous: number): number {
  if (previous === 0) return 0;
  return Math.round(((current - previous) / previous) * 100);
}

export function activityColor(ratio: number): string {
  if (ratio <= 0) return "var(--heatmap-empty)";
  if (ratio <= 0.3) return "var(--heatmap-low)";
  if (ratio <= 0.6) return "var(--heatmap-medium)";
  return "var(--heatmap-high)";
}
