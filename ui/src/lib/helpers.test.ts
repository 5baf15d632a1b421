import { describe, expect, it } from "vitest";
import {
  formatDayLabel,
  formatElapsed,
  formatHourMinute,
  formatLongDuration,
  formatMinutesShort,
  formatMonthDay,
  formatNumber,
  formatShortDuration,
  formatShortTimeAgo,
  formatTimeAgo,
} from "./format";
import { baseName, homePrefix, isAbsolutePath, pathSegments, relativeTo, tildePath } from "./paths";
import { placePopup } from "./placement";
import { storedWidth } from "../views/hooks/useResizableWidth";
import { initI18n } from "../i18n";

const i18n = initI18n();
const t = i18n.t.bind(i18n) as (k: string, o?: Record<string, unknown>) => string;

describe("formatTimeAgo", () => {
  const now = new Date("2024-05-10T12:00:00Z");
  const ago = (ms: number) => new Date(now.getTime() - ms).toISOString();
  it.each([
    [ago(59 * 60_000 + 59_000), "59 minutes ago"],
    [ago(60_000), "1 minute ago"],
    [ago(30_000), "just now"],
    [ago(-86_400_000), "just now"],
    [ago(3 * 3_600_000), "3 hours ago"],
    [ago(86_400_000), "1 day ago"],
    [ago(6 * 86_400_000 + 86_000_000), "6 days ago"],
    [ago(8 * 86_400_000), new Date(now.getTime() - 8 * 86_400_000).toLocaleDateString("en-US", { month: "short", day: "numeric" })],
    ["not a date", "not a date"],
  ])("%s -> %s", (v, want) => expect(formatTimeAgo(v, t, "en", now)).toBe(want));
});

describe("formatShortTimeAgo", () => {
  const now = new Date("2024-05-10T12:00:00Z");
  const ago = (ms: number) => new Date(now.getTime() - ms).toISOString();
  const monthDay = (ms: number) => new Date(now.getTime() - ms).toLocaleDateString("en-US", { month: "numeric", day: "numeric" });
  it.each([
    ["under a minute", ago(59_000), "now"],
    ["one minute", ago(60_000), "1m"],
    ["under an hour", ago(59 * 60_000 + 59_000), "59m"],
    ["hours", ago(23 * 3_600_000), "23h"],
    ["days under a week", ago(6 * 86_400_000 + 86_000_000), "6d"],
    ["a week or more: month and day", ago(7 * 86_400_000), monthDay(7 * 86_400_000)],
    ["a time in the future: month and day", ago(-3 * 86_400_000), monthDay(-3 * 86_400_000)],
    ["a minute ahead is not \"now\"", ago(-60_000), monthDay(-60_000)],
    ["not a date", "not a date", "not a date"],
  ])("%s", (_, v, want) => expect(formatShortTimeAgo(v, t, "en", now)).toBe(want));
});

describe("day label", () => {
  it("says today and yesterday by the local calendar", () => {
    const now = new Date(2024, 4, 10, 0, 30);
    expect(formatDayLabel(new Date(2024, 4, 10, 0, 1), t, "en", now)).toBe("Today");
    expect(formatDayLabel(new Date(2024, 4, 9, 23, 59), t, "en", now)).toBe("Yesterday");
    expect(formatDayLabel(new Date(2024, 4, 8, 12), t, "en", now)).toContain("2024");
  });
});

describe("durations", () => {
  it.each([
    [0.5, "< 1 min", "< 1 min"],
    [1441, "1 day 1 min", "1d"],
    [61, "1 hour 1 min", "1h 1m"],
    [2 * 1440 + 180, "2 days 3 hours", "2d 3h"],
    [45, "45 min", "45m"],
  ])("%s minutes -> %s / %s", (m, long, short) => {
    expect(formatLongDuration(m, t)).toBe(long);
    expect(formatShortDuration(m, t)).toBe(short);
  });
});

describe("the short duration of cards and lanes", () => {
  it.each([
    [0.4, "<1m"],
    [Number.NaN, "<1m"],
    [1, "1m"],
    [59.4, "59m"],
    [59.6, "1h"],
    [119.7, "2h"],
    [125, "2h 5m"],
  ])("%s minutes -> %s", (m, text) => expect(formatMinutesShort(m, t)).toBe(text));

  it("speaks the interface language", async () => {
    await i18n.changeLanguage("ja");
    try {
      expect(formatMinutesShort(0.5, t)).toBe("1分未満");
      expect(formatMinutesShort(125, t)).toBe("2時間 5分");
    } finally {
      await i18n.changeLanguage("en");
    }
  });
});

describe("measured spans", () => {
  it.each([
    ["a turn", 850, { minuteDigits: 1 }, "850ms"],
    ["a turn", 1500, { minuteDigits: 1 }, "1.50s"],
    ["a turn", 59_999, { minuteDigits: 1 }, "1m 0.0s"],
    ["a turn", 61_500, { minuteDigits: 1 }, "1m 1.5s"],
    ["a turn", 125_000, { minuteDigits: 1 }, "2m 5.0s"],
    ["a progress step", 999, {}, "999ms"],
    ["a progress step", 61_500, {}, "61.50s"],
    ["an agent", 1000, { digits: 0, minuteDigits: 0 }, "1s"],
    ["an agent", 59_400, { digits: 0, minuteDigits: 0 }, "59s"],
    ["an agent", 59_600, { digits: 0, minuteDigits: 0 }, "1m"],
    ["an agent", 125_000, { digits: 0, minuteDigits: 0 }, "2m 5s"],
    ["an agent", 120_000, { digits: 0, minuteDigits: 0 }, "2m"],
    ["a timeout", 600, { digits: 0, millis: false }, "1s"],
    ["a timeout", 3_600_000, { digits: 0, millis: false }, "3,600s"],
  ] as const)("%s of %i ms reads %j as %s", (_, ms, style, text) => expect(formatElapsed(ms, t, "en", style)).toBe(text));

  it("speaks the interface language", async () => {
    await i18n.changeLanguage("ja");
    try {
      expect(formatElapsed(850, t, "ja")).toBe("850ミリ秒");
      expect(formatElapsed(1500, t, "ja")).toBe("1.50秒");
      expect(formatElapsed(61_500, t, "ja", { minuteDigits: 1 })).toBe("1分1.5秒");
      expect(formatElapsed(120_000, t, "ja", { digits: 0, minuteDigits: 0 })).toBe("2分");
    } finally {
      await i18n.changeLanguage("en");
    }
  });
});

describe("dates and numbers in the interface language, not the browser's", () => {
  // The browser of these tests speaks English; the texts asked for in Japanese, Korean and
  // Chinese must not come out in it.
  const at = new Date(2025, 11, 18, 0, 29);
  it.each([
    ["en", "12:29 AM", "Dec 18", "20,259"],
    ["ja", "00:29", "12月18日", "20,259"],
    ["zh-CN", "00:29", "12月18日", "20,259"],
  ])("%s", (language, time, day, count) => {
    expect(formatHourMinute(at, language)).toBe(time);
    expect(formatMonthDay(at, language)).toBe(day);
    expect(formatNumber(20259, language)).toBe(count);
  });
});

describe("paths", () => {
  it.each([
    ["C:\\x", true],
    ["c:/x", true],
    ["/x", true],
    ["x/y", false],
    ["C:x", false],
  ])("absolute %s -> %s", (p, want) => expect(isAbsolutePath(p)).toBe(want));

  it("splits on either separator", () => {
    expect(pathSegments("C:\\a//b\\c")).toEqual(["C:", "a", "b", "c"]);
    expect(baseName("/a/b/")).toBe("b");
    expect(baseName("/")).toBe("/");
  });

  it("finds the first home prefix and shortens to a tilde", () => {
    expect(homePrefix(["/opt/x", "c:\\users\\Ann\\p", "/home/bob/q"])).toBe("c:\\users\\Ann");
    expect(homePrefix(["/opt/x"])).toBeNull();
    expect(tildePath("/home/bob/q", "/home/bob")).toBe("~/q");
    expect(tildePath("/home/bob", "/home/bob")).toBe("~");
    expect(tildePath("/opt", "/home/bob")).toBe("/opt");
  });

  it.each([
    ["C:\\Users\\A\\proj\\src\\x.ts", "c:\\users\\a\\PROJ", "src/x.ts"],
    ["\\\\?\\C:\\w\\a.ts", "C:\\w", "a.ts"],
    ["\\\\srv\\share\\a", "C:\\w", "\\\\srv\\share\\a"],
    ["/w/a/b", "/w", "a/b"],
    ["/w", "/w", ""],
    ["/W/a", "/w", "/W/a"],
    ["/w", "/w/a", "/w"],
    ["a/b", "/w", "a/b"],
    ["/w/a", null, "/w/a"],
  ])("%s relative to %s -> %s", (p, b, want) => expect(relativeTo(p, b)).toBe(want));
});

describe("placePopup", () => {
  const bounds = { left: 0, top: 0, right: 400, bottom: 300 };
  it.each([
    [{ x: 10, y: 10 }, { x: 10, y: 10 }],
    [{ x: 380, y: 10 }, { x: 280, y: 10 }],
    [{ x: 10, y: 290 }, { x: 10, y: 240 }],
    [{ x: 50, y: 40 }, { x: 50, y: 40 }],
    [{ x: 0, y: 0 }, { x: 8, y: 8 }],
  ])("%j -> %j", (point, want) => expect(placePopup(point, { width: 100, height: 50 }, bounds)).toEqual(want));
});

describe("stored pane width", () => {
  it.each([
    [null, 256],
    ["900", 256],
    ["150", 256],
    ["300", 300],
    ["abc", 256],
  ])("%s -> %s", (raw, want) => expect(storedWidth(raw, 256, 200, 800)).toBe(want));
});
