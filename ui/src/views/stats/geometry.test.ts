import { describe, expect, it } from "vitest";
import type { DailyStats, ProviderUsage } from "../../api/stats";
import {
  compactCount,
  daySeries,
  growth,
  monthGrids,
  percentile,
  providerBars,
  ringArcs,
  toolBars,
  trendBar,
  weekdayOf,
} from "./geometry";

const day = (date: string, tokens = 0, messages = 0): DailyStats => ({ date, total_tokens: tokens, message_count: messages, session_count: 1, active_hours: 1 });

describe("formats", () => {
  it.each([
    [999, "999"],
    [1000, "1.0K"],
    [1_250_000, "1.3M"],
  ])("compact %s is %s", (n, text) => {
    expect(compactCount(n, "en")).toBe(text);
  });
});

describe("trend and growth", () => {
  it.each([
    [0, 100, 2],
    [1, 1000, 4],
    [50, 100, 24],
    [100, 100, 48],
  ])("a day of %s tokens against %s is %s px", (tokens, highest, px) => {
    expect(trendBar(tokens, highest)).toBe(px);
  });

  it("the series runs over every day of the span: the 1st and the 20th give 20 days, 18 empty", () => {
    const series = daySeries([day("2025-03-01", 5), day("2025-03-20", 9)]);
    expect(series).toHaveLength(20);
    expect(series.filter((d) => d.total_tokens === 0)).toHaveLength(18);
    expect(series[0]!.date).toBe("2025-03-01");
    expect(series[19]!.date).toBe("2025-03-20");
  });

  it("without rows it is the last seven UTC days up to today; dates that do not exist are skipped", () => {
    const now = new Date("2025-03-10T23:30:00Z");
    expect(daySeries([], now).map((d) => d.date)).toEqual(["2025-03-04", "2025-03-05", "2025-03-06", "2025-03-07", "2025-03-08", "2025-03-09", "2025-03-10"]);
    expect(daySeries([day("2025-02-30", 3), day("1970-01-05", 3)], now)).toHaveLength(7);
  });

  it.each([
    [[day("2025-03-01", 100, 4), day("2025-03-02", 150, 2)], 50, -50],
    [[day("2025-03-01", 0, 0), day("2025-03-02", 150, 2)], 0, 0],
    [[day("2025-03-01", 100, 4)], 0, 0],
  ])("growth between the last two days", (rows, tokens, messages) => {
    expect(growth(rows, "total_tokens")).toBe(tokens);
    expect(growth(rows, "message_count")).toBe(messages);
  });

  it.each([
    [1, 4, 75],
    [4, 4, 0],
    [1, 3, 67],
    [1, 0, 0],
  ])("rank %s of %s is percentile %s", (rank, count, p) => {
    expect(percentile(rank, count)).toBe(p);
  });

  it("a calendar date has the same weekday in every zone", () => {
    expect(weekdayOf("2025-03-09")).toBe(0);
    expect(weekdayOf("2025-03-15")).toBe(6);
  });
});

describe("month grids", () => {
  it("one day in March shows the whole of March from Sunday, padded to full weeks", () => {
    const [march] = monthGrids([day("2025-03-15", 10, 7)]);
    expect(march!.month).toBe("2025-03");
    // 1 March 2025 is a Saturday: six empty cells before it; 31 days end on a Monday.
    expect(march!.weeks[0]!.slice(0, 6)).toEqual(Array(6).fill(null));
    expect(march!.weeks[0]![6]!.day).toBe(1);
    const cells = march!.weeks.flat();
    expect(cells).toHaveLength(42);
    expect(cells.filter((c) => c !== null)).toHaveLength(31);
    expect(cells.find((c) => c?.date === "2025-03-15")!.messages).toBe(7);
  });

  it("months are grouped and ascending", () => {
    expect(monthGrids([day("2025-04-02"), day("2024-12-31"), day("2025-04-01")]).map((g) => g.month)).toEqual(["2024-12", "2025-04"]);
  });
});

describe("token type ring", () => {
  it("a session whose tokens are all input draws one full ring", () => {
    const arcs = ringArcs({ input: 500, output: 0, cache_creation: 0, cache_read: 0, reasoning: 0 }, 500);
    expect(arcs).toHaveLength(1);
    expect(arcs[0]!.percent).toBe(100);
    // Two half arcs, from the top to the bottom and back.
    expect(arcs[0]!.path).toBe("M 100 20 A 80 80 0 1 1 100 180 A 80 80 0 1 1 100 20");
  });

  it("types go largest first, clockwise from the top, with the large-arc flag past half", () => {
    const arcs = ringArcs({ input: 25, output: 75, cache_creation: 0, cache_read: 0, reasoning: 0 }, 100);
    expect(arcs.map((a) => a.key)).toEqual(["output", "input"]);
    expect(arcs[0]!.path).toBe("M 100 20 A 80 80 0 1 1 20 100");
    expect(arcs[1]!.path).toBe("M 20 100 A 80 80 0 0 1 100 20");
  });
});

describe("bars", () => {
  it("ten tools show the first six and the total of those six", () => {
    const rows = Array.from({ length: 10 }, (_, i) => ({ tool_name: `T${i}`, usage_count: 10 - i }));
    const { rows: shown, total } = toolBars(rows);
    expect(shown.map((r) => r.name)).toEqual(["T0", "T1", "T2", "T3", "T4", "T5"]);
    expect(total).toBe(10 + 9 + 8 + 7 + 6 + 5);
    expect(shown[0]!.ratio).toBe(1);
    expect(shown[5]!.ratio).toBe(0.5);
  });

  const provider = (id: string, tokens: number, sessions: number): ProviderUsage => ({ provider_id: id, tokens, sessions, projects: 1, messages: 1 });

  it("providers with no tokens at all are ranked and sized by sessions", () => {
    const { rows, measure } = providerBars([provider("codex", 0, 2), provider("quorel", 0, 6)]);
    expect(measure).toBe("sessions");
    expect(rows.map((r) => [r.name, r.value, r.ratio, r.percent])).toEqual([
      ["quorel", 6, 1, 75],
      ["codex", 2, 2 / 6, 25],
    ]);
  });

  it("providers with tokens go by tokens, ties by sessions", () => {
    const { rows, measure } = providerBars([provider("codex", 10, 1), provider("gemini", 10, 3), provider("quorel", 30, 1)]);
    expect(measure).toBe("tokens");
    expect(rows.map((r) => r.name)).toEqual(["quorel", "gemini", "codex"]);
  });
});
