// Token statistics, the project summary with the session comparison, the global overview,
// and the analytics controller that switches between the statistics views and reloads
// them. Both counting modes are asked at once for providers that tell conversation
// traffic apart; for the others the billing figures stand in for both.
import { client } from "../client";
import type { SliceCreator } from "../state";
import { errorText, KeyedError } from "../types";
import type { CustomQuorelPath, QuorelSession } from "../../api/types";
import type {
  GlobalStatsSummary,
  ProjectStatsSummary,
  SessionComparison,
  SessionTokenStats,
  StatsMode,
  TokenStatsPage,
} from "../../api/stats";
import type { RecentFileEdit } from "../../api/recentEdits";
import type { DateFilter } from "./messageFilters";
import type { AnalyticsView } from "./viewState";
import { anySupportsBreakdown, PRIMARY_PROVIDER, supportsConversationBreakdown } from "../../lib/providers";

export type MetricMode = "tokens" | "cost_estimated";

/** A date range of the filter: local calendar dates (at local midnight) or none. */
export interface DateBounds {
  startDate?: string;
  endDate?: string;
}

export const STATS_PAGE_SIZE = 20;

export interface TokenStatsPaging {
  offset: number;
  limit: number;
  hasMore: boolean;
  isLoadingMore: boolean;
  totalCount: number;
}

export interface RecentEditsPaging {
  offset: number;
  limit: number;
  hasMore: boolean;
  isLoadingMore: boolean;
  totalEditsCount: number;
  uniqueFilesCount: number;
}

export const initialTokenStatsPaging = (): TokenStatsPaging => ({ offset: 0, limit: STATS_PAGE_SIZE, hasMore: false, isLoadingMore: false, totalCount: 0 });
export const initialRecentEditsPaging = (): RecentEditsPaging => ({
  offset: 0,
  limit: STATS_PAGE_SIZE,
  hasMore: false,
  isLoadingMore: false,
  totalEditsCount: 0,
  uniqueFilesCount: 0,
});

export interface RecentEditsRecord {
  files: RecentFileEdit[];
  total_edits_count: number;
  unique_files_count: number;
  project_cwd: string | null;
  /** The project the list was asked for; absent once live refresh marked it out of date. */
  requestedProjectPath?: string;
}

export interface AnalyticsState {
  currentView: AnalyticsView;
  statsMode: StatsMode;
  metricMode: MetricMode;
  projectSummary: ProjectStatsSummary | null;
  projectConversationSummary: ProjectStatsSummary | null;
  sessionComparison: SessionComparison | null;
  /** The recent-edits list of the project `requestedProjectPath`; read by its own view. */
  recentEdits: RecentEditsRecord | null;
  recentEditsPagination: RecentEditsPaging;
  recentEditsGeneration: number;
  recentEditsSearchQuery: string;
  isLoadingProjectSummary: boolean;
  isLoadingSessionComparison: boolean;
  isLoadingRecentEdits: boolean;
  projectSummaryError: string | null;
  sessionComparisonError: string | null;
  recentEditsError: string | null;
}

export const initialAnalytics = (): AnalyticsState => ({
  currentView: "messages",
  statsMode: "billing_total",
  metricMode: "tokens",
  projectSummary: null,
  projectConversationSummary: null,
  sessionComparison: null,
  recentEdits: null,
  recentEditsPagination: initialRecentEditsPaging(),
  recentEditsGeneration: 0,
  recentEditsSearchQuery: "",
  isLoadingProjectSummary: false,
  isLoadingSessionComparison: false,
  isLoadingRecentEdits: false,
  projectSummaryError: null,
  sessionComparisonError: null,
  recentEditsError: null,
});

export interface TokenStatsFields {
  isLoadingTokenStats: boolean;
  sessionTokenStats: SessionTokenStats | null;
  sessionConversationTokenStats: SessionTokenStats | null;
  projectTokenStats: SessionTokenStats[];
  projectConversationTokenStats: SessionTokenStats[];
  projectTokenStatsSummary: ProjectStatsSummary | null;
  projectConversationTokenStatsSummary: ProjectStatsSummary | null;
  projectTokenStatsPagination: TokenStatsPaging;
  /** Why a session's figures could not be read (its file path and the text); the statistics views show it. */
  sessionTokenStatsError: { sessionPath: string; message: string } | null;
  /** Why the project's list of session figures could not be read. */
  projectTokenStatsError: string | null;
}

export const clearedTokenStats = (): TokenStatsFields => ({
  isLoadingTokenStats: false,
  sessionTokenStats: null,
  sessionConversationTokenStats: null,
  projectTokenStats: [],
  projectConversationTokenStats: [],
  projectTokenStatsSummary: null,
  projectConversationTokenStatsSummary: null,
  projectTokenStatsPagination: initialTokenStatsPaging(),
  sessionTokenStatsError: null,
  projectTokenStatsError: null,
});

export interface StatsSlice extends TokenStatsFields {
  globalSummary: GlobalStatsSummary | null;
  globalConversationSummary: GlobalStatsSummary | null;
  isLoadingGlobalStats: boolean;
  /** Why the global overview could not be read; the overview shows it. */
  globalStatsError: string | null;
  isViewingGlobalStats: boolean;
  analytics: AnalyticsState;

  loadSessionTokenStats(sessionPath: string): Promise<void>;
  loadProjectTokenStats(projectPath: string): Promise<void>;
  loadMoreProjectTokenStats(projectPath: string): Promise<void>;
  /** Answers the billing summary; the conversation-only one goes to the analytics record. */
  loadProjectStatsSummary(projectPath: string): Promise<ProjectStatsSummary>;
  loadSessionComparison(sessionId: string, projectPath: string): Promise<SessionComparison>;
  clearTokenStats(): void;

  loadGlobalStats(): Promise<void>;
  clearGlobalStats(): void;
  setViewingGlobalStats(flag: boolean): void;

  setAnalyticsCurrentView(view: AnalyticsView): void;
  setAnalyticsStatsMode(mode: StatsMode): void;
  setAnalyticsMetricMode(mode: MetricMode): void;
  setAnalyticsProjectSummary(summary: ProjectStatsSummary | null): void;
  setAnalyticsProjectConversationSummary(summary: ProjectStatsSummary | null): void;
  setAnalyticsSessionComparison(comparison: SessionComparison | null): void;
  setAnalyticsLoadingProjectSummary(loading: boolean): void;
  setAnalyticsLoadingSessionComparison(loading: boolean): void;
  setAnalyticsProjectSummaryError(error: string | null): void;
  setAnalyticsSessionComparisonError(error: string | null): void;
  setAnalyticsRecentEditsSearchQuery(query: string): void;
  setAnalyticsLoadingRecentEdits(loading: boolean): void;
  setAnalyticsRecentEditsError(error: string | null): void;
  resetAnalytics(): void;
  clearAnalyticsErrors(): void;

  // The analytics controller.
  switchToTokenStats(): Promise<void>;
  switchToAnalytics(): Promise<void>;
  /** Loads the comparison and the session figures of the selected session, with their loading flag. */
  loadSessionDetails(): Promise<void>;
  setStatsMode(mode: StatsMode, options?: { global?: boolean }): Promise<void>;
  setMetricMode(mode: MetricMode): void;
  refreshAnalytics(): Promise<void>;
  /** Reloads what the statistics view shows after the date filter changed; older runs drop their answers. */
  reloadForDateFilter(): Promise<void>;
}

const localDay = (d: Date) => [d.getFullYear(), d.getMonth(), d.getDate()] as const;

/**
 * The filter's bounds as the commands take them: the start day's local midnight and the end
 * day's local 23:59:59.999, both as UTC instants; a missing bound is left out.
 */
export function dateBounds(filter: DateFilter): DateBounds {
  const out: DateBounds = {};
  if (filter.start) {
    const [y, m, d] = localDay(filter.start);
    out.startDate = new Date(y, m, d).toISOString();
  }
  if (filter.end) {
    const [y, m, d] = localDay(filter.end);
    out.endDate = new Date(y, m, d, 23, 59, 59, 999).toISOString();
  }
  return out;
}

/** Reads a date input's "YYYY-MM-DD" as that local calendar day (not as UTC midnight). */
export function parseLocalDate(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(y, mo - 1, d);
  return date.getFullYear() === y && date.getMonth() === mo - 1 && date.getDate() === d ? date : null;
}

/** Identical requests in flight share one answer; the key is forgotten once it settles. */
export function sharedRequests() {
  const inFlight = new Map<string, Promise<unknown>>();
  return <T>(key: string, run: () => Promise<T>): Promise<T> => {
    const held = inFlight.get(key);
    if (held) return held as Promise<T>;
    const pending = run().finally(() => {
      if (inFlight.get(key) === pending) inFlight.delete(key);
    });
    inFlight.set(key, pending);
    return pending;
  };
}

const withBounds = <T extends object>(args: T, b: DateBounds) => ({
  ...args,
  ...(b.startDate === undefined ? {} : { startDate: b.startDate }),
  ...(b.endDate === undefined ? {} : { endDate: b.endDate }),
});

export function globalStatsKey(folder: string, providers: string[], mode: StatsMode, b: DateBounds, custom: CustomQuorelPath[]): string {
  const ids = providers.length > 0 ? providers.join(",") : "all";
  const folders = custom.length > 0 ? custom.map((c) => c.path).join("|") : "none";
  return `globalStatsSummary:${folder}:${ids}:${mode}:${b.startDate ?? "none"}:${b.endDate ?? "none"}:${folders}`;
}

export const createStatsSlice: SliceCreator<StatsSlice> = (set, get, ctx) => {
  const gen = ctx.generations;
  const shared = sharedRequests();

  const fetchSession = (path: string, mode: StatsMode, b: DateBounds) =>
    shared(`sessionTokenStats:${path}:${mode}:${b.startDate ?? ""}:${b.endDate ?? ""}`, () =>
      client().api("get_session_token_stats", withBounds({ sessionPath: path, statsMode: mode }, b)),
    );
  const fetchPage = (path: string, offset: number, limit: number, b: DateBounds, mode: StatsMode) =>
    shared(`projectTokenStats:${path}:${offset}:${limit}:${b.startDate ?? ""}:${b.endDate ?? ""}:${mode}`, () =>
      client().api("get_project_token_stats", withBounds({ projectPath: path, offset, limit, statsMode: mode }, b)),
    );
  const fetchSummary = (path: string, b: DateBounds, mode: StatsMode) =>
    shared(`projectStatsSummary:${path}:${b.startDate ?? ""}:${b.endDate ?? ""}:${mode}`, () =>
      client().api("get_project_stats_summary", withBounds({ projectPath: path, statsMode: mode }, b)),
    );
  const fetchComparison = (sessionId: string, projectPath: string, mode: StatsMode, b: DateBounds) =>
    shared(`sessionComparison:${projectPath}:${sessionId}:${mode}:${b.startDate ?? ""}:${b.endDate ?? ""}`, () =>
      client().api("get_session_comparison", withBounds({ sessionId, projectPath, statsMode: mode }, b)),
    );
  const fetchGlobal = (folder: string, providers: string[], mode: StatsMode, b: DateBounds, custom: CustomQuorelPath[]) =>
    shared(globalStatsKey(folder, providers, mode, b, custom), () =>
      client().api(
        "get_global_stats_summary",
        withBounds(
          {
            quorelPath: folder,
            statsMode: mode,
            ...(providers.length > 0 ? { activeProviders: providers } : {}),
            ...(custom.length > 0 ? { customQuorelPaths: custom } : {}),
          },
          b,
        ),
      ),
    );
  // A page in billing mode and, when the providers tell conversation apart, the same page
  // in conversation mode (a failure there falls back softly to the billing figures).
  const fetchBothPages = (path: string, offset: number, b: DateBounds, both: boolean) =>
    Promise.all([
      fetchPage(path, offset, STATS_PAGE_SIZE, b, "billing_total"),
      both
        ? fetchPage(path, offset, STATS_PAGE_SIZE, b, "conversation_only").catch(softly<TokenStatsPage>("analytics.notices.projectConversationFallback"))
        : null,
    ]);
  const pagingOf = (page: TokenStatsPage) => ({
    totalCount: page.total_count,
    offset: page.offset,
    limit: page.limit,
    hasMore: page.has_more,
    isLoadingMore: false,
  });

  // Token-statistics loads in flight, counted per epoch: clearing starts a new epoch, and
  // loads of an older one no longer move the count.
  let epoch = 0;
  let running = 0;
  const beginTokenLoad = () => {
    running += 1;
    set({ isLoadingTokenStats: true });
    return epoch;
  };
  const endTokenLoad = (started: number) => {
    if (started !== epoch) return;
    running = Math.max(0, running - 1);
    set({ isLoadingTokenStats: running > 0 });
  };

  const bounds = () => dateBounds(get().dateFilter);
  const breakdown = () => supportsConversationBreakdown(get().selectedProject?.provider ?? PRIMARY_PROVIDER);
  /** A conversation-only half that fails falls back to the billing figures with a warning. */
  const softly =
    <T>(key: string) =>
    (e: unknown): T | null => {
      console.warn(`${key}:`, e);
      ctx.notify.warning(key);
      return null;
    };
  const patchAnalytics = (patch: Partial<AnalyticsState>) => set({ analytics: { ...get().analytics, ...patch } });
  const selectedPath = () => get().selectedProject?.path ?? null;
  const requireProject = () => {
    const project = get().selectedProject;
    if (!project) throw new KeyedError("common.hooks.noProjectSelected");
    return project;
  };

  async function loadSummaryIntoAnalytics(projectPath: string) {
    patchAnalytics({ isLoadingProjectSummary: true });
    try {
      const summary = await get().loadProjectStatsSummary(projectPath);
      if (selectedPath() === projectPath) patchAnalytics({ projectSummary: summary });
    } catch (e) {
      if (selectedPath() === projectPath) patchAnalytics({ projectSummaryError: errorText(e) || "common.hooks.projectSummaryLoadFailed" });
      throw e;
    } finally {
      if (selectedPath() === projectPath) patchAnalytics({ isLoadingProjectSummary: false });
    }
  }

  let dateRuns = 0;
  let details: { key: string; run: Promise<void> } | null = null;

  async function loadDetails(projectPath: string, session: QuorelSession) {
    const current = () => get().selectedSession?.file_path === session.file_path;
    patchAnalytics({ isLoadingSessionComparison: true, sessionComparisonError: null });
    try {
      const [comparison] = await Promise.all([
        get().loadSessionComparison(session.actual_session_id, projectPath),
        get().loadSessionTokenStats(session.file_path),
      ]);
      if (current()) patchAnalytics({ sessionComparison: comparison, sessionComparisonError: null });
    } catch (e) {
      if (current()) patchAnalytics({ sessionComparisonError: errorText(e) || "common.hooks.sessionComparisonLoadFailed" });
    } finally {
      if (current()) patchAnalytics({ isLoadingSessionComparison: false });
    }
  }

  async function loadTokenViews(projectPath: string) {
    const session = get().selectedSession;
    await Promise.all([get().loadProjectTokenStats(projectPath), session ? get().loadSessionTokenStats(session.file_path) : null]);
  }

  return {
    ...clearedTokenStats(),
    globalSummary: null,
    globalConversationSummary: null,
    isLoadingGlobalStats: false,
    globalStatsError: null,
    isViewingGlobalStats: false,
    analytics: initialAnalytics(),

    async loadSessionTokenStats(sessionPath) {
      const g = gen.next("sessionTokenStats");
      set({ sessionTokenStatsError: null });
      const b = bounds();
      const both = breakdown();
      const started = beginTokenLoad();
      try {
        const [billing, conversation] = await Promise.all([
          fetchSession(sessionPath, "billing_total", b),
          both ? fetchSession(sessionPath, "conversation_only", b).catch(softly<SessionTokenStats>("analytics.notices.sessionConversationFallback")) : null,
        ]);
        if (gen.isCurrent("sessionTokenStats", g)) {
          set({ sessionTokenStats: billing, sessionConversationTokenStats: both ? conversation : billing });
        }
      } catch (e) {
        const text = errorText(e);
        console.error("Failed to load session token stats:", e);
        ctx.notify.error("analytics.notices.sessionTokenStatsFailed", { error: text });
        // One session that cannot be read is that session's trouble, not the application's.
        if (gen.isCurrent("sessionTokenStats", g)) {
          set({ sessionTokenStatsError: { sessionPath, message: text }, sessionTokenStats: null, sessionConversationTokenStats: null });
        }
      } finally {
        endTokenLoad(started);
      }
    },

    async loadProjectTokenStats(projectPath) {
      const g = gen.next("projectTokenStats");
      set({
        projectTokenStats: [],
        projectConversationTokenStats: [],
        projectTokenStatsSummary: null,
        projectConversationTokenStatsSummary: null,
        projectTokenStatsPagination: initialTokenStatsPaging(),
        projectTokenStatsError: null,
      });
      const b = bounds();
      const both = breakdown();
      const started = beginTokenLoad();
      try {
        const [[page, conversationPage], summary, conversationSummary] = await Promise.all([
          fetchBothPages(projectPath, 0, b, both),
          fetchSummary(projectPath, b, "billing_total").catch(softly<ProjectStatsSummary>("analytics.notices.projectSummaryFallback")),
          both
            ? fetchSummary(projectPath, b, "conversation_only").catch(softly<ProjectStatsSummary>("analytics.notices.projectConversationSummaryFallback"))
            : null,
        ]);
        if (!gen.isCurrent("projectTokenStats", g)) return;
        set({
          projectTokenStats: page.items,
          projectConversationTokenStats: both ? (conversationPage?.items ?? []) : page.items,
          projectTokenStatsSummary: summary,
          projectConversationTokenStatsSummary: both ? conversationSummary : summary,
          projectTokenStatsPagination: pagingOf(page),
        });
      } catch (e) {
        console.error("Failed to load project token stats:", e);
        if (gen.isCurrent("projectTokenStats", g)) {
          set({
            projectTokenStatsError: errorText(e),
            projectTokenStats: [],
            projectConversationTokenStats: [],
            projectTokenStatsSummary: null,
            projectConversationTokenStatsSummary: null,
          });
        }
      } finally {
        endTokenLoad(started);
      }
    },

    async loadMoreProjectTokenStats(projectPath) {
      const paging = get().projectTokenStatsPagination;
      if (!paging.hasMore || paging.isLoadingMore) return;
      const g = gen.current("projectTokenStats");
      set({ projectTokenStatsPagination: { ...paging, isLoadingMore: true } });
      const offset = paging.offset + paging.limit;
      const b = bounds();
      const both = breakdown();
      try {
        const [page, conversationPage] = await fetchBothPages(projectPath, offset, b, both);
        if (!gen.isCurrent("projectTokenStats", g)) return;
        set({
          projectTokenStats: [...get().projectTokenStats, ...page.items],
          projectConversationTokenStats: [...get().projectConversationTokenStats, ...(both ? (conversationPage?.items ?? []) : page.items)],
          projectTokenStatsPagination: pagingOf(page),
        });
      } catch (e) {
        console.error("Failed to load more project token stats:", e);
        if (gen.isCurrent("projectTokenStats", g)) {
          set({ projectTokenStatsPagination: { ...get().projectTokenStatsPagination, isLoadingMore: false } });
        }
      }
    },

    async loadProjectStatsSummary(projectPath) {
      const b = bounds();
      const both = breakdown();
      try {
        const [summary, conversation] = await Promise.all([
          fetchSummary(projectPath, b, "billing_total"),
          both
            ? fetchSummary(projectPath, b, "conversation_only").catch(softly<ProjectStatsSummary>("analytics.notices.projectConversationSummaryFallback"))
            : null,
        ]);
        patchAnalytics({ projectConversationSummary: conversation ?? summary });
        return summary;
      } catch (e) {
        ctx.notify.error("analytics.notices.projectSummaryFailed", { error: errorText(e) });
        throw e;
      }
    },

    async loadSessionComparison(sessionId, projectPath) {
      try {
        return await fetchComparison(sessionId, projectPath, "billing_total", bounds());
      } catch (e) {
        ctx.notify.error("analytics.notices.sessionComparisonFailed", { error: errorText(e) });
        throw e;
      }
    },

    clearTokenStats() {
      gen.next("sessionTokenStats");
      gen.next("projectTokenStats");
      epoch += 1;
      running = 0;
      set(clearedTokenStats());
    },

    async loadGlobalStats() {
      const g = gen.next("globalStats");
      const folder = get().quorelPath;
      if (!folder) return;
      set({ isLoadingGlobalStats: true, globalStatsError: null });
      const providers = [...new Set(get().activeProviders)].sort();
      const custom = get().userMetadata.settings.customQuorelPaths ?? [];
      const both = anySupportsBreakdown(providers);
      const b = bounds();
      try {
        const [billing, conversation] = await Promise.all([
          fetchGlobal(folder, providers, "billing_total", b, custom),
          both
            ? fetchGlobal(folder, providers, "conversation_only", b, custom).catch(softly<GlobalStatsSummary>("analytics.notices.globalConversationFallback"))
            : null,
        ]);
        if (gen.isCurrent("globalStats", g)) set({ globalSummary: billing, globalConversationSummary: both ? conversation : billing });
      } catch (e) {
        const text = errorText(e);
        console.error("Failed to load global stats:", e);
        ctx.notify.error("analytics.notices.globalStatsFailed", { error: text });
        if (gen.isCurrent("globalStats", g)) {
          set({ globalStatsError: text, globalSummary: null, globalConversationSummary: null });
        }
      } finally {
        if (gen.isCurrent("globalStats", g)) set({ isLoadingGlobalStats: false });
      }
    },

    clearGlobalStats() {
      gen.next("globalStats");
      set({ globalSummary: null, globalConversationSummary: null, isLoadingGlobalStats: false });
    },

    setViewingGlobalStats(flag) {
      if (get().isViewingGlobalStats !== flag) set({ isViewingGlobalStats: flag });
    },

    setAnalyticsCurrentView: (currentView) => patchAnalytics({ currentView }),
    setAnalyticsStatsMode: (statsMode) => patchAnalytics({ statsMode }),
    setAnalyticsMetricMode: (metricMode) => patchAnalytics({ metricMode }),
    setAnalyticsProjectSummary: (projectSummary) => patchAnalytics({ projectSummary }),
    setAnalyticsProjectConversationSummary: (projectConversationSummary) => patchAnalytics({ projectConversationSummary }),
    setAnalyticsSessionComparison: (sessionComparison) => patchAnalytics({ sessionComparison }),
    setAnalyticsLoadingProjectSummary: (isLoadingProjectSummary) => patchAnalytics({ isLoadingProjectSummary }),
    setAnalyticsLoadingSessionComparison: (isLoadingSessionComparison) => patchAnalytics({ isLoadingSessionComparison }),
    setAnalyticsProjectSummaryError: (projectSummaryError) => patchAnalytics({ projectSummaryError }),
    setAnalyticsSessionComparisonError: (sessionComparisonError) => patchAnalytics({ sessionComparisonError }),
    setAnalyticsRecentEditsSearchQuery: (recentEditsSearchQuery) => patchAnalytics({ recentEditsSearchQuery }),
    setAnalyticsLoadingRecentEdits: (isLoadingRecentEdits) => patchAnalytics({ isLoadingRecentEdits }),
    setAnalyticsRecentEditsError: (recentEditsError) => patchAnalytics({ recentEditsError }),
    resetAnalytics: () => set({ analytics: { ...initialAnalytics(), recentEditsGeneration: get().analytics.recentEditsGeneration + 1 } }),
    clearAnalyticsErrors: () => patchAnalytics({ projectSummaryError: null, sessionComparisonError: null, recentEditsError: null }),

    async switchToTokenStats() {
      const project = requireProject();
      get().setAnalyticsCurrentView("tokenStats");
      get().clearAnalyticsErrors();
      try {
        await loadTokenViews(project.path);
      } catch (e) {
        console.error("Failed to load token stats:", e);
        throw e;
      }
    },

    async switchToAnalytics() {
      const project = requireProject();
      get().setAnalyticsCurrentView("analytics");
      get().clearAnalyticsErrors();
      await loadSummaryIntoAnalytics(project.path);
      if (get().selectedSession) await get().loadSessionDetails();
    },

    loadSessionDetails() {
      const project = get().selectedProject;
      const session = get().selectedSession;
      if (!project || !session) return Promise.resolve();
      // The view's automatic load and the switch may ask at once: one run serves both.
      const key = JSON.stringify([project.path, session.file_path, bounds()]);
      if (details && details.key === key) return details.run;
      const run = loadDetails(project.path, session).finally(() => {
        if (details?.run === run) details = null;
      });
      details = { key, run };
      return run;
    },

    async setStatsMode(mode, options) {
      const a = get().analytics;
      if (a.statsMode === mode) return;
      get().clearTokenStats();
      patchAnalytics({
        statsMode: mode,
        projectSummary: null,
        projectConversationSummary: null,
        sessionComparison: null,
        projectSummaryError: null,
        sessionComparisonError: null,
      });
      const project = get().selectedProject;
      const view = a.currentView;
      const global = options?.global ?? (view === "analytics" && (get().isViewingGlobalStats || !project));
      try {
        if (global) await get().loadGlobalStats();
        else if (project && view === "tokenStats") await loadTokenViews(project.path);
        else if (project && view === "analytics") {
          await loadSummaryIntoAnalytics(project.path);
          if (get().selectedSession) await get().loadSessionDetails();
        }
      } catch (e) {
        const text = errorText(e) || "common.hooks.projectSummaryLoadFailed";
        ctx.notify.error("analytics.notices.failure", { error: text });
        if (view === "tokenStats") set({ projectTokenStatsError: text });
        else patchAnalytics({ projectSummaryError: text, ...(view === "analytics" && get().selectedSession ? { sessionComparisonError: text } : {}) });
      }
    },

    setMetricMode: (mode) => get().setAnalyticsMetricMode(mode),

    async refreshAnalytics() {
      const view = get().analytics.currentView;
      switch (view) {
        case "tokenStats":
          get().clearTokenStats();
          return get().switchToTokenStats();
        case "analytics":
          patchAnalytics({ projectSummary: null, projectConversationSummary: null, sessionComparison: null });
          // The overview without a project is the global one; it has its own loader.
          if (get().isViewingGlobalStats || !get().selectedProject) return get().loadGlobalStats();
          return get().switchToAnalytics();
        case "recentEdits":
          get().setAnalyticsRecentEdits(null);
          return get().switchToRecentEdits();
        case "board":
          return get().switchToBoard();
        case "messages":
          return;
        default:
          console.warn("Unknown analytics view:", view);
      }
    },

    async reloadForDateFilter() {
      const run = ++dateRuns;
      const current = () => run === dateRuns;
      const view = get().analytics.currentView;
      const project = get().selectedProject;
      if (view === "analytics" && (get().isViewingGlobalStats || !project)) {
        await get().loadGlobalStats();
        return;
      }
      if (!project) return;
      if (view === "tokenStats") {
        await loadTokenViews(project.path).catch((e: unknown) => console.error("Failed to load token stats:", e));
        return;
      }
      if (view !== "analytics") return;
      const session = get().selectedSession;
      patchAnalytics({ isLoadingProjectSummary: true });
      try {
        const summary = await get().loadProjectStatsSummary(project.path);
        if (current()) patchAnalytics({ projectSummary: summary, projectSummaryError: null });
      } catch (e) {
        if (current()) patchAnalytics({ projectSummaryError: errorText(e) || "common.hooks.projectSummaryLoadFailed" });
      } finally {
        if (current()) patchAnalytics({ isLoadingProjectSummary: false });
      }
      if (!session) {
        if (current()) patchAnalytics({ sessionComparison: null, sessionComparisonError: null });
        return;
      }
      patchAnalytics({ isLoadingSessionComparison: true });
      try {
        const [comparison] = await Promise.all([
          fetchComparison(session.actual_session_id, project.path, "billing_total", bounds()),
          get().loadSessionTokenStats(session.file_path),
        ]);
        if (current()) patchAnalytics({ sessionComparison: comparison, sessionComparisonError: null });
      } catch (e) {
        // No notice here: the detail tab shows the failure itself.
        if (current()) patchAnalytics({ sessionComparison: null, sessionComparisonError: errorText(e) || "common.hooks.sessionComparisonLoadFailed" });
      } finally {
        if (current()) patchAnalytics({ isLoadingSessionComparison: false });
      }
    },
  };
};
