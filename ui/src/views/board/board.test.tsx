import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../../i18n";
import { useAppStore } from "../../store";
import { buildBoardSession } from "../../store/boardData";
import { clearedBoard } from "../../store/slices/board";
import { sessionRow } from "../../test/rows";
import { ContributionGrid } from "./ActivityTimeline";
import { SessionBoard } from "./SessionBoard";
import { SessionLane, UnreadLane } from "./SessionLane";

const i18n = initI18n();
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

describe("lanes", () => {
  const noop = () => {};
  const actions = { onHoverStat: noop, onClickStat: noop, onToggleSticky: noop, onSelectMessage: noop, onOpenMessage: noop, onFileClick: noop };

  it("write the lane's time, counts and duration in the interface language", async () => {
    const at = new Date(2025, 11, 18, 0, 29).toISOString();
    const messages = Array.from({ length: 2915 }, (_, i) => ({ uuid: `u${i}`, type: "user", content: "hi" }));
    const data = buildBoardSession(sessionRow("j", { last_message_time: at, last_modified: at }), messages, []);
    await i18n.changeLanguage("ja");
    try {
      render(<SessionLane data={data} zoom={1} brush={null} isSelectedSession={false} selectedMessageId={null} isMarkdownPretty setMarkdownPretty={noop} scrollRef={createRef()} onHeight={noop} {...actions} />);
      expect(screen.getByTestId("lane-time").textContent).toBe("00:29 • 12月18日");
      expect(screen.getByText("2,915 件")).toBeTruthy();
      expect(screen.getByText("1分未満")).toBeTruthy();
    } finally {
      await i18n.changeLanguage("en");
    }
  });

  it("an unread lane says why and reads again on Retry", () => {
    const onRetry = vi.fn();
    render(<UnreadLane failed={{ session: sessionRow("gone", { summary: "Gone" }), error: "unreadable", isRetrying: false }} zoom={1} isSelectedSession={false} onRetry={onRetry} />);
    expect(screen.getByTestId("lane-error").textContent).toContain("unreadable");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(onRetry).toHaveBeenCalledTimes(1);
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
