import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "./index";
import { setClient } from "./client";
import { deferred, mockClient, silentNotifier } from "../test/mockClient";
import { editRow, projectRow } from "../test/rows";
import { readRecentEditsPrefs, recentEditsDockKey, type RecentEditsDockRequest } from "./slices/recentEdits";
import type { RecentEditsPage } from "../api/recentEdits";

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  setClient(null);
  vi.restoreAllMocks();
});

const edit = editRow;

/** A project of `total` edited files, paged as the back end pages them. */
function pagedEdits(total: number) {
  return (args: Record<string, unknown> | undefined): RecentEditsPage => {
    const offset = Number(args!.offset);
    const limit = Number(args!.limit);
    const files = Array.from({ length: Math.max(0, Math.min(limit, total - offset)) }, (_, i) => edit(`/w/p/f${offset + i}.ts`));
    return { files, total_edits_count: total * 2, unique_files_count: total, project_cwd: "/w/p", offset, limit, has_more: offset + files.length < total };
  };
}

function setup(handlers: Parameters<typeof mockClient>[0]) {
  const c = mockClient(handlers);
  setClient(c);
  const notify = silentNotifier();
  const store = createAppStore(notify);
  store.setState({ selectedProject: projectRow("p") });
  return { c, store, notify };
}

describe("dock request key", () => {
  const base = { projectPath: "/q/projects/p", grouping: "file" as const, sessionFilePath: "/q/projects/p/s.jsonl" };
  it.each([
    ["session scope keeps the session file", { ...base, scope: "session" }, '["/q/projects/p","session","file","/q/projects/p/s.jsonl"]'],
    ["session scope without a session file", { ...base, scope: "session", sessionFilePath: null }, '["/q/projects/p","session","file",""]'],
    ["project scope drops the session file", { ...base, scope: "project", grouping: "edit" }, '["/q/projects/p","project","edit",""]'],
  ] as const)("%s", (_, request, key) => expect(recentEditsDockKey(request as RecentEditsDockRequest)).toBe(key));
});

describe("page list of the recent-edits view", () => {
  it("loads the first page once per project, and again after live refresh marked it out of date", async () => {
    const { c, store } = setup({
      get_recent_edits: pagedEdits(30),
      load_provider_sessions_page: { sessions: [], total: 0, offset: 0, limit: 250, nextOffset: 0, hasMore: false },
    });
    await store.getState().switchToRecentEdits();
    await store.getState().switchToRecentEdits();
    expect(c.callsOf("get_recent_edits")).toEqual([{ projectPath: "/q/projects/p", offset: 0, limit: 20 }]);
    const a = store.getState().analytics;
    expect(a.currentView).toBe("recentEdits");
    expect(a.recentEdits?.requestedProjectPath).toBe("/q/projects/p");
    expect(a.recentEditsPagination).toMatchObject({ uniqueFilesCount: 30, totalEditsCount: 60, hasMore: true, isLoadingMore: false });

    store.getState().invalidateRecentEdits("/q/projects/other");
    expect(store.getState().analytics.recentEdits?.requestedProjectPath).toBe("/q/projects/p");
    const generation = store.getState().analytics.recentEditsGeneration;
    await store.getState().triggerProjectRefresh("/q/projects/p");
    expect(store.getState().analytics.recentEdits?.requestedProjectPath).toBeUndefined();
    expect(store.getState().analytics.recentEditsGeneration).toBe(generation + 1);
    await store.getState().switchToRecentEdits();
    expect(c.callsOf("get_recent_edits")).toHaveLength(2);
  });

  it("asks the next page at the number of files held and appends it", async () => {
    const { c, store } = setup({ get_recent_edits: pagedEdits(30) });
    await store.getState().switchToRecentEdits();
    await store.getState().loadMoreRecentEdits("/q/projects/p");
    expect(c.callsOf("get_recent_edits").at(-1)).toEqual({ projectPath: "/q/projects/p", offset: 20, limit: 20 });
    const a = store.getState().analytics;
    expect(a.recentEdits?.files.map((f) => f.file_path).at(-1)).toBe("/w/p/f29.ts");
    expect(a.recentEdits?.files).toHaveLength(30);
    expect(a.recentEditsPagination.hasMore).toBe(false);
    // Nothing more to load: no further call.
    await store.getState().loadMoreRecentEdits("/q/projects/p");
    expect(c.callsOf("get_recent_edits")).toHaveLength(2);
  });

  it("drops a later page that arrives after the project changed, clearing only the loading flag", async () => {
    const later = deferred<RecentEditsPage>();
    const first = pagedEdits(30);
    const { store, notify } = setup({ get_recent_edits: (args) => (Number(args!.offset) === 0 ? first(args) : later.promise) });
    await store.getState().switchToRecentEdits();
    const pending = store.getState().loadMoreRecentEdits("/q/projects/p");
    expect(store.getState().analytics.recentEditsPagination.isLoadingMore).toBe(true);
    store.setState({ selectedProject: projectRow("other") });
    const before = store.getState().analytics;
    later.resolve(pagedEdits(30)({ offset: 20, limit: 20 }));
    await pending;
    const after = store.getState().analytics;
    expect(after.recentEdits?.files).toHaveLength(20);
    expect(after.recentEditsGeneration).toBe(before.recentEditsGeneration);
    expect(after.recentEditsPagination).toEqual({ ...before.recentEditsPagination, isLoadingMore: false });
    expect(after.recentEditsError).toBeNull();
    expect(notify.error).not.toHaveBeenCalled();
  });

  it("reports a failed later page as a notice and the view's error", async () => {
    const first = pagedEdits(30);
    const { store, notify } = setup({
      get_recent_edits: (args) => {
        if (Number(args!.offset) === 0) return first(args);
        throw new Error("disk gone");
      },
    });
    await store.getState().switchToRecentEdits();
    await store.getState().loadMoreRecentEdits("/q/projects/p");
    expect(notify.error).toHaveBeenCalledWith("recentEdits.loadMoreError", { error: "disk gone" });
    expect(store.getState().analytics.recentEditsError).toBe("disk gone");
    expect(store.getState().analytics.recentEditsPagination.isLoadingMore).toBe(false);
  });
});

describe("a project whose provider records no edits", () => {
  it("opens the view and the dock without asking the back end", async () => {
    const { c, store } = setup({ get_recent_edits: pagedEdits(3) });
    store.setState({ selectedProject: projectRow("crush", { path: "crush:///w/app/.crush/crush.db", provider: "crush" }) });
    await store.getState().switchToRecentEdits();
    await store.getState().loadRecentEditsDock({ projectPath: "crush:///w/app/.crush/crush.db", scope: "project", grouping: "file" });
    expect(store.getState().analytics).toMatchObject({ currentView: "recentEdits", recentEdits: null, recentEditsError: null, isLoadingRecentEdits: false });
    expect(store.getState().recentEditsDockError).toBeNull();
    expect(c.callsOf("get_recent_edits")).toEqual([]);
    // A project of the primary provider, which names none, still asks.
    store.setState({ selectedProject: projectRow("q", { path: "/q/projects/q", provider: undefined }) });
    await store.getState().switchToRecentEdits();
    expect(c.callsOf("get_recent_edits")).toHaveLength(1);
  });
});

describe("dock list", () => {
  const session: RecentEditsDockRequest = { projectPath: "/q/projects/p", scope: "session", grouping: "edit", sessionFilePath: "/q/projects/p/s.jsonl" };
  const project: RecentEditsDockRequest = { ...session, scope: "project", grouping: "file" };

  it("sends the session file only in the session scope and keeps a loaded list", async () => {
    const { c, store } = setup({ get_recent_edits: pagedEdits(3) });
    await store.getState().loadRecentEditsDock(session);
    await store.getState().loadRecentEditsDock(project);
    await store.getState().loadRecentEditsDock(project);
    expect(c.callsOf("get_recent_edits")).toEqual([
      { projectPath: "/q/projects/p", offset: 0, limit: 20, sessionFilePath: "/q/projects/p/s.jsonl", grouping: "edit" },
      { projectPath: "/q/projects/p", offset: 0, limit: 20, grouping: "file" },
    ]);
    expect(store.getState().recentEditsDock?.requestKey).toBe(recentEditsDockKey(project));
    expect(store.getState().recentEditsDockRequestedKey).toBe(recentEditsDockKey(project));
  });

  it("keeps only the answer of the latest request", async () => {
    const slow = deferred<RecentEditsPage>();
    const { store } = setup({ get_recent_edits: (args) => (args!.sessionFilePath ? slow.promise : pagedEdits(2)(args)) });
    const first = store.getState().loadRecentEditsDock(session);
    await store.getState().loadRecentEditsDock(project);
    slow.resolve(pagedEdits(5)({ offset: 0, limit: 20 }));
    await first;
    expect(store.getState().recentEditsDock?.files).toHaveLength(2);
    expect(store.getState().isLoadingRecentEditsDock).toBe(false);
  });

  it("marks a restored file as present on disk, and a project change clears the list", async () => {
    const { store } = setup({
      get_recent_edits: { files: [edit("/w/p/a.md", { exists_on_disk: false }), edit("/w/p/b.ts")], total_edits_count: 2, unique_files_count: 2, offset: 0, limit: 20, has_more: false },
    });
    await store.getState().loadRecentEditsDock(project);
    store.getState().markRecentEditsDockFileRestored("/w/p/a.md");
    expect(store.getState().recentEditsDock?.files.map((f) => f.exists_on_disk)).toEqual([true, true]);
    store.getState().clearProjectSelection();
    expect(store.getState().recentEditsDock).toBeNull();
    expect(store.getState().recentEditsDockRequestedKey).toBeNull();
  });
});

describe("stored panel choices", () => {
  it("default as the panel expects and ignore values outside their choices", () => {
    expect(readRecentEditsPrefs()).toEqual({
      recentEditsMode: "page",
      recentEditsDensityPage: "standard",
      recentEditsDensityDock: "compact",
      recentEditsScope: "session",
      recentEditsGroupingProject: "file",
      recentEditsGroupingSession: "edit",
      recentEditsMissingOnly: false,
      isRecentEditsDockOpen: false,
    });
    localStorage.setItem("recent-edits-scope", "workspace");
    localStorage.setItem("recent-edits-dock-open", "yes");
    expect(readRecentEditsPrefs()).toMatchObject({ recentEditsScope: "session", isRecentEditsDockOpen: false });
  });

  it("are written by their setters and read back by a new store", () => {
    const { store } = setup({});
    const s = store.getState();
    s.setRecentEditsMode("docked");
    s.setRecentEditsDensity("docked", "standard");
    s.setRecentEditsGrouping("project", "edit");
    s.setRecentEditsScope("project");
    s.toggleRecentEditsDock();
    s.setRecentEditsMissingOnly(true);
    expect(createAppStore(silentNotifier()).getState()).toMatchObject({
      recentEditsMode: "docked",
      recentEditsDensityDock: "standard",
      recentEditsDensityPage: "standard",
      recentEditsGroupingProject: "edit",
      recentEditsScope: "project",
      isRecentEditsDockOpen: true,
      recentEditsMissingOnly: true,
    });
  });
});
