import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import i18n from "i18next";
import { initI18n } from "../../i18n";
import * as clipboard from "../../lib/clipboard";
import { useAppStore } from "../../store";
import type { QuorelProject } from "../../api/types";
import { projectRow } from "../../test/rows";
import { ProjectExplorer } from "./ProjectExplorer";

initI18n();
const initial = useAppStore.getState();

afterEach(() => {
  cleanup();
  useAppStore.setState(initial, true);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

beforeEach(() => {
  // The explorer's effects scroll the selected row into view; jsdom has no layout.
  Element.prototype.scrollIntoView = () => {};
});

const quorelApp = projectRow("-w-app", { actual_path: "/w/app", session_count: 2 });
const codexApp = projectRow("app", { provider: "codex", path: "codex:///w/app", actual_path: "/w/app", session_count: 5 });
const beta = projectRow("-w-beta", { actual_path: "/w/beta" });
const zeta = projectRow("-w-zeta", { actual_path: "/w/zeta" });

function renderExplorer(projects: QuorelProject[]) {
  useAppStore.setState({ projects, activeProviders: ["quorel", "codex"] });
  const onProjectSelect = vi.fn();
  render(<ProjectExplorer onProjectSelect={onProjectSelect} onSessionSelect={vi.fn()} />);
  return { onProjectSelect };
}

const treeItems = () => screen.getAllByRole("treeitem");

describe("project explorer", () => {
  it("shows one row for two providers at a location, and its sibling badge selects the other provider", () => {
    const { onProjectSelect } = renderExplorer([quorelApp, codexApp, beta]);
    const rows = screen.getAllByTestId("project-row");
    expect(rows.map((r) => r.dataset.label)).toEqual(["app", "beta"]);
    fireEvent.click(within(rows[0]!).getByTitle("Open Codex CLI sessions (5)"));
    expect(onProjectSelect).toHaveBeenCalledWith(codexApp);
  });

  it("moves focus with arrows, Home, End and typed letters, and forgets the letters after 500 ms", () => {
    vi.useFakeTimers();
    renderExplorer([quorelApp, beta, zeta]);
    const tree = screen.getByRole("tree");
    const [first, second, third] = treeItems();
    act(() => first!.focus());
    expect(first!.tabIndex).toBe(0);
    fireEvent.keyDown(tree, { key: "ArrowDown" });
    expect(document.activeElement).toBe(second);
    fireEvent.keyDown(tree, { key: "End" });
    expect(document.activeElement).toBe(third);
    fireEvent.keyDown(tree, { key: "ArrowDown" });
    expect(document.activeElement).toBe(third);
    fireEvent.keyDown(tree, { key: "Home" });
    fireEvent.keyDown(tree, { key: "b" });
    expect(document.activeElement).toBe(second);
    fireEvent.keyDown(tree, { key: "e" });
    expect(document.activeElement).toBe(second);
    act(() => void vi.advanceTimersByTime(600));
    fireEvent.keyDown(tree, { key: "z" });
    expect(document.activeElement).toBe(third);
  });

  it("opens a closed group with its chevron and expands sibling groups with the star key", () => {
    const temp = projectRow("-tmp-t", { actual_path: "/tmp/t" });
    const gone = projectRow("-gone", { actual_path: "/w/gone", path_status: "unavailable" });
    renderExplorer([beta, temp, gone]);
    const groups = () => treeItems().filter((el) => el.hasAttribute("data-tree-expandable"));
    expect(groups().map((g) => g.getAttribute("aria-expanded"))).toEqual(["false", "false"]);
    act(() => groups()[0]!.focus());
    fireEvent.keyDown(screen.getByRole("tree"), { key: "*" });
    // The focused group stays as it is; its sibling opens.
    expect(groups().map((g) => g.getAttribute("aria-expanded"))).toEqual(["false", "true"]);
    expect(screen.getByText("Expanded 1 sibling group")).toBeTruthy();
  });

  it("copies the trimmed path from the context menu and says when there is none", async () => {
    const copy = vi.spyOn(clipboard, "copyText").mockResolvedValue();
    const error = vi.spyOn(toast, "error");
    renderExplorer([projectRow("-w-sp", { actual_path: " /w/sp " }), projectRow("empty", { actual_path: "" })]);
    const [withPath, without] = screen.getAllByTestId("project-row");
    fireEvent.contextMenu(withPath!, { clientX: 10, clientY: 10 });
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Copy path" })));
    expect(copy).toHaveBeenCalledWith("/w/sp");
    fireEvent.contextMenu(without!, { clientX: 10, clientY: 10 });
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Copy path" })));
    expect(copy).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith("Failed to copy to clipboard");
  });

  it("re-words the announcement of the selected project after a language switch", async () => {
    renderExplorer([quorelApp, beta]);
    act(() => useAppStore.setState({ selectedProject: beta }));
    const region = () => screen.getAllByRole("status").find((el) => el.getAttribute("aria-live") === "polite")!;
    expect(region().textContent).toBe("Selected: beta");
    await act(() => i18n.changeLanguage("ko"));
    try {
      expect(region().textContent).toBe("선택됨: beta");
    } finally {
      await act(() => i18n.changeLanguage("en"));
    }
  });

  it("says when no project passes the text filter", () => {
    renderExplorer([beta]);
    fireEvent.change(screen.getByPlaceholderText("Search projects..."), { target: { value: "nothing-like-it" } });
    expect(screen.getByTestId("explorer-empty").textContent).toBe("Project not found");
  });
});
