import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "./index";
import { setClient } from "./client";
import { deferred, mockClient, silentNotifier } from "../test/mockClient";
import { projectRow, sessionRow } from "../test/rows";
import { buildBoardSession } from "./boardData";
import type { QuorelMessage } from "../renderers/content/model";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  localStorage.clear();
});

afterEach(() => {
  setClient(null);
  vi.restoreAllMocks();
});

const reply = (uuid: string, messageId: string, tokens: number, extra: Partial<QuorelMessage> = {}): QuorelMessage => ({
  uuid,
  type: "assistant",
  messageId,
  content: "ok",
  usage: { input_tokens: tokens, output_tokens: 1 },
  ...extra,
});
const call = (uuid: string, name: string, input: Record<string, unknown>): QuorelMessage => ({
  uuid,
  type: "assistant",
  timestamp: "2026-03-02T10:00:00.000Z",
  content: [],
  toolUse: { id: uuid, name, input },
});
const user = (uuid: string, extra: Partial<QuorelMessage> = {}): QuorelMessage => ({ uuid, type: "user", content: "q", ...extra });

describe("board lane data", () => {
  const session = sessionRow("s1", { first_message_time: "2026-03-02T10:00:00.000Z", last_modified: "2026-03-02T11:00:00.000Z" });

  it("counts a streamed reply's usage once and empty ids by uuid", () => {
    const lane = buildBoardSession(session, [reply("a", "m1", 100), reply("b", "m1", 100), reply("c", "", 10), reply("d", "", 10)], []);
    expect(lane.stats).toMatchObject({ inputTokens: 120, outputTokens: 3, totalTokens: 123 });
  });

  it("counts tool kinds, edits and markdown", () => {
    const lane = buildBoardSession(
      session,
      [
        call("1", "Bash", { command: 'git commit -m "fix"' }),
        call("2", "Bash", { command: "npm test" }),
        call("3", "Edit", { file_path: "src/util/a.ts" }),
        call("4", "create_file", { path: "docs/notes.md" }),
        call("5", "Read", { file_path: "a" }),
        call("6", "Grep", { pattern: "x" }),
        user("7", { toolUseResult: { stderr: "boom" } }),
      ],
      [],
    );
    expect(lane.stats).toMatchObject({
      commitCount: 1, gitToolCount: 1, shellCount: 1, fileEditCount: 2, filesTouchedCount: 2, hasMarkdownEdits: true,
      markdownEditCount: 1, codeReadCount: 1, searchCount: 1, toolCount: 6, errorCount: 1, toolBreakdown: { Bash: 2, Edit: 1, create_file: 1, Read: 1, Grep: 1 },
    });
    expect(lane.fileEdits).toEqual([
      { path: "src/util/a.ts", timestamp: "2026-03-02T10:00:00.000Z", messageId: "3", type: "edit" },
      { path: "docs/notes.md", timestamp: "2026-03-02T10:00:00.000Z", messageId: "4", type: "create" },
    ]);
    // more than five tools, an error, a markdown path and a commit, capped at 1
    expect(lane.session.relevance).toBe(1);
    expect(lane.depth).toBe("deep");
  });

  it("keeps the commits from five minutes before the first message to five after the last change", () => {
    const start = Date.parse("2026-03-02T10:00:00.000Z") / 1000;
    const end = Date.parse("2026-03-02T11:00:00.000Z") / 1000;
    const commits = [start - 301, start - 300, end + 300, end + 301].map((timestamp, i) => ({ hash: `h${i}`, message: "m", timestamp }));
    expect(buildBoardSession(session, [], commits).gitCommits.map((c) => c.hash)).toEqual(["h1", "h2"]);
  });

  it.each([
    ["two messages", [user("a"), user("b")], 0.2, "shallow"],
    ["three plain messages", [user("a"), user("b"), user("c")], 0.5, "shallow"],
    ["sixteen messages", Array.from({ length: 16 }, (_, i) => user(`u${i}`)), 0.5, "deep"],
    ["an error", [user("a"), user("b"), { uuid: "c", type: "system", stopReasonSystem: "api_error" }], 0.7, "shallow"],
  ] as const)("relevance and depth with %s", (_, messages, relevance, depth) => {
    const lane = buildBoardSession(session, [...messages], []);
    expect(lane.session.relevance).toBeCloseTo(relevance);
    expect(lane.depth).toBe(depth);
  });
});

describe("board slice", () => {
  const rows = [
    sessionRow("low", { last_message_time: "2026-03-05T10:00:00Z", first_message_time: "2026-03-05T09:00:00Z", last_modified: "2026-03-05T10:00:00Z" }),
    sessionRow("older", { last_message_time: "2026-03-02T10:00:00Z", first_message_time: "2026-03-02T09:00:00Z", last_modified: "2026-03-02T10:00:00Z" }),
    sessionRow("newer", { last_message_time: "2026-03-03T10:00:00Z", first_message_time: "2026-03-03T09:00:00Z", last_modified: "2026-03-03T10:00:00Z" }),
  ];
  const logs: Record<string, QuorelMessage[]> = {
    "/q/projects/p/low.jsonl": [user("a")],
    "/q/projects/p/older.jsonl": [user("a"), user("b"), user("c")],
    "/q/projects/p/newer.jsonl": [user("a"), user("b"), user("c")],
  };
  const setup = (handlers: Parameters<typeof mockClient>[0] = {}) => {
    const c = mockClient({
      get_git_log: [{ hash: "abc", message: "fix typo", timestamp: Date.parse("2026-03-02T09:30:00Z") / 1000 }],
      load_provider_messages: (args) => {
        const log = logs[String(args!.sessionPath)];
        if (!log) throw new Error("unreadable");
        return log;
      },
      ...handlers,
    });
    setClient(c);
    const store = createAppStore(silentNotifier());
    store.setState({ selectedProject: projectRow("p", { provider: "quorel" }) });
    return { c, store };
  };

  it("loads every session, orders by relevance then newest, and reads the project's git log", async () => {
    const { c, store } = setup();
    await store.getState().loadBoardSessions(rows);
    const s = store.getState();
    expect(s.allSortedSessionIds).toEqual(["newer", "older", "low"]);
    expect(s.visibleSessionIds).toEqual(s.allSortedSessionIds);
    expect(s.boardSessions.older!.gitCommits.map((g) => g.hash)).toEqual(["abc"]);
    expect(s.boardSessions.newer!.gitCommits).toEqual([]);
    expect(c.callsOf("get_git_log")).toEqual([{ actualPath: "/w/p", limit: 1000 }]);
    expect(c.callsOf("load_provider_messages")[0]).toEqual({ provider: "quorel", sessionPath: "/q/projects/p/low.jsonl" });
    expect(s).toMatchObject({ isLoadingBoard: false, boardLoadError: null });
  });

  it("loads the lanes without commits when the git log fails", async () => {
    const { store } = setup({
      get_git_log: () => {
        throw new Error("not a git repository");
      },
    });
    await store.getState().loadBoardSessions(rows);
    const s = store.getState();
    expect(s.allSortedSessionIds).toHaveLength(3);
    expect(s.boardSessions.older!.gitCommits).toEqual([]);
    expect(s.boardLoadError).toBeNull();
  });

  it("keeps a lane that cannot be read, after the others, with its error; Retry reads it into its place", async () => {
    const { c, store } = setup();
    const gone = sessionRow("gone", { last_message_time: "2026-03-04T10:00:00Z", last_modified: "2026-03-04T10:00:00Z" });
    await store.getState().loadBoardSessions([...rows, gone]);
    expect(store.getState().allSortedSessionIds).toEqual(["newer", "older", "low", "gone"]);
    expect(store.getState().boardSessions.gone).toBeUndefined();
    expect(store.getState().boardLaneErrors.gone).toEqual({ session: gone, error: "unreadable", isRetrying: false });
    expect(store.getState().boardLoadError).toBe("Failed to load session");

    // Still unreadable: the error stays.
    await store.getState().retryBoardLane("gone");
    expect(store.getState().boardLaneErrors.gone).toMatchObject({ error: "unreadable", isRetrying: false });
    logs["/q/projects/p/gone.jsonl"] = [user("a"), user("b")];
    try {
      await store.getState().retryBoardLane("gone");
    } finally {
      delete logs["/q/projects/p/gone.jsonl"];
    }
    const s = store.getState();
    expect(s.boardLaneErrors).toEqual({});
    expect(s.boardSessions.gone!.messages).toHaveLength(2);
    expect(s.allSortedSessionIds).toHaveLength(4);
    expect(s.boardLoadError).toBeNull();
    expect(c.callsOf("load_provider_messages").filter((a) => a!.sessionPath === "/q/projects/p/gone.jsonl")).toHaveLength(3);
  });

  it("skips the git log for a project without an absolute folder", async () => {
    const { c, store } = setup();
    store.setState({ selectedProject: projectRow("p", { actual_path: "" }) });
    await store.getState().loadBoardSessions(rows);
    expect(c.callsOf("get_git_log")).toEqual([]);
  });

  it("reads a project's lanes and git log once when the board is asked for twice at once", async () => {
    const { c, store } = setup();
    store.setState({ sessions: rows });
    await Promise.all([store.getState().switchToBoard(), store.getState().switchToBoard(), store.getState().loadBoardSessions(rows)]);
    expect(c.callsOf("get_git_log")).toHaveLength(1);
    expect(c.callsOf("load_provider_messages").map((a) => a!.sessionPath).sort()).toEqual(Object.keys(logs).sort());
    expect(store.getState().allSortedSessionIds).toEqual(["newer", "older", "low"]);
  });

  it("asks no git log for a folder that is no longer there", async () => {
    const { c, store } = setup();
    store.setState({ selectedProject: projectRow("p", { path_status: "unavailable" }) });
    await store.getState().loadBoardSessions(rows);
    expect(c.callsOf("get_git_log")).toEqual([]);
    expect(store.getState().allSortedSessionIds).toHaveLength(3);
  });

  it("drops the lanes of a load that another project's load has overtaken", async () => {
    const slow = deferred<QuorelMessage[]>();
    const { store } = setup({
      load_provider_messages: (args) => (String(args!.sessionPath).includes("/old/") ? slow.promise : [user("a")]),
    });
    const first = store.getState().loadBoardSessions([sessionRow("stale", { file_path: "/q/projects/old/stale.jsonl" })]);
    store.setState({ selectedProject: projectRow("q") });
    await store.getState().loadBoardSessions([sessionRow("fresh")]);
    slow.resolve([user("late")]);
    await first;
    expect(store.getState().allSortedSessionIds).toEqual(["fresh"]);
    expect(store.getState().isLoadingBoard).toBe(false);
  });

  it("keeps the timeline flag across a reset and stores it", () => {
    const { store } = setup();
    store.getState().toggleTimeline();
    store.getState().setZoomLevel(2);
    store.getState().setActiveBrush({ type: "tool", value: "git" });
    store.getState().clearBoard();
    expect(store.getState()).toMatchObject({ isTimelineExpanded: true, zoomLevel: 1, activeBrush: null });
    expect(localStorage.getItem("timeline-expanded")).toBe("true");
    expect(createAppStore(silentNotifier()).getState().isTimelineExpanded).toBe(true);
  });

  it("reloads on entering the board only when its lanes are stale, then spans the date filter", async () => {
    const { c, store } = setup();
    store.setState({ sessions: rows });
    await store.getState().switchToBoard();
    expect(store.getState().analytics.currentView).toBe("board");
    expect(c.callsOf("load_provider_messages")).toHaveLength(3);
    expect(store.getState().dateFilter).toEqual({ start: new Date("2026-03-02T09:00:00Z"), end: new Date("2026-03-05T10:00:00Z") });

    await store.getState().switchToBoard();
    expect(c.callsOf("load_provider_messages")).toHaveLength(3);

    store.setState({ sessions: [...rows, sessionRow("late", { last_modified: "2026-03-06T10:00:00Z" })] });
    logs["/q/projects/p/late.jsonl"] = [user("z")];
    await store.getState().switchToBoard();
    expect(c.callsOf("load_provider_messages")).toHaveLength(7);
    delete logs["/q/projects/p/late.jsonl"];
  });

  it("keeps other providers' projects on their messages", async () => {
    const { c, store } = setup();
    store.setState({ sessions: rows, selectedProject: projectRow("p", { provider: "codex" }) });
    await store.getState().switchToBoard();
    expect(store.getState().analytics.currentView).toBe("messages");
    expect(c.callsOf("load_provider_messages")).toEqual([]);
  });
});

describe("opening a board message", () => {
  it("takes the lane's session as fully loaded and jumps to the message", async () => {
    const c = mockClient({ get_git_log: [], load_provider_messages: [user("a"), user("b"), user("c")] });
    setClient(c);
    const store = createAppStore(silentNotifier());
    store.setState({ selectedProject: projectRow("p"), selectedSession: sessionRow("other") });
    await store.getState().loadBoardSessions([sessionRow("lane")]);
    store.getState().openBoardMessage("lane", "b");
    const s = store.getState();
    expect(s.selectedSession?.session_id).toBe("lane");
    expect(s.selectedSession).not.toHaveProperty("relevance");
    expect(s.messages.map((m) => m.uuid)).toEqual(["a", "b", "c"]);
    expect(s.pagination).toEqual({ currentOffset: 3, pageSize: 3, totalCount: 3, hasMore: false, isLoadingMore: false });
    expect(s.targetMessageUuid).toBe("b");
    expect(s.analytics.currentView).toBe("messages");
  });
});
