import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { initI18n } from "../../i18n";
import { useAppStore } from "../../store";
import { buildBoardSession } from "../../store/boardData";
import { clearedBoard } from "../../store/slices/board";
import { sessionRow } from "../../test/rows";
import { ContributionGrid } from "./ActivityTimeline";
import { SessionBoard } from "./SessionBoard";

initI18n();
afterEach(cleanup);

const lane = (id: string, day: number) =>
  buildBoardSession(
    sessionRow(id, { last_message_time: new Date(2026, 2, day, 12).toISOString(), last_modified: new Date(2026, 2, day, 12).toISOString() }),
    [{ uuid: `${id}-u`, type: "user", content: "hello" }],
    [],
  );

beforeEach(() => {
  const lanes = [lane("a", 2), lane("b", 3)];
  useAppStore.setState({
    ...clearedBoard(),
    boardSessions: Object.fromEntries(lanes.map((l) => [l.session.session_id, l])),
    allSortedSessionIds: ["a", "b"],
    dateFilter: { start: null, end: null },
  });
});

describe("session board", () => {
  it("keeps the toolbar and says no sessions were found when the date filter excludes all", () => {
    useAppStore.setState({ dateFilter: { start: new Date(2026, 5, 1), end: null } });
    render(<SessionBoard />);
    expect(screen.getByTestId("board-toolbar")).toBeTruthy();
    expect(screen.getByText("No sessions found")).toBeTruthy();
    expect(screen.queryByTestId("activity-timeline")).toBeNull();
  });

  it("a filter that ends at a midnight still includes that whole day", () => {
    useAppStore.setState({ dateFilter: { start: new Date(2026, 2, 3), end: new Date(2026, 2, 3) } });
    render(<SessionBoard />);
    expect(screen.queryByText("No sessions found")).toBeNull();
    expect(screen.getByTestId("activity-timeline")).toBeTruthy();
  });

  it("clears a sticky brush on Escape", () => {
    useAppStore.setState({ activeBrush: { type: "tool", value: "git" }, stickyBrush: true });
    render(<SessionBoard />);
    expect(screen.getByTestId("brush-pin")).toBeTruthy();
    act(() => {
      fireEvent.keyDown(window, { key: "Escape" });
    });
    expect(useAppStore.getState()).toMatchObject({ activeBrush: null, stickyBrush: false });
    expect(screen.queryByTestId("brush-pin")).toBeNull();
  });
});

describe("contribution grid", () => {
  const bars = [
    { day: "2026-03-02", sessions: 2, tokens: 0 },
    { day: "2026-03-03", sessions: 0, tokens: 0 },
    { day: "2026-03-04", sessions: 1, tokens: 0 },
  ];

  it("draws one column per day, buttons for active days only, and labels a single day", () => {
    const picked: string[] = [];
    const { container } = render(<ContributionGrid bars={bars} selected="2026-03-04" onDay={(d) => picked.push(d)} />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("width")).toBe(String(3 * 17 - 3));
    expect(svg.getAttribute("height")).toBe("98");
    const buttons = container.querySelectorAll('rect[role="button"]');
    expect(buttons).toHaveLength(2);
    expect(buttons[1]!.getAttribute("aria-pressed")).toBe("true");
    expect(buttons[1]!.getAttribute("fill")).toBe("var(--chart-1)");
    fireEvent.keyDown(buttons[0]!, { key: "Enter" });
    fireEvent.click(container.querySelector('rect[data-day="2026-03-03"]')!);
    expect(picked).toEqual(["2026-03-02"]);
    cleanup();
    const one = render(<ContributionGrid bars={[bars[0]!]} selected={null} onDay={() => {}} />);
    expect([...one.container.querySelectorAll("text")].map((t) => t.textContent)).toEqual(["3/2"]);
  });

  it("says there is no activity without bars", () => {
    render(<ContributionGrid bars={[]} selected={null} onDay={() => {}} />);
    expect(screen.getByText("No activity data")).toBeTruthy();
  });
});
