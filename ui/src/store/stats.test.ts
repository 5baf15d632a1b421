import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "./index";
import { setClient } from "./client";
import { deferred, mockClient, silentNotifier } from "../test/mockClient";
import { projectRow, sessionRow } from "../test/rows";
import { dateBounds, globalStatsKey, parseLocalDate } from "./slices/stats";
import type { ProjectStatsSummary, SessionTokenStats, TokenStatsPage } from "../api/stats";

// The bounds are local days: the checks below hold in a zone with daylight saving.
(globalThis as unknown as { process: { env: Record<string, string> } }).process.env.TZ = "America/Los_Angeles";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  setClient(null);
  vi.restoreAllMocks();
});

const stats = (id: string, tokens = 10): SessionTokenStats => ({
  session_id: id,
  total_input_tokens: tokens,
  total_output_tokens: 0,
  total_cache_creation_tokens: 0,
  total_cache_read_tokens: 0,
  total_reasoning_tokens: 0,
  total_tokens: tokens,
  message_count: 1,
  first_message_time: "2025-03-01T10:00:00Z",
  last_message_time: "2025-03-01T10:05:00Z",
  model_distribution: [],
});

const summary = (tokens: number): ProjectStatsSummary => ({
  project_name: "p",
  total_sessions: 1,
  total_messages: 1,
  total_tokens: tokens,
  avg_tokens_per_session: tokens,
  avg_session_duration: 5,
  total_session_duration: 5,
  most_active_hour: 10,
  most_used_tools: [],
  most_used_skills: [],
  most_used_subagents: [],
  daily_stats: [],
  activity_heatmap: [],
  token_distribution: { input: tokens, output: 0, cache_creation: 0, cache_read: 0, reasoning: 0 },
  model_distribution: [],
});

/** A project of `total` sessions, paged as the back end pages it; conversation rows count half. */
function pagedProject(total: number) {
  return (args: Record<string, unknown> | undefined): TokenStatsPage => {
    const offset = Number(args!.offset);
    const limit = Number(args!.limit);
    const factor = args!.statsMode === "conversation_only" ? 5 : 10;
    const items = Array.from({ length: Math.max(0, Math.min(limit, total - offset)) }, (_, i) => stats(`s${offset + i}`, factor));
    return { items, total_count: total, offset, limit, has_more: offset + items.length < total };
  };
}

function setup(handlers: Parameters<typeof mockClient>[0], provider?: string) {
  const c = mockClient(handlers);
  setClient(c);
  const notify = silentNotifier();
  const store = createAppStore(notify);
  store.setState({ selectedProject: projectRow("p", provider ? { provider } : {}) });
  return { c, store, notify };
}

describe("date bounds", () => {
  it.each([
    ["start on the day daylight saving begins", { start: "2025-03-09" }, { startDate: "2025-03-09T08:00:00.000Z" }],
    ["end at the local end of its day", { end: "2025-03-10" }, { endDate: "2025-03-11T06:59:59.999Z" }],
    ["both bounds", { start: "2025-01-01", end: "2025-01-01" }, { startDate: "2025-01-01T08:00:00.000Z", endDate: "2025-01-02T07:59:59.999Z" }],
    ["no bounds", {}, {}],
  ])("%s", (_, input: { start?: string; end?: string }, expected) => {
    const filter = { start: input.start ? parseLocalDate(input.start) : null, end: input.end ? parseLocalDate(input.end) : null };
    expect(dateBounds(filter)).toEqual(expected);
  });

  it("reads a date input's text as a local day and refuses days that do not exist", () => {
    expect(parseLocalDate("2025-03-09")?.getDate()).toBe(9);
    expect(parseLocalDate("2025-02-30")).toBeNull();
    expect(parseLocalDate("2025-3-9")).toBeNull();
  });

  it("sends only the bounds that are set", async () => {
    const { c, store } = setup({ get_session_token_stats: stats("a") }, "codex");
    store.getState().setDateFilter({ start: null, end: parseLocalDate("2025-03-10") });
    await store.getState().loadSessionTokenStats("/s/a.jsonl");
    expect(c.callsOf("get_session_token_stats")).toEqual([{ sessionPath: "/s/a.jsonl", statsMode: "billing_total", endDate: "2025-03-11T06:59:59.999Z" }]);
  });
});

describe("shared requests", () => {
  it("two views asking for one summary at once make one call; a later ask calls again", async () => {
    const answer = deferred<ProjectStatsSummary>();
    const { c, store } = setup({ get_project_stats_summary: () => answer.promise }, "codex");
    const a = store.getState().loadProjectStatsSummary("/q/projects/p");
    const b = store.getState().loadProjectStatsSummary("/q/projects/p");
    answer.resolve(summary(7));
    expect(await a).toEqual(summary(7));
    expect(await b).toBe(await a);
    expect(c.callsOf("get_project_stats_summary")).toHaveLength(1);
    await store.getState().loadProjectStatsSummary("/q/projects/p");
    expect(c.callsOf("get_project_stats_summary")).toHaveLength(2);
  });

  it("a failing summary is an error notice and reaches the caller, and the view's error, not the application's", async () => {
    const { store, notify } = setup({ get_project_stats_summary: () => Promise.reject(new Error("boom")) }, "codex");
    await expect(store.getState().loadProjectStatsSummary("/q/projects/p")).rejects.toThrow("boom");
    expect(notify.error).toHaveBeenCalledWith("analytics.notices.projectSummaryFailed", { error: "boom" });
    expect(store.getState().error).toBeNull();
    await expect(store.getState().switchToAnalytics()).rejects.toThrow("boom");
    expect(store.getState().analytics.projectSummaryError).toBe("boom");
    expect(store.getState().error).toBeNull();
  });
});

describe("project token statistics", () => {
  it("a codex project asks billing only and the conversation twins hold the billing figures", async () => {
    const { c, store } = setup({ get_project_token_stats: pagedProject(3), get_project_stats_summary: summary(30) }, "codex");
    await store.getState().loadProjectTokenStats("/q/projects/p");
    const modes = [...c.callsOf("get_project_token_stats"), ...c.callsOf("get_project_stats_summary")].map((a) => a!.statsMode);
    expect(modes).toEqual(["billing_total", "billing_total"]);
    const s = store.getState();
    expect(s.projectConversationTokenStats).toEqual(s.projectTokenStats);
    expect(s.projectConversationTokenStatsSummary).toEqual(summary(30));
  });

  it("pages a 45-session project by 20 in both modes and stops when nothing follows", async () => {
    const { c, store } = setup({ get_project_token_stats: pagedProject(45), get_project_stats_summary: summary(450) });
    await store.getState().loadProjectTokenStats("/q/projects/p");
    expect(store.getState().projectTokenStatsPagination).toMatchObject({ totalCount: 45, offset: 0, limit: 20, hasMore: true });
    await store.getState().loadMoreProjectTokenStats("/q/projects/p");
    await store.getState().loadMoreProjectTokenStats("/q/projects/p");
    await store.getState().loadMoreProjectTokenStats("/q/projects/p");
    const calls = c.callsOf("get_project_token_stats").map((a) => [a!.offset, a!.limit, a!.statsMode]);
    expect(calls).toEqual([0, 20, 40].flatMap((o) => [[o, 20, "billing_total"], [o, 20, "conversation_only"]]));
    const s = store.getState();
    expect(s.projectTokenStats.map((r) => r.session_id)).toEqual(Array.from({ length: 45 }, (_, i) => `s${i}`));
    expect(s.projectConversationTokenStats.map((r) => r.total_tokens)).toEqual(Array(45).fill(5));
    expect(s.projectTokenStatsPagination).toMatchObject({ hasMore: false, isLoadingMore: false });
  });

  it("a failing conversation-only half is a warning and leaves the billing figures loaded", async () => {
    const { store, notify } = setup({
      get_project_token_stats: (a) => (a!.statsMode === "conversation_only" ? Promise.reject(new Error("x")) : pagedProject(2)(a)),
      get_project_stats_summary: (a) => (a!.statsMode === "conversation_only" ? Promise.reject(new Error("y")) : summary(20)),
    });
    await store.getState().loadProjectTokenStats("/q/projects/p");
    const s = store.getState();
    expect(s.projectTokenStats).toHaveLength(2);
    expect(s.projectConversationTokenStats).toEqual([]);
    expect(s.projectConversationTokenStatsSummary).toBeNull();
    expect(s.error).toBeNull();
    expect(notify.warning.mock.calls.map((c) => c[0]).sort()).toEqual([
      "analytics.notices.projectConversationFallback",
      "analytics.notices.projectConversationSummaryFallback",
    ]);
  });

  it("a failing billing page is the view's error, not the application's, and clears the lists", async () => {
    const { store } = setup({ get_project_token_stats: () => Promise.reject(new Error("gone")), get_project_stats_summary: summary(1) }, "codex");
    await store.getState().loadProjectTokenStats("/q/projects/p");
    expect(store.getState()).toMatchObject({ error: null, projectTokenStatsError: "gone", projectTokenStatsSummary: null });
    await store.getState().loadProjectTokenStats("/q/projects/p");
    expect(store.getState().projectTokenStatsError).toBe("gone");
  });

  it("a session whose figures cannot be read keeps the error with its path; reading it again clears it", async () => {
    let fail = true;
    const { store, notify } = setup(
      { get_session_token_stats: () => (fail ? Promise.reject(new Error("UI messages file not found for task t3")) : stats("t3")) },
      "cline",
    );
    await store.getState().loadSessionTokenStats("cline:///x:t3");
    expect(store.getState()).toMatchObject({ error: null, sessionTokenStats: null, sessionTokenStatsError: { sessionPath: "cline:///x:t3", message: "UI messages file not found for task t3" } });
    expect(notify.error).toHaveBeenCalledWith("analytics.notices.sessionTokenStatsFailed", { error: "UI messages file not found for task t3" });
    fail = false;
    await store.getState().loadSessionTokenStats("cline:///x:t3");
    expect(store.getState().sessionTokenStatsError).toBeNull();
    expect(store.getState().sessionTokenStats?.session_id).toBe("t3");
  });
});

describe("session token statistics and the loading epoch", () => {
  it("a load begun before clearing neither writes its answer nor ends the next epoch's loading", async () => {
    const first = deferred<SessionTokenStats>();
    const second = deferred<SessionTokenStats>();
    const answers = [first.promise, second.promise];
    const { store } = setup({ get_session_token_stats: () => answers.shift() }, "codex");
    const old = store.getState().loadSessionTokenStats("/s/a.jsonl");
    store.getState().clearTokenStats();
    expect(store.getState().isLoadingTokenStats).toBe(false);
    store.getState().setDateFilter({ start: parseLocalDate("2025-01-01"), end: null });
    const fresh = store.getState().loadSessionTokenStats("/s/a.jsonl");
    first.resolve(stats("old"));
    await old;
    expect(store.getState().sessionTokenStats).toBeNull();
    expect(store.getState().isLoadingTokenStats).toBe(true);
    second.resolve(stats("new"));
    await fresh;
    expect(store.getState().sessionTokenStats?.session_id).toBe("new");
    expect(store.getState().isLoadingTokenStats).toBe(false);
  });

  it("with the breakdown both modes are kept; a failing conversation half is one warning", async () => {
    const { store, notify } = setup({
      get_session_token_stats: (a) => (a!.statsMode === "conversation_only" ? Promise.reject(new Error("x")) : stats("a", 8)),
    });
    await store.getState().loadSessionTokenStats("/s/a.jsonl");
    expect(store.getState().sessionTokenStats?.total_tokens).toBe(8);
    expect(store.getState().sessionConversationTokenStats).toBeNull();
    expect(notify.warning).toHaveBeenCalledTimes(1);
    expect(notify.warning).toHaveBeenCalledWith("analytics.notices.sessionConversationFallback");
  });
});

describe("global statistics", () => {
  it("does not load without a primary folder", async () => {
    const { c, store } = setup({ get_global_stats_summary: {} });
    await store.getState().loadGlobalStats();
    expect(c.calls).toEqual([]);
    expect(store.getState().isLoadingGlobalStats).toBe(false);
  });

  it("asks with sorted, de-duplicated providers and leaves out what is empty", async () => {
    const { c, store } = setup({ get_global_stats_summary: (a) => ({ total_tokens: a!.statsMode === "billing_total" ? 10 : 4 }) });
    store.setState({ quorelPath: "/h/.quorel", activeProviders: ["quorel", "codex", "quorel"] });
    await store.getState().loadGlobalStats();
    expect(c.callsOf("get_global_stats_summary")).toEqual([
      { quorelPath: "/h/.quorel", statsMode: "billing_total", activeProviders: ["codex", "quorel"] },
      { quorelPath: "/h/.quorel", statsMode: "conversation_only", activeProviders: ["codex", "quorel"] },
    ]);
    expect(store.getState().globalConversationSummary?.total_tokens).toBe(4);

    c.calls.length = 0;
    store.setState({ activeProviders: ["codex"] });
    await store.getState().loadGlobalStats();
    expect(c.callsOf("get_global_stats_summary").map((a) => a!.statsMode)).toEqual(["billing_total"]);
    expect(store.getState().globalConversationSummary).toBe(store.getState().globalSummary);
  });

  it("a failing overview is the view's error, not the application's, until it is read again", async () => {
    let fail = true;
    const { store, notify } = setup({ get_global_stats_summary: () => (fail ? Promise.reject(new Error("disk gone")) : { total_tokens: 3 }) });
    store.setState({ quorelPath: "/h/.quorel", activeProviders: ["codex"] });
    await store.getState().loadGlobalStats();
    expect(store.getState()).toMatchObject({ error: null, globalStatsError: "disk gone", globalSummary: null, isLoadingGlobalStats: false });
    expect(notify.error).toHaveBeenCalledWith("analytics.notices.globalStatsFailed", { error: "disk gone" });
    fail = false;
    await store.getState().loadGlobalStats();
    expect(store.getState()).toMatchObject({ globalStatsError: null, globalSummary: { total_tokens: 3 } });
  });

  it.each([
    [[], {}, [], "globalStatsSummary:/q:all:billing_total:none:none:none"],
    [["codex", "quorel"], { startDate: "S", endDate: "E" }, [{ path: "/a" }, { path: "/b" }], "globalStatsSummary:/q:codex,quorel:billing_total:S:E:/a|/b"],
  ])("key for providers %j", (providers, bounds, custom, key) => {
    expect(globalStatsKey("/q", providers, "billing_total", bounds, custom)).toBe(key);
  });
});

describe("analytics controller", () => {
  it("setting the counting mode it already has does nothing", async () => {
    const { c, store } = setup({});
    store.getState().setAnalyticsCurrentView("tokenStats");
    await store.getState().setStatsMode("billing_total");
    expect(c.calls).toEqual([]);
  });

  it("switching to analytics with a session loads the summary, then the comparison by the session's own id", async () => {
    const { c, store } = setup(
      {
        get_project_stats_summary: summary(40),
        get_session_comparison: { session_id: "real", rank_by_tokens: 1, rank_by_duration: 2, percentage_of_project_tokens: 25, percentage_of_project_messages: 25, is_above_average: true },
        get_session_token_stats: stats("real"),
      },
      "codex",
    );
    store.setState({ selectedSession: sessionRow("file-id", { actual_session_id: "real" }) });
    await store.getState().switchToAnalytics();
    const a = store.getState().analytics;
    expect(a.currentView).toBe("analytics");
    expect(a.projectSummary?.total_tokens).toBe(40);
    expect(a.sessionComparison?.session_id).toBe("real");
    expect(a.isLoadingSessionComparison).toBe(false);
    expect(c.callsOf("get_session_comparison")).toEqual([{ sessionId: "real", projectPath: "/q/projects/p", statsMode: "billing_total" }]);
  });

  it("the view's automatic load and the switch asking for a session's details at once share one run", async () => {
    const { c, store } = setup(
      {
        get_session_comparison: { session_id: "a", rank_by_tokens: 1, rank_by_duration: 1, percentage_of_project_tokens: 100, percentage_of_project_messages: 100, is_above_average: false },
        get_session_token_stats: stats("a"),
      },
      "codex",
    );
    store.setState({ selectedSession: sessionRow("a") });
    await Promise.all([store.getState().loadSessionDetails(), store.getState().loadSessionDetails()]);
    expect(c.callsOf("get_session_comparison")).toHaveLength(1);
    expect(c.callsOf("get_session_token_stats")).toHaveLength(1);
    await store.getState().loadSessionDetails();
    expect(c.callsOf("get_session_comparison")).toHaveLength(2);
  });

  it("switching to a statistics view without a project fails with the key", async () => {
    const { store } = setup({});
    store.setState({ selectedProject: null });
    await expect(store.getState().switchToTokenStats()).rejects.toMatchObject({ key: "common.hooks.noProjectSelected" });
  });
});
