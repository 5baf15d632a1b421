// Dates, times, durations and numbers in the interface language, all in local time. Every
// view formats through these: a view that asked the browser itself would write the browser's
// language, not the one the user chose.
import { dateLocale, formatNumber } from "../i18n";

export { formatNumber };

export type Translate = (key: string, options?: Record<string, unknown>) => string;

function parse(value: string | number | Date): Date | null {
  const d = value instanceof Date ? value : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** The parts of a moment that `parts` names, in the interface language; a non-time comes back as text. */
export function formatDateTime(value: string | number | Date, language: string, parts: Intl.DateTimeFormatOptions): string {
  const d = parse(value);
  if (!d) return String(value);
  return d.toLocaleString(dateLocale(language), parts);
}

export function formatFullDateTime(value: string | Date, language: string): string {
  return formatDateTime(value, language, { year: "numeric", month: "long", day: "numeric", hour: "2-digit", minute: "2-digit", second: "2-digit" });
}

export function formatShortTime(value: string | Date, language: string): string {
  return formatDateTime(value, language, { hour: "numeric", minute: "2-digit" });
}

export function formatShortDateTime(value: string | Date, language: string): string {
  return formatDateTime(value, language, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

/** The short month name and the day ("Dec 18", "12月18日"). */
export function formatMonthDay(value: string | number | Date, language: string): string {
  return formatDateTime(value, language, { month: "short", day: "numeric" });
}

/** The numeric month and day ("12/18", "12/18"). */
export function formatNumericMonthDay(value: string | number | Date, language: string): string {
  return formatDateTime(value, language, { month: "numeric", day: "numeric" });
}

export function formatTimeAgo(value: string, t: Translate, language: string, now: Date = new Date()): string {
  const d = parse(value);
  if (!d) return value;
  const minutes = Math.floor((now.getTime() - d.getTime()) / 60_000);
  if (minutes < 1) return t("common.time.justNow");
  if (minutes < 60) return t("common.time.minutesAgo", { count: minutes });
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return t("common.time.hoursAgo", { count: hours });
  const days = Math.floor(hours / 24);
  if (days < 7) return t("common.time.daysAgo", { count: days });
  return formatMonthDay(d, language);
}

/**
 * The compact form of `formatTimeAgo` for narrow rows: "now", minutes, hours or days under a
 * week, else the numeric month and day. A time ahead of `now` (a clock set differently) shows
 * its month and day rather than a negative age.
 */
export function formatShortTimeAgo(value: string, t: Translate, language: string, now: Date = new Date()): string {
  const d = parse(value);
  if (!d) return value;
  const ms = now.getTime() - d.getTime();
  const minutes = Math.floor(ms / 60_000);
  if (ms >= 0 && minutes < 7 * 24 * 60) {
    if (minutes < 1) return t("recentEdits.timeNowShort");
    if (minutes < 60) return t("recentEdits.timeMinutesShort", { count: minutes });
    const hours = Math.floor(minutes / 60);
    if (hours < 24) return t("recentEdits.timeHoursShort", { count: hours });
    return t("recentEdits.timeDaysShort", { count: Math.floor(hours / 24) });
  }
  return formatNumericMonthDay(d, language);
}

/** The local hour and minute, two digits each; with `seconds`, the second too. */
export function formatHourMinute(value: string | number | Date, language: string, seconds = false): string {
  return formatDateTime(value, language, { hour: "2-digit", minute: "2-digit", ...(seconds ? { second: "2-digit" } : {}) });
}

export function isSameLocalDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function formatDayLabel(value: string | Date, t: Translate, language: string, now: Date = new Date()): string {
  const d = parse(value);
  if (!d) return String(value);
  if (isSameLocalDay(d, now)) return t("time.today");
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (isSameLocalDay(d, yesterday)) return t("time.yesterday");
  return formatDateTime(d, language, { weekday: "long", year: "numeric", month: "long", day: "numeric" });
}

export function formatLongDuration(totalMinutes: number, t: Translate): string {
  if (!(totalMinutes >= 1)) return t("time.lessThanMinute");
  const days = Math.floor(totalMinutes / 1440);
  const hours = Math.floor((totalMinutes % 1440) / 60);
  const minutes = Math.floor(totalMinutes % 60);
  const parts: string[] = [];
  if (days > 0) parts.push(`${days} ${t(days === 1 ? "time.day" : "time.days")}`);
  if (hours > 0) parts.push(`${hours} ${t(hours === 1 ? "time.hour" : "time.hours")}`);
  if (minutes > 0) parts.push(`${minutes} ${t(minutes === 1 ? "time.minute" : "time.minutes")}`);
  return parts.join(" ");
}

export function formatShortDuration(totalMinutes: number, t: Translate): string {
  if (!(totalMinutes >= 1)) return t("time.lessThanMinute");
  const days = Math.floor(totalMinutes / 1440);
  const hours = Math.floor((totalMinutes % 1440) / 60);
  const minutes = Math.floor(totalMinutes % 60);
  const parts: string[] = [];
  if (days > 0) parts.push(t("recentEdits.timeDaysShort", { count: days }));
  if (hours > 0) parts.push(t("recentEdits.timeHoursShort", { count: hours }));
  if (days === 0 && minutes > 0) parts.push(t("recentEdits.timeMinutesShort", { count: minutes }));
  return parts.join(" ");
}

/**
 * The short duration of the statistics cards and board lanes. The total is rounded before it
 * is split, so 59.6 minutes read "1h" and 119.7 "2h", never "60m" or "1h 60m".
 */
export function formatMinutesShort(totalMinutes: number, t: Translate): string {
  if (!(totalMinutes >= 1)) return t("time.underMinuteShort");
  const total = Math.round(totalMinutes);
  if (total < 60) return t("recentEdits.timeMinutesShort", { count: total });
  const hours = t("recentEdits.timeHoursShort", { count: Math.floor(total / 60) });
  return total % 60 === 0 ? hours : `${hours} ${t("recentEdits.timeMinutesShort", { count: total % 60 })}`;
}

/** `value` with exactly `digits` decimals, grouped, in the interface language ("1,234.50"). */
export function formatDecimal(value: number, language: string, digits: number): string {
  return new Intl.NumberFormat(dateLocale(language), { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(value);
}

export interface ElapsedStyle {
  /** Decimals of the seconds ("1.50s" with 2, the default). */
  digits?: number;
  /** Whether a span under a second reads in milliseconds ("850ms"); the default. */
  millis?: boolean;
  /** When given, a span of a minute or more reads in minutes and seconds with this many decimals of the seconds ("1m 1.5s"); else in seconds only. */
  minuteDigits?: number;
}

const roundTo = (value: number, digits: number) => Math.round(value * 10 ** digits) / 10 ** digits;

/**
 * A measured span of `ms` milliseconds in the interface language's short units: "850ms", "1.50s",
 * "1m 1.5s" ("850ミリ秒", "1.50秒", "1分1.5秒"). The seconds are rounded before the unit is
 * picked, so 59.6 s with no decimals reads "1m", never "60s".
 */
export function formatElapsed(ms: number, t: Translate, language: string, style: ElapsedStyle = {}): string {
  const { digits = 2, millis = true, minuteDigits } = style;
  if (millis && ms < 1000) return t("time.millisecondsShort", { value: formatDecimal(Math.round(ms), language, 0) });
  const seconds = ms / 1000;
  if (minuteDigits === undefined || roundTo(seconds, digits) < 60) return t("time.secondsShort", { value: formatDecimal(seconds, language, digits) });
  const total = roundTo(seconds, minuteDigits);
  const minutes = Math.floor(total / 60);
  const rest = roundTo(total - minutes * 60, minuteDigits);
  if (minuteDigits === 0 && rest === 0) return t("recentEdits.timeMinutesShort", { count: minutes });
  return t("time.minutesSecondsShort", { minutes, seconds: formatDecimal(rest, language, minuteDigits) });
}
