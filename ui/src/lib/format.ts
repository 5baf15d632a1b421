// Dates, times and durations in the interface language. All in local time.
import { dateLocale } from "../i18n";

export type Translate = (key: string, options?: Record<string, unknown>) => string;

function parse(value: string | number | Date): Date | null {
  const d = value instanceof Date ? value : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function formatFullDateTime(value: string | Date, language: string): string {
  const d = parse(value);
  if (!d) return String(value);
  return d.toLocaleString(dateLocale(language), {
    year: "numeric",
    month: "long",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  });
}

export function formatShortTime(value: string | Date, language: string): string {
  const d = parse(value);
  if (!d) return String(value);
  return d.toLocaleTimeString(dateLocale(language), { hour: "numeric", minute: "2-digit" });
}

export function formatShortDateTime(value: string | Date, language: string): string {
  const d = parse(value);
  if (!d) return String(value);
  return d.toLocaleString(dateLocale(language), { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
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
  return d.toLocaleDateString(dateLocale(language), { month: "short", day: "numeric" });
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
  return d.toLocaleDateString(dateLocale(language), { month: "numeric", day: "numeric" });
}

/** The local hour and minute, two digits each. */
export function formatHourMinute(value: string, language: string): string {
  const d = parse(value);
  if (!d) return value;
  return d.toLocaleTimeString(dateLocale(language), { hour: "2-digit", minute: "2-digit" });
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
  return d.toLocaleDateString(dateLocale(language), { weekday: "long", year: "numeric", month: "long", day: "numeric" });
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
