import { describe, expect, it } from "vitest";
import { activityByDay, barHeight, dayBars, dayClickFilter, guideYs, labelColumns, selectedDay, streaks, timelineTotals } from "./timeline";

// 2026-03-02 is a Monday.
const local = (d: number, h = 12) => new Date(2026, 2, d, h).toISOString();
const session = (d: number, tokens = 10) => ({ last_message_time: local(d), last_modified: local(d), totalTokens: tokens });

describe("streaks", () => {
  const days = ["2026-03-02", "2026-03-03", "2026-03-05"];
  it.each([
    ["Thursday", 5, 1],
    ["Friday", 6, 1],
    ["Saturday", 7, 0],
    ["Sunday", 8, 0],
  ])("Mon, Tue, Thu seen on %s", (_, today, current) => {
    expect(streaks(days, new Date(2026, 2, today, 9))).toEqual({ current, longest: 2 });
  });

  it("counts a run ending yesterday and handles none", () => {
    expect(streaks(["2026-03-04", "2026-03-05", "2026-03-06"], new Date(2026, 2, 7))).toEqual({ current: 3, longest: 3 });
    expect(streaks([], new Date())).toEqual({ current: 0, longest: 0 });
  });

  it("crosses a month end", () => {
    expect(streaks(["2026-02-28", "2026-03-01"], new Date(2026, 2, 1)).longest).toBe(2);
  });
});

describe("day activity", () => {
  const sessions = [session(2, 5), session(3), session(3), session(5), { last_message_time: null, last_modified: "bad", totalTokens: 1 }];

  it("fills every day of the span and skips unreadable times", () => {
    const bars = dayBars(activityByDay(sessions));
    expect(bars.map((b) => [b.day, b.sessions, b.tokens])).toEqual([
      ["2026-03-02", 1, 5],
      ["2026-03-03", 2, 20],
      ["2026-03-04", 0, 0],
      ["2026-03-05", 1, 10],
    ]);
  });

  it("counts totals inside the filter only", () => {
    const days = activityByDay(sessions);
    const today = new Date(2026, 2, 5, 18);
    expect(timelineTotals(days, { start: null, end: null }, today)).toEqual({ activeDays: 3, sessions: 4, current: 1, longest: 2 });
    const filter = dayClickFilter("2026-03-03", { start: null, end: null });
    expect(timelineTotals(days, filter, today)).toEqual({ activeDays: 1, sessions: 2, current: 0, longest: 1 });
    // A span that starts at noon of the first day still counts that day.
    const span = { start: new Date(2026, 2, 2, 12), end: new Date(2026, 2, 3, 12) };
    expect(timelineTotals(days, span, today)).toMatchObject({ activeDays: 2, sessions: 3 });
  });

  it("selects a clicked day and clears it on a second click", () => {
    const filter = dayClickFilter("2026-03-03", { start: null, end: null });
    expect(filter.start).toEqual(new Date(2026, 2, 3, 0, 0, 0, 0));
    expect(filter.end).toEqual(new Date(2026, 2, 3, 23, 59, 59, 999));
    expect(selectedDay(filter)).toBe("2026-03-03");
    expect(dayClickFilter("2026-03-03", filter)).toEqual({ start: null, end: null });
    expect(selectedDay({ start: new Date(2026, 2, 2), end: new Date(2026, 2, 3) })).toBeNull();
  });
});

describe("chart geometry", () => {
  it.each([
    [0, []],
    [1, [0]],
    [2, [0]],
    [4, [0, 3]],
    [7, [0, 3, 6]],
    [8, [0, 3, 6]],
    [9, [0, 3, 6, 8]],
  ])("label columns for %s days", (n, columns) => {
    expect(labelColumns(n)).toEqual(columns);
  });

  it("places guides and sizes bars", () => {
    expect(guideYs()).toEqual([64, 48, 32, 16]);
    expect([barHeight(0, 4), barHeight(1, 40), barHeight(2, 4), barHeight(4, 4)]).toEqual([2, 3, 38, 76]);
  });
});
