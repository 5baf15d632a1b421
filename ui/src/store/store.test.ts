import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "./index";
import { setClient } from "./client";
import { deferred, mockClient, silentNotifier } from "../test/mockClient";
import { sessionRow as session } from "../test/rows";
import type { QuorelProject, UserMetadata } from "../api/types";
import { initI18n } from "../i18n";

initI18n();

const project = (name: string, last_modified: string, extra: Partial<QuorelProject> = {}): QuorelProject => ({
  name,
  path: `/q/projects/${name}`,
  actual_path: `/w/${name}`,
  session_count: 1,
  last_modified,
  ...extra,
});


const meta = (settings: UserMetadata["settings"] = {}): UserMetadata => ({ version: 1, sessions: {}, projects: {}, settings });

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  setClient(null);
  vi.restoreAllMocks();
});

describe("initializeApp", () => {
  it("uses a saved folder that still validates and scans it", async () => {
    const c = mockClient({
      load_user_metadata: meta(),
      validate_quorel_folder: true,
      scan_projects: [project("a", "2024-01-01T00:00:00Z")],
    });
    c.prefs.quorelPath = "/saved/.quorel";
    setClient(c);
    const store = createAppStore(silentNotifier());
    await store.getState().initializeApp();
    expect(store.getState()).toMatchObject({ quorelPath: "/saved/.quorel", error: null, isLoading: false });
    expect(c.callsOf("scan_projects")).toEqual([{ quorelPath: "/saved/.quorel" }]);
    expect(c.callsOf("get_quorel_folder_path")).toEqual([]);
    expect(store.getState().projects.map((p) => p.name)).toEqual(["a"]);
  });

  it("falls back to the default folder when the saved one no longer validates", async () => {
    const c = mockClient({
      load_user_metadata: meta(),
      validate_quorel_folder: false,
      get_quorel_folder_path: "/home/u/.quorel",
      scan_projects: [],
    });
    c.prefs.quorelPath = "/gone";
    setClient(c);
    const store = createAppStore(silentNotifier());
    await store.getState().initializeApp();
    expect(store.getState().quorelPath).toBe("/home/u/.quorel");
    expect(c.callsOf("scan_projects")).toEqual([{ quorelPath: "/home/u/.quorel" }]);
  });

  it.each([
    ["no other source", meta(), { type: "QUOREL_FOLDER_NOT_FOUND", message: "no folder at /h/.quorel" }, 0],
    ["WSL enabled", meta({ wsl: { enabled: true } }), null, 1],
    ["a custom folder", meta({ customQuorelPaths: [{ path: "/x" }] }), null, 1],
  ])("without the primary folder and %s", async (_name, metadata, error, scans) => {
    const c = mockClient({
      load_user_metadata: metadata,
      get_quorel_folder_path: () => {
        throw new Error("QUOREL_FOLDER_NOT_FOUND: no folder at /h/.quorel");
      },
      scan_all_projects: [],
    });
    setClient(c);
    const store = createAppStore(silentNotifier());
    await store.getState().initializeApp();
    expect(store.getState().error).toEqual(error);
    expect(c.callsOf("scan_all_projects")).toHaveLength(scans);
  });

  it.each([
    ["PERMISSION_DENIED: cannot read /h/.quorel", { type: "PERMISSION_DENIED", message: "cannot read /h/.quorel" }],
    ["PERMISSION_DENIED:", { type: "PERMISSION_DENIED", message: "PERMISSION_DENIED:" }],
    ["HOME_DIRECTORY_NOT_FOUND: none", { type: "UNKNOWN", message: "HOME_DIRECTORY_NOT_FOUND: none" }],
  ])("classifies %s", async (text, error) => {
    setClient(
      mockClient({
        load_user_metadata: meta({ wsl: { enabled: true } }),
        get_quorel_folder_path: () => {
          throw new Error(text);
        },
      }),
    );
    const store = createAppStore(silentNotifier());
    await store.getState().initializeApp();
    expect(store.getState().error).toEqual(error);
  });

  it("reports a missing command client", async () => {
    const store = createAppStore(silentNotifier());
    await store.getState().initializeApp();
    expect(store.getState().error?.type).toBe("DESKTOP_BRIDGE_NOT_AVAILABLE");
    expect(store.getState().isLoading).toBe(false);
  });

  it("makes the discovered providers the active list, in catalogue order", async () => {
    setClient(
      mockClient({
        load_user_metadata: meta({ discoveredProviderIds: ["zed", "codex", "bogus"] }),
        get_quorel_folder_path: "/q",
        scan_projects: [],
        scan_all_projects: [],
      }),
    );
    const store = createAppStore(silentNotifier());
    await store.getState().initializeApp();
    expect(store.getState().activeProviders).toEqual(["codex", "zed"]);
  });
});

describe("scanProjects", () => {
  it("orders rows newest first with undated rows last, and tags rows with the scanned provider", async () => {
    const c = mockClient({
      scan_projects: [project("old", "2023-01-01T00:00:00Z"), project("weird", "zzz"), project("new", "2024-06-01T00:00:00Z"), project("weird2", "aaa")],
      scan_all_projects: (a) => ((a!.activeProviders as string[])[0] === "codex" ? [project("cx", "2024-03-01T00:00:00Z")] : []),
    });
    setClient(c);
    const store = createAppStore(silentNotifier());
    store.setState({ quorelPath: "/q", userMetadata: meta({ discoveredProviderIds: ["quorel", "codex"] }) });
    await store.getState().scanProjects();
    const rows = store.getState().projects;
    expect(rows.map((p) => p.name)).toEqual(["new", "cx", "old", "weird", "weird2"]);
    expect(rows.find((p) => p.name === "cx")!.provider).toBe("codex");
    expect(rows.find((p) => p.name === "new")!.provider).toBe("quorel");
  });

  it("never lets the answers of an earlier scan overwrite a later one", async () => {
    const first = deferred<QuorelProject[]>();
    let n = 0;
    setClient(mockClient({ scan_projects: () => (++n === 1 ? first.promise : [project("second", "2024-01-02T00:00:00Z")]) }));
    const store = createAppStore(silentNotifier());
    store.setState({ quorelPath: "/q" });
    const a = store.getState().scanProjects();
    await store.getState().scanProjects();
    first.resolve([project("first", "2024-01-01T00:00:00Z")]);
    await a;
    expect(store.getState().projects.map((p) => p.name)).toEqual(["second"]);
    expect(store.getState().isLoadingProjects).toBe(false);
  });

  it("reports failures only when no provider gave a project", async () => {
    setClient(
      mockClient({
        scan_projects: () => {
          throw new Error("disk");
        },
        scan_all_projects: () => {
          throw new Error("db");
        },
      }),
    );
    const store = createAppStore(silentNotifier());
    store.setState({ quorelPath: "/q", userMetadata: meta({ discoveredProviderIds: ["codex"] }) });
    await store.getState().scanProjects();
    expect(store.getState().error).toEqual({ type: "UNKNOWN", message: expect.stringMatching(/^(codex: db; quorel: disk|quorel: disk; codex: db)$/) });
  });

  it("turns worktree grouping on once when the list has a group", async () => {
    const c = mockClient({
      scan_projects: [
        project("main", "2024-01-01T00:00:00Z", { git_info: { worktree_type: "main" } }),
        project("wt", "2024-01-01T00:00:00Z", { git_info: { worktree_type: "linked", main_project_path: "/w/main" } }),
      ],
      update_user_settings: (a) => meta(a!.settings as UserMetadata["settings"]),
    });
    setClient(c);
    const store = createAppStore(silentNotifier());
    store.setState({ quorelPath: "/q" });
    await store.getState().scanProjects();
    expect(c.callsOf("update_user_settings")).toEqual([{ settings: { worktreeGrouping: true } }]);
    expect(store.getState().getEffectiveGroupingMode()).toBe("worktree");
  });
});

describe("project sessions", () => {
  it("corrects the session count and keeps a selected session that is beyond the first page", async () => {
    const selected = session("far", { summary: "kept summary" });
    const c = mockClient({
      load_provider_sessions_page: { sessions: [session("a"), session("b"), session("a")], total: 300, offset: 0, limit: 250, nextOffset: 250, hasMore: true },
      load_provider_session_by_path: session("far", { summary: "" }),
    });
    setClient(c);
    const store = createAppStore(silentNotifier());
    const p = project("p", "2024-01-01T00:00:00Z", { session_count: 5 });
    store.setState({ projects: [p], selectedSession: selected });
    await store.getState().reloadProjectSessions(p);
    const s = store.getState();
    expect(s.sessions.map((x) => x.session_id)).toEqual(["a", "b", "far"]);
    expect(s.selectedSession!.summary).toBe("kept summary");
    expect(s).toMatchObject({ sessionsTotal: 300, sessionsOffset: 250, hasMoreSessions: true, isLoadingSessions: false });
    expect(s.projects[0]!.session_count).toBe(300);
    expect(c.callsOf("load_provider_sessions_page")[0]).toEqual({ provider: "quorel", projectPath: p.path, excludeSidechain: true, offset: 0, limit: 250 });
  });

  it("drops a page that arrives after another project was selected", async () => {
    const slow = deferred<unknown>();
    setClient(
      mockClient({
        load_provider_sessions_page: (a) =>
          a!.projectPath === "/q/projects/one" ? slow.promise : { sessions: [session("two")], total: 1, offset: 0, limit: 250, nextOffset: 1, hasMore: false },
      }),
    );
    const store = createAppStore(silentNotifier());
    const one = store.getState().selectProject(project("one", "x"));
    await store.getState().selectProject(project("two", "x"));
    slow.resolve({ sessions: [session("one")], total: 1, offset: 0, limit: 250, nextOffset: 1, hasMore: false });
    await one;
    expect(store.getState().sessions.map((s) => s.session_id)).toEqual(["two"]);
    expect(store.getState().selectedProject!.name).toBe("two");
  });

  it("appends further pages without repeats", async () => {
    setClient(
      mockClient({
        load_provider_sessions_page: (a) =>
          a!.offset === 0
            ? { sessions: [session("a"), session("b")], total: 3, offset: 0, limit: 250, nextOffset: 2, hasMore: true }
            : { sessions: [session("b"), session("c")], total: 3, offset: 2, limit: 250, nextOffset: 3, hasMore: false },
      }),
    );
    const store = createAppStore(silentNotifier());
    await store.getState().selectProject(project("p", "x", { session_count: 3 }));
    await store.getState().loadMoreSessions();
    expect(store.getState().sessions.map((s) => s.session_id)).toEqual(["a", "b", "c"]);
    expect(store.getState().hasMoreSessions).toBe(false);
  });

  it("a list that cannot be read is the list's error, not the application's; a list in view stays with a notice", async () => {
    let fail = true;
    const page = { sessions: [session("a")], total: 2, offset: 0, limit: 250, nextOffset: 1, hasMore: true };
    setClient(mockClient({ load_provider_sessions_page: (a) => (fail || a!.offset !== 0 ? Promise.reject(new Error("index gone")) : page) }));
    const notify = silentNotifier();
    const store = createAppStore(notify);
    const p = project("p", "x", { session_count: 2 });
    await store.getState().selectProject(p);
    expect(store.getState()).toMatchObject({ error: null, sessionsError: "index gone", isLoadingSessions: false, sessions: [] });
    expect(notify.error).not.toHaveBeenCalled();

    fail = false;
    await store.getState().reloadProjectSessions(p);
    expect(store.getState()).toMatchObject({ error: null, sessionsError: null });
    expect(store.getState().sessions.map((x) => x.session_id)).toEqual(["a"]);

    await store.getState().loadMoreSessions();
    expect(notify.error).toHaveBeenCalledWith("session.loadMoreFailed", { error: "index gone" });
    fail = true;
    await store.getState().reloadProjectSessions(p);
    expect(notify.error).toHaveBeenCalledWith("session.live.refreshProjectError", { error: "index gone" });
    expect(store.getState()).toMatchObject({ error: null, sessionsError: null });
    expect(store.getState().sessions.map((x) => x.session_id)).toEqual(["a"]);
  });

  it("turning sidechains back on reloads both the list and the open session", async () => {
    const c = mockClient({
      load_provider_sessions_page: { sessions: [session("a")], total: 1, offset: 0, limit: 250, nextOffset: 1, hasMore: false },
    });
    setClient(c);
    const store = createAppStore(silentNotifier());
    const selectSession = vi.fn(async () => {});
    store.setState({ selectedProject: project("p", "x"), selectedSession: session("a"), selectSession });
    await store.getState().setExcludeSidechain(false);
    expect(c.callsOf("load_provider_sessions_page")[0]!.excludeSidechain).toBe(false);
    expect(selectSession).toHaveBeenCalledWith(expect.objectContaining({ session_id: "a" }));
  });
});

describe("user metadata", () => {
  it("keeps both of two quick changes to one session (the second merges onto the first's answer)", async () => {
    let data = meta();
    const c = mockClient({
      update_session_metadata: async (a) => {
        await new Promise((r) => setTimeout(r, 5));
        const { sessionId, update } = a as { sessionId: string; update: Record<string, unknown> };
        data = { ...data, sessions: { ...data.sessions, [sessionId]: update } };
        return data;
      },
    });
    setClient(c);
    const store = createAppStore(silentNotifier());
    await Promise.all([
      store.getState().updateSessionMetadata("s1", { starred: true }),
      store.getState().updateSessionMetadata("s1", { tags: ["x"] }),
    ]);
    expect(store.getState().userMetadata.sessions.s1).toEqual({ starred: true, tags: ["x"] });
    expect(c.callsOf("update_session_metadata")[1]).toEqual({ sessionId: "s1", update: { starred: true, tags: ["x"] } });
  });

  it("keeps going after a failed update and records the error", async () => {
    let n = 0;
    setClient(
      mockClient({
        update_session_metadata: (a) => {
          if (++n === 1) throw new Error("disk full");
          return meta() && { ...meta(), sessions: { s1: (a as { update: object }).update } };
        },
      }),
    );
    const store = createAppStore(silentNotifier());
    await Promise.all([store.getState().updateSessionMetadata("s1", { starred: true }), store.getState().updateSessionMetadata("s1", { notes: "n" })]);
    expect(store.getState().metadataError).toBe("disk full");
    expect(store.getState().userMetadata.sessions.s1).toEqual({ notes: "n" });
  });

  it("adds two hidden patterns in quick succession without losing one", async () => {
    setClient(mockClient({ update_user_settings: (a) => meta(a!.settings as UserMetadata["settings"]) }));
    const store = createAppStore(silentNotifier());
    await Promise.all([store.getState().addHiddenPattern("*/a"), store.getState().addHiddenPattern("*/b"), store.getState().addHiddenPattern("*/a")]);
    expect(store.getState().userMetadata.settings.hiddenPatterns).toEqual(["*/a", "*/b"]);
  });

  it("fails updateUserSettings with the error text", async () => {
    setClient(mockClient({ update_user_settings: () => Promise.reject(new Error("nope")) }));
    const store = createAppStore(silentNotifier());
    await expect(store.getState().updateUserSettings({ worktreeGrouping: true })).rejects.toThrow("nope");
    expect(store.getState().metadataError).toBe("nope");
  });

  it.each([
    ["*/tmp/*", "/home/u/tmp/proj", true],
    ["*/tmp/*", "/home/u/tmpx/proj", false],
    ["/w/?", "/w/a", true],
    ["/w/?", "/w/ab", false],
    ["/W/*", "/w/a", false],
    ["/" + "a".repeat(256), "/" + "a".repeat(256), false],
    ["*".repeat(11), "/x", false],
    ["*".repeat(10), "/x", true],
  ])("pattern %s hides %s: %s", (pattern, path, hidden) => {
    const store = createAppStore(silentNotifier());
    store.setState({ userMetadata: meta({ hiddenPatterns: [pattern] }) });
    expect(store.getState().isProjectHidden(path)).toBe(hidden);
  });

  it("adds custom folders once, compared without trailing separators", async () => {
    setClient(mockClient({ update_user_settings: (a) => meta(a!.settings as UserMetadata["settings"]) }));
    const store = createAppStore(silentNotifier());
    await store.getState().addCustomQuorelPath("/data/q/", "Q");
    await store.getState().addCustomQuorelPath("/data/q\\", "again");
    await store.getState().updateCustomQuorelPathLabel("/data/q/", "");
    expect(store.getState().userMetadata.settings.customQuorelPaths).toEqual([{ path: "/data/q" }]);
  });
});

describe("providers", () => {
  it("never removes the last active provider", () => {
    const store = createAppStore(silentNotifier());
    store.getState().toggleProvider("quorel");
    expect(store.getState().activeProviders).toEqual(["quorel"]);
    store.getState().toggleProvider("codex");
    store.getState().toggleProvider("quorel");
    expect(store.getState().activeProviders).toEqual(["codex"]);
  });

  it("keeps the previous providers when detection fails", async () => {
    setClient(mockClient({ detect_providers: () => Promise.reject(new Error("x")) }));
    const notify = silentNotifier();
    const store = createAppStore(notify);
    store.setState({ activeProviders: ["codex"] });
    expect(await store.getState().detectProviders()).toBe(false);
    expect(store.getState().activeProviders).toEqual(["codex"]);
    expect(notify.error).toHaveBeenCalledWith("common.provider.detectError");
  });
});

describe("grouping", () => {
  const main = project("main", "x", { git_info: { worktree_type: "main" } });
  const linked = project("wt", "x", { git_info: { worktree_type: "linked", main_project_path: "/w/main" } });
  const plain = project("plain", "x");

  it.each([
    ["nothing hidden", {}, ["main"], ["plain"]],
    // A hidden main leaves its worktree without a group, so it is listed on its own.
    ["the main hidden", { "/w/main": { hidden: true } }, [], ["wt", "plain"]],
    ["the worktree hidden", { "/w/wt": { hidden: true } }, [], ["main", "plain"]],
  ])("with %s", (_n, hidden, groupParents, ungrouped) => {
    const store = createAppStore(silentNotifier());
    store.setState({ projects: [plain, main, linked], userMetadata: { ...meta({ groupingMode: "worktree" }), projects: hidden } });
    const g = store.getState().getGroupedProjects();
    expect(g.groups.map((x) => x.parent.name)).toEqual(groupParents);
    expect(g.ungrouped.map((p) => p.name)).toEqual(ungrouped);
  });

  it("groups by parent folder with a home shown as a tilde", () => {
    const store = createAppStore(silentNotifier());
    store.setState({ projects: [project("b", "x", { actual_path: "/home/u/src/b" }), project("a", "x", { actual_path: "/home/u/src/a" }), project("r", "x", { actual_path: "/r" })] });
    expect(store.getState().getDirectoryGroupedProjects().map((g) => [g.path, g.displayPath, g.name, g.projects.map((p) => p.name)])).toEqual([
      ["/", "/", "/", ["r"]],
      ["/home/u/src", "~/src", "src", ["a", "b"]],
    ]);
  });
});

describe("preferences", () => {
  it.each([
    [127, 130],
    [84, 90],
    ["120", 100],
    [null, 100],
  ])("a stored font scale of %j loads as %s", async (stored, want) => {
    const c = mockClient({});
    if (stored !== null) c.prefs.fontScale = stored;
    setClient(c);
    const store = createAppStore(silentNotifier());
    await store.getState().loadUpdateSettings();
    expect(store.getState().fontScale).toBe(want);
  });

  it("reads high contrast only when stored as true, and merges update settings over the defaults", async () => {
    const c = mockClient({});
    Object.assign(c.prefs, { highContrast: "true", updateSettings: { autoCheck: false }, sessionSortOrder: "oldest", sessionEntrypointFilter: "bogus" });
    setClient(c);
    const store = createAppStore(silentNotifier());
    await store.getState().loadUpdateSettings();
    const s = store.getState();
    expect(s.highContrast).toBe(false);
    expect(s.updateSettings).toMatchObject({ autoCheck: false, checkInterval: "startup", postponeInterval: 86_400_000 });
    expect(s.sessionSortOrder).toBe("oldest");
    expect(s.sessionEntrypointFilter).toBe("all");
  });

  it("keeps a new sort order in effect and says so when it cannot be saved", async () => {
    const c = mockClient({});
    c.loadPrefStore = vi.fn(async () => {
      throw new Error("store gone");
    });
    setClient(c);
    const notify = silentNotifier();
    const store = createAppStore(notify);
    await store.getState().setSessionSortOrder("oldest");
    expect(store.getState().sessionSortOrder).toBe("oldest");
    expect(notify.error).toHaveBeenCalledWith("session.sortOrderSaveError");
  });
});
