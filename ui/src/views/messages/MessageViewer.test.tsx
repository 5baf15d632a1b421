import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../../i18n";
import type { QuorelMessage } from "../../api/types";
import { emptySessionSearch } from "../../store/slices/sessionSearch";
import { setClient } from "../../store/client";
import { useAppStore } from "../../store";
import { mockClient } from "../../test/mockClient";
import { MessageViewer, type MessageViewerProps } from "./MessageViewer";

initI18n();

// jsdom lays nothing out; the viewer only needs the observer to exist.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const session = { session_id: "s", actual_session_id: "s", file_path: "/q/p/s.jsonl", project_name: "p", message_count: 6, last_modified: "2026-01-01T00:00:00Z" };
const messages: QuorelMessage[] = Array.from({ length: 6 }, (_, i) => ({
  uuid: `m${i}`,
  type: i % 2 ? "assistant" : "user",
  timestamp: new Date(Date.UTC(2026, 0, 1, 10, i)).toISOString(),
  content: i % 2 ? [{ type: "text", text: `reply ${i}` }] : `prompt ${i}`,
}));

function renderViewer(patch: Partial<MessageViewerProps> = {}) {
  const props: MessageViewerProps = {
    messages,
    isLoading: false,
    selectedSession: session,
    sessionSearch: emptySessionSearch(),
    onSearchChange: vi.fn(),
    onFilterTypeChange: vi.fn(),
    onClearSearch: vi.fn(),
    onNextMatch: vi.fn(),
    onPrevMatch: vi.fn(),
    ...patch,
  };
  render(<MessageViewer {...props} />);
  return props;
}

beforeEach(() => {
  localStorage.clear();
  setClient(mockClient({ get_session_subagents: [] }));
  useAppStore.setState({
    selectedSession: session,
    messages,
    pagination: { currentOffset: 6, pageSize: 200, totalCount: 6, hasMore: false, isLoadingMore: false },
    targetMessageUuid: null,
  });
});

afterEach(() => {
  cleanup();
  setClient(null);
  vi.restoreAllMocks();
});

describe("search input", { timeout: 20_000 }, () => {
  it("applies texts of two or more characters, keeps the search on one, clears on empty", async () => {
    const props = renderViewer();
    const input = screen.getByRole("textbox", { name: "Search conversations..." });
    await act(async () => fireEvent.change(input, { target: { value: "foo" } }));
    expect(props.onSearchChange).toHaveBeenLastCalledWith("foo");
    await act(async () => fireEvent.change(input, { target: { value: "f" } }));
    expect(props.onSearchChange).toHaveBeenCalledTimes(1);
    await act(async () => fireEvent.change(input, { target: { value: "" } }));
    expect(props.onSearchChange).toHaveBeenLastCalledWith("");
  });

  it("steps with Enter and Shift+Enter and clears with Escape", () => {
    const props = renderViewer();
    const input = screen.getByRole("textbox", { name: "Search conversations..." });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.keyDown(input, { key: "Enter", shiftKey: true });
    fireEvent.change(input, { target: { value: "abc" } });
    fireEvent.keyDown(input, { key: "Escape" });
    expect(props.onNextMatch).toHaveBeenCalledTimes(1);
    expect(props.onPrevMatch).toHaveBeenCalledTimes(1);
    expect(props.onClearSearch).toHaveBeenCalledTimes(1);
    expect((input as HTMLInputElement).value).toBe("");
  });

  it("shows the match counter of an active query", () => {
    const matches = [0, 1, 2].map((k) => ({ messageUuid: "m2", messageIndex: 2, matchIndex: 2 - k, matchCount: 3 }));
    renderViewer({ sessionSearch: { ...emptySessionSearch(), query: "pro", matches, currentMatchIndex: 1 } });
    expect(screen.getByTestId("search-match-counter").textContent).toMatch(/^2\/3/);
  });
});

describe("a session without messages to show", () => {
  it("says why the messages could not be read, and Retry asks again", () => {
    const onRetry = vi.fn();
    renderViewer({ messages: [], error: "UI messages file not found for task t3", onRetry });
    const pane = screen.getByTestId("messages-error");
    expect(pane.textContent).toContain("This session's messages could not be loaded");
    expect(pane.textContent).toContain("UI messages file not found for task t3");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(onRetry).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a selected session read empty", session, "This session has no messages"],
    ["no session", null, "No messages"],
  ])("%s", (_, selected, text) => {
    renderViewer({ messages: [], selectedSession: selected });
    expect(screen.getByTestId("messages-empty").textContent).toContain(text);
    expect(screen.queryByText(/Select a project and session/) !== null).toBe(selected === null);
  });
});

describe("list header and filter bar", () => {
  it.each([
    [{ currentOffset: 200, pageSize: 200, totalCount: 1000, hasMore: true }, "Load 200 more previous messages (6/1,000)"],
    [{ currentOffset: 950, pageSize: 200, totalCount: 1000, hasMore: true }, "Load 50 more previous messages (6/1,000)"],
    [{ currentOffset: 6, pageSize: 200, totalCount: 6, hasMore: false }, "All messages loaded (6 messages)"],
  ])("reads %j as %s", (p, text) => {
    useAppStore.setState({ pagination: { ...p, isLoadingMore: false } });
    renderViewer();
    expect(screen.getByTestId("message-list-header").textContent).toBe(text);
  });

  it("counts filtered over loaded while a filter is on", () => {
    renderViewer();
    expect(screen.getByTestId("filter-count").textContent).toBe("6");
    act(() => useAppStore.getState().toggleRole("assistant"));
    expect(screen.getByTestId("filter-count").textContent).toBe("3 / 6");
    expect(screen.getByRole("button", { name: "Reset Filters" })).toBeTruthy();
    act(() => useAppStore.getState().resetMessageFilter());
  });
});

describe("prompt jumps", () => {
  it("moves from the target to the next prompt, but not while typing", () => {
    const navigate = vi.spyOn(useAppStore.getState(), "navigateToMessage");
    useAppStore.setState({ targetMessageUuid: "m1", navigateToMessage: navigate });
    renderViewer();
    const input = screen.getByRole("textbox", { name: "Search conversations..." });
    input.focus();
    fireEvent.keyDown(input, { key: "ArrowDown", altKey: true });
    expect(navigate).not.toHaveBeenCalled();
    input.blur();
    fireEvent.keyDown(window, { key: "ArrowDown", altKey: true });
    expect(navigate).toHaveBeenCalledWith("m2", { historyMode: "replace" });
    fireEvent.keyDown(window, { key: "ArrowUp", altKey: true });
    expect(navigate).toHaveBeenLastCalledWith("m0", { historyMode: "replace" });
  });
});
