// The arithmetic of the statistics cards and charts, apart from drawing so that each
// figure can be checked on its own: bar heights, day series, ring arcs, month grids,
// shares and the compact formats.
import { costSummary, formatTokenCount, percentChange } from "../../renderers/pricing/pricing";
import { normalizeProviderId } from "../../lib/providers";
import { formatNumber } from "../../lib/format";
import type { DailyStats, ModelStats, ProviderUsage, TokenDistribution, ToolUsageStats } from "../../api/stats";

// ---- Formats ----

/** Compact count: one decimal with "M" or "K" from a thousand up, else the number as the language writes it. */
export function compactCount(n: number, language: string): string {
  if (!Number.isFinite(n)) return "0";
  if (Math.abs(n) >= 1000) return formatTokenCount(n);
  return formatNumber(n, language);
}

/** Whole minutes between two times, rounded; 0 when either is not a time. */
export function minutesBetween(first: string, last: string): number {
  const a = Date.parse(first);
  const b = Date.parse(last);
  if (Number.isNaN(a) || Number.isNaN(b)) return 0;
  return Math.max(0, Math.round((b - a) / 60_000));
}

export const share = (part: number, whole: number) => (whole > 0 ? (part / whole) * 100 : 0);

// ---- Calendar dates (computed in UTC, so every time zone sees the same weekday) ----

const DAY_MS = 86_400_000;

/** The UTC instant of a "YYYY-MM-DD" calendar date, or null when it is not one. */
export function calendarDate(text: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (y <= 1970 || mo < 1 || mo > 12 || d < 1 || d > 31) return null;
  const t = Date.UTC(y, mo - 1, d);
  const back = new Date(t);
  return back.getUTCMonth() === mo - 1 && back.getUTCDate() === d ? t : null;
}

export const utcDateText = (t: number) => new Date(t).toISOString().slice(0, 10);

/** The weekday of a calendar date, 0 = Sunday. */
export function weekdayOf(text: string): number | null {
  const t = calendarDate(text);
  return t === null ? null : new Date(t).getUTCDay();
}

export interface DayPoint {
  date: string;
  total_tokens: number;
  message_count: number;
  session_count: number;
  active_hours: number;
}

/**
 * Every day from the earliest to the latest calendar date of the rows, days without a row
 * at zero; with no usable rows the last seven days up to today (UTC), all zero.
 */
export function daySeries(rows: readonly DailyStats[], now: Date = new Date()): DayPoint[] {
  const byDate = new Map<number, DailyStats>();
  for (const r of rows) {
    const t = calendarDate(r.date);
    if (t !== null) byDate.set(t, r);
  }
  const empty = (t: number): DayPoint => ({ date: utcDateText(t), total_tokens: 0, message_count: 0, session_count: 0, active_hours: 0 });
  if (byDate.size === 0) {
    const today = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate());
    return Array.from({ length: 7 }, (_, i) => empty(today - (6 - i) * DAY_MS));
  }
  const times = [...byDate.keys()];
  const first = Math.min(...times);
  const last = Math.max(...times);
  const out: DayPoint[] = [];
  for (let t = first; t <= last; t += DAY_MS) {
    const r = byDate.get(t);
    out.push(
      r
        ? { date: utcDateText(t), total_tokens: r.total_tokens, message_count: r.message_count, session_count: r.session_count, active_hours: r.active_hours }
        : empty(t),
    );
  }
  return out;
}

export const TREND_HEIGHT = 48;

/** Pixel height of a trend column: a floor of 4 px for a day with tokens, 2 px for an empty day. */
export function trendBar(tokens: number, highest: number): number {
  if (!(tokens > 0)) return 2;
  return Math.max((tokens / Math.max(highest, 1)) * TREND_HEIGHT, 4);
}

/** Growth between the last two active days as sent, in whole percent. */
export function growth(rows: readonly DailyStats[], key: "total_tokens" | "message_count"): number {
  if (rows.length < 2) return 0;
  return percentChange(rows[rows.length - 1]![key], rows[rows.length - 2]![key]);
}

/** How many of the project's sessions this one beats by tokens, in whole percent. */
export function percentile(rankByTokens: number, sessionCount: number): number {
  if (sessionCount <= 0) return 0;
  return Math.round(100 - (rankByTokens / sessionCount) * 100);
}

// ---- Activity calendar ----

export interface DayCell {
  date: string;
  day: number;
  messages: number;
  sessions: number;
  tokens: number;
}

export interface MonthGrid {
  /** "YYYY-MM". */
  month: string;
  /** Weeks from Sunday; null cells pad the first and last week. */
  weeks: (DayCell | null)[][];
}

/** One grid per month that has rows, in ascending order. */
export function monthGrids(rows: readonly DailyStats[]): MonthGrid[] {
  const months = new Map<string, Map<string, DailyStats>>();
  for (const r of rows) {
    const key = r.date.slice(0, 7);
    if (!/^\d{4}-\d{2}$/.test(key)) continue;
    (months.get(key) ?? months.set(key, new Map()).get(key)!).set(r.date, r);
  }
  return [...months.keys()].sort().map((month) => {
    const [y, m] = month.split("-").map(Number) as [number, number];
    const lead = new Date(Date.UTC(y, m - 1, 1)).getUTCDay();
    const days = new Date(Date.UTC(y, m, 0)).getUTCDate();
    const cells: (DayCell | null)[] = Array(lead).fill(null);
    const held = months.get(month)!;
    for (let d = 1; d <= days; d++) {
      const date = `${month}-${String(d).padStart(2, "0")}`;
      const r = held.get(date);
      cells.push({ date, day: d, messages: r?.message_count ?? 0, sessions: r?.session_count ?? 0, tokens: r?.total_tokens ?? 0 });
    }
    while (cells.length % 7 !== 0) cells.push(null);
    const weeks: (DayCell | null)[][] = [];
    for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
    return { month, weeks };
  });
}

// ---- Token type ring ----

export const TOKEN_TYPES = [
  { key: "input", label: "analytics.input", color: "var(--metric-green)" },
  { key: "output", label: "analytics.output", color: "var(--metric-purple)" },
  { key: "cache_creation", label: "analytics.cacheCreation", color: "var(--metric-blue)" },
  { key: "cache_read", label: "analytics.cacheRead", color: "var(--metric-amber)" },
  { key: "reasoning", label: "analytics.reasoning", color: "var(--metric-pink)" },
] as const;

export type TokenTypeKey = (typeof TOKEN_TYPES)[number]["key"];

export interface RingArc {
  key: TokenTypeKey;
  label: string;
  color: string;
  value: number;
  /** Share of the total in percent. */
  percent: number;
  path: string;
}

export const RING = { size: 200, center: 100, radius: 80, stroke: 20 } as const;

const point = (angle: number) => {
  const rad = (angle * Math.PI) / 180;
  return [RING.center + RING.radius * Math.cos(rad), RING.center + RING.radius * Math.sin(rad)] as const;
};
const fixed = (n: number) => Number(n.toFixed(3));

/**
 * One clockwise arc per type above 0, largest first, from the top. A type that holds the
 * whole total is drawn as two half arcs: an arc from a point back to itself draws nothing.
 */
export function ringArcs(dist: TokenDistribution, total: number): RingArc[] {
  const whole = Math.max(total, 1);
  const rows = TOKEN_TYPES.map((t) => ({ ...t, value: dist[t.key] ?? 0 }))
    .filter((t) => t.value > 0)
    .sort((a, b) => b.value - a.value);
  let angle = -90;
  return rows.map((t) => {
    const fraction = Math.min(t.value / whole, 1);
    const span = fraction * 360;
    const [x0, y0] = point(angle);
    let path: string;
    if (fraction >= 1) {
      const [x1, y1] = point(angle + 180);
      path = `M ${fixed(x0)} ${fixed(y0)} A ${RING.radius} ${RING.radius} 0 1 1 ${fixed(x1)} ${fixed(y1)} A ${RING.radius} ${RING.radius} 0 1 1 ${fixed(x0)} ${fixed(y0)}`;
    } else {
      const [x1, y1] = point(angle + span);
      path = `M ${fixed(x0)} ${fixed(y0)} A ${RING.radius} ${RING.radius} 0 ${span > 180 ? 1 : 0} 1 ${fixed(x1)} ${fixed(y1)}`;
    }
    angle += span;
    return { key: t.key, label: t.label, color: t.color, value: t.value, percent: fraction * 100, path };
  });
}

// ---- Tool and provider bars ----

export const TOOL_COLORS = ["var(--metric-purple)", "var(--metric-green)", "var(--metric-blue)", "var(--metric-amber)", "var(--metric-pink)", "var(--metric-teal)"];

export interface BarRow {
  name: string;
  value: number;
  /** Bar length against the highest value, 0..1. */
  ratio: number;
  /** Share of the shown rows' sum, in percent. */
  percent: number;
}

/** The first six rows as the back end sorted them, against their own highest and sum. */
export function toolBars(rows: readonly ToolUsageStats[]): { rows: BarRow[]; total: number } {
  const top = rows.slice(0, 6);
  const highest = Math.max(1, ...top.map((r) => r.usage_count));
  const total = top.reduce((s, r) => s + r.usage_count, 0);
  return {
    rows: top.map((r) => ({ name: r.tool_name, value: r.usage_count, ratio: r.usage_count / highest, percent: share(r.usage_count, total) })),
    total,
  };
}

export interface ProviderBar extends BarRow {
  row: ProviderUsage;
}

/** Providers by tokens (ties by sessions); measured by sessions when no provider has tokens. */
export function providerBars(rows: readonly ProviderUsage[]): { rows: ProviderBar[]; measure: "tokens" | "sessions" } {
  const measure = rows.every((r) => !(r.tokens > 0)) ? "sessions" : "tokens";
  const sorted = [...rows].sort((a, b) => b.tokens - a.tokens || b.sessions - a.sessions);
  const values = sorted.map((r) => (measure === "tokens" ? r.tokens : r.sessions));
  const highest = Math.max(1, ...values);
  const sum = values.reduce((s, v) => s + v, 0);
  return {
    rows: sorted.map((row, i) => ({ name: row.provider_id, value: values[i]!, ratio: values[i]! / highest, percent: share(values[i]!, sum), row })),
    measure,
  };
}

const PROVIDER_COLORS: Record<string, string> = {
  aider: "var(--metric-red)",
  quorel: "var(--metric-amber)",
  cline: "var(--metric-teal)",
  codex: "var(--metric-green)",
  cursor: "#f54e00",
  gemini: "var(--metric-purple)",
  grok: "var(--metric-red)",
  opencode: "var(--metric-blue)",
};

export const providerColor = (id: string) => PROVIDER_COLORS[normalizeProviderId(id)] ?? "var(--metric-purple)";

export const rankMark = (rank: number) => (rank === 1 ? "🥇" : rank === 2 ? "🥈" : rank === 3 ? "🥉" : String(rank));

/** The estimated cost of model rows, or null when no row could be priced (never a made-up $0.00). */
export function knownCost(rows: readonly ModelStats[] | null | undefined, totalTokens: number): number | null {
  if (!rows) return null;
  const s = costSummary([...rows], totalTokens);
  return s.pricedModels > 0 ? s.totalEstimatedCost : null;
}
