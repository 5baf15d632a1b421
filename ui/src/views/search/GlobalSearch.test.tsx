import { act, cleanup, fireEvent, render, screen, waitFor as waitForOnce } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { toastNotifier } from "../../app/Notices";
import { initI18n } from "../../i18n";
import { useAppStore, type AppState } from "../../store";
import { setClient } from "../../store/client";
import type { QuorelMessage } from "../../api/types";
import { mockClient, type Handler } from "../../test/mockClient";
import { projectRow, sessionRow } from "../../test/rows";
import { GlobalSearch } from "./GlobalSearch";
import { clearSearchTitleCache } from "./useGlobalSearch";

initI18n();
const initial = useAppStore.getState();

// Debounced searches and dialog renders are slow in jsdom when the machine is busy.
const SLOW = 30_000;
const waitFor = (check: () => void) => waitForOnce(check, { timeout: 10_000 });

const alpha = projectRow("alpha");
const beta = projectRow("beta");
const hit = (uuid: string, sessionId: string, projectName: string, text: string): QuorelMessage => ({
  uuid,
  sessionId,
  projectName,
  type: "user",
  timestamp: "2024-06-01T10:00:00Z",
  content: text,
});

let onClose: Mock<() => void>;
let actions: { selectProject: Mock<AppState["selectProject"]>; selectSession: Mock<AppState["selectSession"]>; navigateToMessage: Mock<AppState["navigateToMessage"]> };

function setup(handlers: Record<string, Handler | object>) {
  const c = mockClient({ load_project_sessions: [], ...handlers });
  setClient(c);
  actions = {
    selectProject: vi.fn<AppState["selectProject"]>(async () => {}),
    selectSession: vi.fn<AppState["selectSession"]>(async (row) => useAppStore.setState({ selectedSession: row })),
    navigateToMessage: vi.fn<AppState["navigateToMessage"]>(),
  };
  useAppStore.setState({ quorelPath: "/h/.quorel", projects: [alpha, beta], ...actions });
  onClose = vi.fn<() => void>();
  render(<GlobalSearch open onClose={onClose} />);
  return c;
}

const input = () => screen.getByTestId("global-search-input");
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
const key = (k: string) => fireEvent.keyDown(input(), { key: k });
const selected = () => screen.getAllByTestId("global-search-hit").findIndex((el) => el.getAttribute("aria-selected") === "true");

beforeEach(() => {
  clearSearchTitleCache();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  setClient(null);
  useAppStore.setState(initial, true);
  vi.restoreAllMocks();
});

describe("global search", { timeout: SLOW }, () => {
  it("shows the tips, asks for two characters without searching, then lists the grouped hits with the query marked literally", async () => {
    const c = setup({
      search_messages: [hit("m1", "s-a", "alpha", "x a+b y"), hit("m2", "s-b", "beta", "the A+B case"), hit("m3", "s-a2", "alpha", "more a+b")],
      load_project_sessions: (a: Record<string, unknown> | undefined) =>
        a!.projectPath === alpha.path ? [sessionRow("s-a", { summary: "Alpha work" })] : [],
    });
    expect(screen.getByTestId("global-search-tips").textContent).toContain("Use ↑↓ to navigate results, Enter to select");
    expect(document.activeElement).toBe(input());

    type("a");
    expect(screen.getByText("Type at least 2 characters to search")).toBeTruthy();
    await new Promise((r) => setTimeout(r, 400));
    expect(c.callsOf("search_messages")).toEqual([]);

    type("a+b");
    await waitFor(() => expect(screen.getAllByTestId("global-search-hit")).toHaveLength(3));
    expect(c.callsOf("search_messages")).toEqual([{ quorelPath: "/h/.quorel", query: "a+b", filters: {}, limit: 250 }]);
    // Grouped by project: both alpha hits first, in keyboard order too.
    const rows = screen.getAllByTestId("global-search-hit");
    expect(rows.map((r) => r.querySelector("[data-testid=global-search-preview]")!.textContent)).toEqual(["x a+b y", "more a+b", "the A+B case"]);
    expect([...document.querySelectorAll("mark")].map((m) => m.textContent)).toEqual(["a+b", "a+b", "A+B"]);
    expect(screen.getByRole("group", { name: "alpha (Quorel Code)" })).toBeTruthy();
    // The loaded title names the session; a session without one falls back to its id.
    await waitFor(() => expect(rows[0]!.textContent).toContain("Alpha work"));
    expect(rows[1]!.textContent).toContain("Conversation s-a2");
    expect(screen.getByTestId("global-search-count").textContent).toBe("3 results");
    expect(selected()).toBe(0);
  });

  it("wraps the selection with the arrow keys and opens the chosen hit in the loaded project's list", async () => {
    setup({ search_messages: [hit("m1", "s-a", "alpha", "one a+b"), hit("m2", "s-b", "alpha", "two a+b")] });
    const row = sessionRow("s-b");
    useAppStore.setState({ selectedProject: alpha, sessions: [sessionRow("s-a"), row] });
    type("a+b");
    await waitFor(() => expect(screen.getAllByTestId("global-search-hit")).toHaveLength(2));
    key("ArrowUp");
    expect(selected()).toBe(1);
    key("ArrowDown");
    expect(selected()).toBe(0);
    key("ArrowDown");
    expect(selected()).toBe(1);
    key("Enter");
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(actions.selectProject).not.toHaveBeenCalled();
    expect(actions.selectSession).toHaveBeenCalledWith(row);
    expect(actions.navigateToMessage).toHaveBeenCalledWith("m2", { historyMode: "replace" });
    expect(useAppStore.getState().analytics.currentView).toBe("messages");
  });

  it("leaves the address alone when the session was left while it loaded", async () => {
    setup({ search_messages: [hit("m1", "s-a", "alpha", "one a+b"), hit("m2", "s-b", "alpha", "two a+b")] });
    const row = sessionRow("s-b");
    useAppStore.setState({ selectedProject: alpha, sessions: [sessionRow("s-a"), row] });
    // The browser went back to another session before this one finished loading.
    actions.selectSession.mockImplementation(async () => useAppStore.setState({ selectedSession: sessionRow("s-a") }));
    type("a+b");
    await waitFor(() => expect(screen.getAllByTestId("global-search-hit")).toHaveLength(2));
    fireEvent.click(screen.getAllByTestId("global-search-hit")[1]!);
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(actions.selectSession).toHaveBeenCalledWith(row);
    expect(actions.navigateToMessage).not.toHaveBeenCalled();
  });

  it("finds the session in another project, or says it is not there", async () => {
    const found = sessionRow("s-b", { summary: "B" });
    setup({
      search_messages: [hit("m1", "s-b", "beta", "in beta a+b"), hit("m2", "gone", "beta", "lost a+b")],
      load_project_sessions: (a: Record<string, unknown> | undefined) => (a!.projectPath === beta.path ? [found] : []),
    });
    const error = vi.spyOn(toastNotifier, "error");
    type("a+b");
    await waitFor(() => expect(screen.getAllByTestId("global-search-hit")).toHaveLength(2));
    fireEvent.click(screen.getAllByTestId("global-search-hit")[0]!);
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(actions.selectProject).toHaveBeenCalledWith(beta);
    expect(actions.selectSession).toHaveBeenCalledWith(found);
    expect(error).not.toHaveBeenCalled();

    fireEvent.click(screen.getAllByTestId("global-search-hit")[1]!);
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(2));
    expect(error).toHaveBeenCalledWith("search.sessionNotFound");
    expect(actions.selectSession).toHaveBeenCalledTimes(1);
  });

  it("searches again at once when a filter changes, with the chosen project's folder name", async () => {
    const c = setup({ search_messages: [] });
    type("needle");
    await waitFor(() => expect(screen.getByText("No results found")).toBeTruthy());
    fireEvent.change(screen.getByLabelText("Project"), { target: { value: beta.path } });
    fireEvent.change(screen.getByLabelText("Type"), { target: { value: "assistant" } });
    await waitFor(() => expect(c.callsOf("search_messages")).toHaveLength(3));
    expect(c.callsOf("search_messages").map((a) => a!.filters)).toEqual([{}, { projects: ["beta"] }, { projects: ["beta"], messageType: "assistant" }]);
  });

  it.each([
    ["a failed search empties the list and says so", () => Promise.reject(new Error("boom")), "No results found", "search.global.failed"],
    ["a full answer asks for a narrower query", () => Array.from({ length: 250 }, (_, i) => hit(`m${i}`, "s", "alpha", "needle")), "Showing first 250 results — narrow the query to see more", null],
  ] as const)("%s", async (_, answer, text, toast) => {
    setup({ search_messages: answer });
    const error = vi.spyOn(toastNotifier, "error");
    type("needle");
    await waitFor(() => expect(screen.getByText(text)).toBeTruthy());
    if (toast) expect(error).toHaveBeenCalledWith(toast);
    else expect(error).not.toHaveBeenCalled();
  });

  it("shows four placeholder rows while the first search runs", async () => {
    let release!: () => void;
    const c = setup({ search_messages: () => new Promise((r) => (release = () => r([]))) });
    type("needle");
    await waitFor(() => expect(c.callsOf("search_messages")).toHaveLength(1));
    expect(screen.getByTestId("global-search-loading").children).toHaveLength(4);
    await act(async () => release());
    await waitFor(() => expect(screen.getByText("No results found")).toBeTruthy());
  });
});
