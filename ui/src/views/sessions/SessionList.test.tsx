import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../../i18n";
import * as clipboard from "../../lib/clipboard";
import { useAppStore } from "../../store";
import type { QuorelSession } from "../../api/types";
import { projectRow, sessionRow } from "../../test/rows";
import { SessionList, type SessionListProps } from "./SessionList";
import { shouldAutoLoad } from "./model";
import { pressRetryOfError } from "../../test/errorState";

initI18n();
const initial = useAppStore.getState();

afterEach(() => {
  cleanup();
  useAppStore.setState(initial, true);
  vi.restoreAllMocks();
});

const day = (d: number) => `2024-01-${String(d).padStart(2, "0")}T00:00:00Z`;

function renderList(sessions: QuorelSession[], extra: Partial<SessionListProps> = {}) {
  const props: SessionListProps = {
    sessions,
    hasMoreSessions: false,
    selectedSession: null,
    isLoading: false,
    isLoadingMoreSessions: false,
    onSessionSelect: vi.fn(),
    onLoadMoreSessions: vi.fn(),
    formatTimeAgo: (v) => v,
    ...extra,
  };
  render(<SessionList {...props} />);
  return props;
}

const names = () => screen.getAllByTestId("session-name").map((e) => e.textContent);

describe("session list", () => {
  it("a list that could not be read says why in its place and reads it again on Retry", () => {
    const onRetry = vi.fn();
    renderList([], { error: "index gone", onRetry });
    pressRetryOfError("session-list-error", ["This project's sessions could not be loaded", "index gone"], "No sessions");
    expect(onRetry).toHaveBeenCalledTimes(1);
  });

  it("shows the filter bar for two loaded of five, sorts newest first and pages by the button", () => {
    const props = renderList([sessionRow("a", { summary: "Alpha", last_modified: day(1) }), sessionRow("b", { summary: "Beta", last_modified: day(9) })], {
      sessionsTotal: 5,
      hasMoreSessions: true,
    });
    expect(screen.getByPlaceholderText("Search sessions...")).toBeTruthy();
    expect(names()).toEqual(["Beta", "Alpha"]);
    expect(screen.getByText("2 / 5")).toBeTruthy();
    fireEvent.click(screen.getByTestId("session-load-more"));
    expect(props.onLoadMoreSessions).toHaveBeenCalledTimes(1);
  });

  it("filters by custom name, summary or id, ignoring case, and names rows by their custom name", () => {
    useAppStore.setState({ userMetadata: { version: 1, sessions: { b: { customName: "My Pick" } }, projects: {}, settings: {} } });
    renderList(["a", "b", "c"].map((id, i) => sessionRow(id, { summary: `Topic ${id}`, last_modified: day(i + 1) })));
    expect(names()).toEqual(["Topic c", "My Pick", "Topic a"]);
    fireEvent.change(screen.getByPlaceholderText("Search sessions..."), { target: { value: "my PICK" } });
    expect(names()).toEqual(["My Pick"]);
    fireEvent.change(screen.getByPlaceholderText("Search sessions..."), { target: { value: "zzz" } });
    expect(screen.getByText("No sessions match your search")).toBeTruthy();
  });

  it("marks a bracketed CLI title with the CLI badge", () => {
    renderList([sessionRow("a", { summary: "[fix] the parser" }), sessionRow("b", { summary: "[nospace]" })]);
    expect(screen.getAllByText("CLI")).toHaveLength(1);
  });

  it("a Shift-click enters selection mode, takes the open session along and spans from it", () => {
    const rows = ["a", "b", "c", "d"].map((id, i) => sessionRow(id, { last_modified: day(10 - i) }));
    const props = renderList(rows, { selectedSession: rows[0]! });
    fireEvent.click(screen.getAllByTestId("session-row")[2]!, { shiftKey: true });
    const s = useAppStore.getState();
    expect(s.isSessionSelectionMode).toBe(true);
    expect(s.sessionSelectionIds).toEqual(["a", "b", "c"]);
    expect(props.onSessionSelect).not.toHaveBeenCalled();
  });

  it("offers no resume command when the project's location is gone, and still copies the id", async () => {
    const error = vi.spyOn(toast, "error");
    const copy = vi.spyOn(clipboard, "copyText").mockResolvedValue();
    const row = sessionRow("abc-123");
    useAppStore.setState({ selectedProject: projectRow("p", { path_status: "unavailable" }), sessions: [row] });
    renderList([row]);
    fireEvent.contextMenu(screen.getByTestId("session-row"), { clientX: 5, clientY: 5 });
    expect(screen.queryByRole("menuitem", { name: "Copy Resume Command" })).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Copy Session ID" })));
    expect(copy).toHaveBeenCalledWith("abc-123");
    expect(error).not.toHaveBeenCalled();
  });
});

describe("automatic paging", () => {
  const base = { order: "newest" as const, source: "all" as const, query: "", hasMore: true, loading: false, lastRendered: 45, visibleCount: 50, countAtLastLoad: null };
  it.each([
    ["near the end in the default order", {}, true],
    ["sorted oldest first", { order: "oldest" as const }, false],
    ["with a source filter", { source: "cli" as const }, false],
    ["with a search text", { query: "x" }, false],
    ["farther than 8 rows from the end", { lastRendered: 40 }, false],
    ["again at the same row count", { countAtLastLoad: 50 }, false],
  ])("%s: %s", (_, change, expected) => {
    expect(shouldAutoLoad({ ...base, ...change })).toBe(expected);
  });
});
