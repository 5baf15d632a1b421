// Per-day activity of the board's sessions: day bars, totals, streaks and where the chart
// puts its date labels. Days are local calendar dates.
import type { DateFilter } from "../../store/slices/messageFilters";
import { DAY_MS, filterEndBound } from "./model";

export const BAR_WIDTH = 14;
export const BAR_GAP = 3;
export const COLUMN = BAR_WIDTH + BAR_GAP;
export const PLOT_HEIGHT = 80;
export const LABEL_BAND = 18;
export const GUIDE_LINES = 4;
export const LABEL_SPACING = 44;

export interface TimelineSession {
  last_message_time?: string | null;
  last_modified?: string | null;
  totalTokens: number;
}

export interface DayActivity {
  /** "YYYY-MM-DD", local. */
  day: string;
  sessions: number;
  tokens: number;
}

const pad = (n: number) => String(n).padStart(2, "0");
export const dayKey = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** Local midnight of a "YYYY-MM-DD" key. */
export function dayStart(key: string): Date {
  const [y = 0, m = 1, d = 1] = key.split("-").map(Number);
  return new Date(y, m - 1, d);
}

function sessionTime(s: TimelineSession): number | null {
  const text = s.last_message_time || s.last_modified;
  if (!text) return null;
  const t = Date.parse(text);
  return Number.isFinite(t) ? t : null;
}

export function activityByDay(sessions: Iterable<TimelineSession>): Map<string, DayActivity> {
  const days = new Map<string, DayActivity>();
  for (const s of sessions) {
    const t = sessionTime(s);
    if (t === null) continue;
    const key = dayKey(new Date(t));
    const entry = days.get(key) ?? { day: key, sessions: 0, tokens: 0 };
    entry.sessions += 1;
    entry.tokens += s.totalTokens || 0;
    days.set(key, entry);
  }
  return days;
}

/** One entry per calendar day from the earliest to the latest active day, both included. */
export function dayBars(days: Map<string, DayActivity>): DayActivity[] {
  const keys = [...days.keys()].sort();
  const first = keys[0];
  const last = keys[keys.length - 1];
  if (first === undefined || last === undefined) return [];
  const out: DayActivity[] = [];
  for (let d = dayStart(first); dayKey(d) <= last; d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)) {
    const key = dayKey(d);
    out.push(days.get(key) ?? { day: key, sessions: 0, tokens: 0 });
  }
  return out;
}

const daysBetween = (a: string, b: string) => Math.round((dayStart(b).getTime() - dayStart(a).getTime()) / DAY_MS);

/** Longest run of consecutive active days, and the run ending today or yesterday. */
export function streaks(activeDays: readonly string[], today: Date): { current: number; longest: number } {
  const days = [...activeDays].sort();
  const latest = days[days.length - 1];
  if (latest === undefined) return { current: 0, longest: 0 };
  let longest = 1;
  let run = 1;
  for (let i = 1; i < days.length; i++) {
    run = daysBetween(days[i - 1]!, days[i]!) === 1 ? run + 1 : 1;
    longest = Math.max(longest, run);
  }
  const gap = daysBetween(latest, dayKey(today));
  return { current: gap === 0 || gap === 1 ? run : 0, longest };
}

export interface TimelineTotals {
  activeDays: number;
  sessions: number;
  current: number;
  longest: number;
}

/**
 * Totals over the days inside the filter (by their local midnight), else over all days. A
 * start within a day counts from that day's midnight, so a day whose sessions the board
 * shows is never left out of its count.
 */
export function timelineTotals(days: Map<string, DayActivity>, filter: DateFilter, today: Date): TimelineTotals {
  const from = filter.start ? dayStart(dayKey(filter.start)).getTime() : null;
  const inside = [...days.values()].filter((d) => {
    const t = dayStart(d.day).getTime();
    if (from !== null && t < from) return false;
    if (filter.end && t >= filterEndBound(filter.end)) return false;
    return true;
  });
  const active = inside.filter((d) => d.sessions > 0);
  const s = streaks(active.map((d) => d.day), today);
  return { activeDays: active.length, sessions: inside.reduce((n, d) => n + d.sessions, 0), ...s };
}

/** Columns that get a date label, spaced at least 44 px apart. */
export function labelColumns(n: number): number[] {
  if (n <= 0) return [];
  if (n === 1) return [0];
  const step = Math.ceil(LABEL_SPACING / COLUMN);
  const out = [0];
  let previous = 0;
  for (let i = 1; i < n - 1; i++)
    if (i - previous >= step) {
      out.push(i);
      previous = i;
    }
  if (n - 1 - previous >= 2) out.push(n - 1);
  return out;
}

export const guideYs = () => Array.from({ length: GUIDE_LINES }, (_, i) => Math.round(PLOT_HEIGHT - (PLOT_HEIGHT * (i + 1)) / 5));

export function barHeight(sessions: number, highest: number): number {
  if (sessions <= 0 || highest <= 0) return 2;
  return Math.max(3, Math.round((sessions / highest) * 76));
}

export function barColour(sessions: number, highest: number, selected: boolean): string {
  if (selected) return "var(--chart-1)";
  const ratio = highest > 0 ? sessions / highest : 0;
  if (ratio === 0) return "var(--heatmap-empty)";
  if (ratio <= 0.33) return "var(--heatmap-low)";
  if (ratio <= 0.66) return "var(--heatmap-medium)";
  return "var(--heatmap-high)";
}

/** The day a filter selects when it covers exactly one local day. */
export function selectedDay(filter: DateFilter): string | null {
  if (!filter.start || !filter.end) return null;
  const a = dayKey(filter.start);
  return a === dayKey(filter.end) ? a : null;
}

/** A click on an active day selects it, or clears the filter when it is already selected. */
export function dayClickFilter(day: string, filter: DateFilter): DateFilter {
  if (selectedDay(filter) === day) return { start: null, end: null };
  const start = dayStart(day);
  return { start, end: new Date(start.getFullYear(), start.getMonth(), start.getDate(), 23, 59, 59, 999) };
}
