import { act, cleanup, fireEvent, render, screen, waitFor as waitForOnce, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PlatformProvider } from "../../app/platform";
import { ThemeProvider } from "../../app/theme";
import { initI18n } from "../../i18n";
import { useAppStore } from "../../store";
import { setClient } from "../../store/client";
import type { QuorelSession } from "../../api/types";
import { mockClient } from "../../test/mockClient";
import { projectRow, sessionRow } from "../../test/rows";
import { AppShell } from "./AppShell";
import { findOwningProject } from "./navigation";

initI18n();
const initial = useAppStore.getState();

class NoEvents {
  addEventListener() {}
  close() {}
}

beforeEach(() => {
  vi.stubGlobal("EventSource", NoEvents);
  // jsdom lays nothing out; the message viewer only needs the observer to exist.
  vi.stubGlobal("ResizeObserver", class { observe() {} unobserve() {} disconnect() {} });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  setClient(null);
  useAppStore.setState(initial, true);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function renderShell() {
  return render(
    <PlatformProvider>
      <ThemeProvider>
        <AppShell systemInfo={{ app_version: "1.2.3", os_type: "Linux", os_version: "12", arch: "x86_64" }} />
      </ThemeProvider>
    </PlatformProvider>,
  );
}

const pageOf = (rows: QuorelSession[]) => ({ sessions: rows, total: rows.length, offset: 0, limit: 250, nextOffset: rows.length, hasMore: false });

/** A log of `n` messages answered in pages counted from the newest end. */
const log = (n: number) => (a: Record<string, unknown> | undefined) => {
  const offset = a!.offset as number;
  const limit = a!.limit as number;
  const end = n - offset;
  const start = Math.max(0, end - limit);
  const next = Math.min(n, offset + limit);
  const messages = Array.from({ length: end - start }, (_, i) => ({ uuid: `m${start + i}`, type: "user", role: "user", content: `line ${start + i}` }));
  return { messages, total_count: n, has_more: next < n, next_offset: next };
};

// Whole-shell renders are slow in jsdom when the machine is busy.
const SLOW = 30_000;
const waitFor = (check: () => void) => waitForOnce(check, { timeout: 10_000 });

describe("shell", () => {
  it("shows project names as text, and replaces the page for errors other than a missing folder", () => {
    useAppStore.setState({ projects: [projectRow('<img src=x onerror="alert(1)">', { actual_path: "/w/<img>" })] });
    renderShell();
    expect(screen.getByText("<img>")).toBeTruthy();
    expect(document.querySelector("img")).toBeNull();
    cleanup();

    for (const [error, testId] of [
      [{ type: "QUOREL_FOLDER_NOT_FOUND" as const, message: "none" }, "folder-selector"],
      [{ type: "PERMISSION_DENIED" as const, message: "cannot read /h/.quorel" }, "app-error"],
    ] as const) {
      useAppStore.setState({ error });
      renderShell();
      expect(screen.getByTestId(testId)).toBeTruthy();
      cleanup();
    }
  });

  it("picks a project, lists its sessions newest first, opens one and deselects the project on a second click", async () => {
    const older = sessionRow("older", { summary: "Older talk", last_modified: "2024-01-01T00:00:00Z" });
    const newer = sessionRow("newer", { summary: "Newer talk", last_modified: "2024-03-01T00:00:00Z" });
    const c = mockClient({
      load_provider_sessions_page: pageOf([older, newer]),
      load_provider_messages_paginated: log(3),
      get_session_subagents: [],
    });
    setClient(c);
    const p = projectRow("p", { path: "/q/projects/p", actual_path: "/w/p", session_count: 2 });
    useAppStore.setState({ projects: [p] });
    renderShell();

    fireEvent.click(screen.getByTestId("project-row"));
    await waitFor(() => expect(screen.getAllByTestId("session-name").map((e) => e.textContent)).toEqual(["Newer talk", "Older talk"]));
    expect(c.callsOf("load_provider_sessions_page")[0]).toMatchObject({ provider: "quorel", projectPath: "/q/projects/p", offset: 0, limit: 250 });

    fireEvent.click(screen.getAllByTestId("session-row")[0]!);
    await waitFor(() => expect(screen.getByTestId("message-list-header").textContent).toBe("All messages loaded (3 messages)"));
    expect(screen.getByTestId("header-subtitle").textContent).toBe("Session: Newer talk");
    expect(screen.getByTestId("footer-messages").textContent).toBe("3 messages");

    fireEvent.click(screen.getByTestId("project-row"));
    await waitFor(() => expect(screen.getByTestId("header-subtitle").textContent).toBe("Explore and analyze your Quorel Code conversation history"));
    expect(useAppStore.getState().selectedProject).toBeNull();
  }, SLOW);

  it.each([
    ["crush", "Recent Edits (not recorded by Crush)", true],
    ["codex", "Recent Edits", false],
    [undefined, "Recent Edits", false],
  ])("offers the recent edits of a %s project only when its provider records them", (provider, label, disabled) => {
    setClient(mockClient({ load_provider_sessions_page: pageOf([]) }));
    useAppStore.setState({ selectedProject: projectRow("p", { provider }) });
    renderShell();
    const button = screen.getByRole("button", { name: label }) as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
  });

  it("a session that cannot be read shows why in its pane, with the explorer still there, and Retry reads it again", async () => {
    let fail = true;
    const c = mockClient({
      load_provider_sessions_page: pageOf([sessionRow("gone", { summary: "Gone task" })]),
      load_provider_messages_paginated: (a) => {
        if (fail) throw new Error("UI messages file not found for task t3");
        return log(2)(a);
      },
      get_session_subagents: [],
    });
    setClient(c);
    useAppStore.setState({ projects: [projectRow("p", { path: "/q/projects/p", actual_path: "/w/p", session_count: 1 })] });
    renderShell();
    fireEvent.click(screen.getByTestId("project-row"));
    fireEvent.click(await screen.findByTestId("session-row", undefined, { timeout: 10_000 }));
    const pane = await screen.findByTestId("messages-error", undefined, { timeout: 10_000 });
    expect(pane.textContent).toContain("UI messages file not found for task t3");
    expect(screen.queryByTestId("app-error")).toBeNull();
    expect(screen.getByTestId("project-row")).toBeTruthy();
    fail = false;
    fireEvent.click(within(pane).getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(screen.getByTestId("message-list-header").textContent).toBe("All messages loaded (2 messages)"));
  }, SLOW);

  it("loading earlier pages of a 450-message session asks offsets 0, 200 and 400 with limit 200, ending with all 450", async () => {
    const c = mockClient({ load_provider_messages_paginated: log(450), get_session_subagents: [] });
    setClient(c);
    renderShell();
    await act(() => useAppStore.getState().selectSession(sessionRow("long")));
    const header = await screen.findByTestId("message-list-header", undefined, { timeout: 10_000 });
    for (let i = 0; i < 2; i++) {
      await act(async () => fireEvent.click(within(header).getByRole("button")));
      await waitFor(() => expect(useAppStore.getState().pagination.isLoadingMore).toBe(false));
    }
    expect(c.callsOf("load_provider_messages_paginated").map((a) => [a!.offset, a!.limit])).toEqual([
      [0, 200],
      [200, 200],
      [400, 200],
    ]);
    expect(screen.getByTestId("message-list-header").textContent).toBe("All messages loaded (450 messages)");
    expect(useAppStore.getState().messages).toHaveLength(450);
  }, SLOW);
});

describe("owning project of a session", () => {
  it("needs the project's path to end at a separator, else falls back to the name", () => {
    const ab = projectRow("ab", { path: "/a/b" });
    const abc = projectRow("abc", { path: "/a/bc" });
    expect(findOwningProject(sessionRow("x", { file_path: "/a/bc/x.jsonl", project_name: "zz" }), [ab, abc])).toBe(abc);
    expect(findOwningProject(sessionRow("y", { file_path: "C:\\a\\b\\y.jsonl", project_name: "ab" }), [abc, ab])).toBe(ab);
    expect(findOwningProject(sessionRow("z", { file_path: "/elsewhere/z.jsonl", project_name: "nope" }), [ab])).toBeNull();
  });

  it("falls back to a project of that name only within the session's own provider", () => {
    const otherApp = projectRow("app", { path: "amazonq:///w/app", provider: "amazonq" });
    const ownApp = projectRow("app", { path: "kiro:///w/app", provider: "kiro" });
    const primaryApp = projectRow("app", { path: "/home/u/.quorel/projects/-w-app" });
    const kiroSession = sessionRow("k", { file_path: "kiro://conv-1", project_name: "app", provider: "kiro" });
    expect(findOwningProject(kiroSession, [otherApp, ownApp])).toBe(ownApp);
    expect(findOwningProject(kiroSession, [otherApp, primaryApp])).toBeNull();
    const primarySession = sessionRow("q", { file_path: "/elsewhere/q.jsonl", project_name: "app", provider: "quorel" });
    expect(findOwningProject(primarySession, [otherApp, primaryApp])).toBe(primaryApp);
  });
});
