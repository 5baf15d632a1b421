// The recent file edits: the list of the full-page view (kept in the analytics record) and
// the docked panel's own list with its stored choices. Both ask through one shared fetcher,
// so the page and the panel asking the same page at once make one call.
import { client } from "../client";
import type { SliceCreator } from "../state";
import { errorText, KeyedError } from "../types";
import type { RecentEditsGrouping, RecentEditsPage, RecentFileEdit } from "../../api/recentEdits";
import { recordsRecentEdits } from "../../lib/providers";
import { readFlag, writeFlag } from "./messageFilters";
import {
  initialRecentEditsPaging,
  sharedRequests,
  STATS_PAGE_SIZE,
  type AnalyticsState,
  type RecentEditsPaging,
} from "./stats";

export type RecentEditsScope = "project" | "session";
export type RecentEditsMode = "page" | "docked";
export type RecentEditsDensity = "standard" | "compact";

export interface RecentEditsDockRequest {
  projectPath: string;
  scope: RecentEditsScope;
  grouping: RecentEditsGrouping;
  sessionFilePath?: string | null;
}

export interface RecentEditsDockList {
  files: RecentFileEdit[];
  totalEditsCount: number;
  uniqueFilesCount: number;
  projectCwd: string | null;
  offset: number;
  limit: number;
  hasMore: boolean;
  requestKey: string;
  request: RecentEditsDockRequest;
}

/** What names a panel list: the session file counts only in the session scope. */
export function recentEditsDockKey(r: RecentEditsDockRequest): string {
  return JSON.stringify([r.projectPath, r.scope, r.grouping, r.scope === "session" ? (r.sessionFilePath ?? "") : ""]);
}

export interface RecentEditsPrefs {
  recentEditsMode: RecentEditsMode;
  recentEditsDensityPage: RecentEditsDensity;
  recentEditsDensityDock: RecentEditsDensity;
  recentEditsScope: RecentEditsScope;
  recentEditsGroupingProject: RecentEditsGrouping;
  recentEditsGroupingSession: RecentEditsGrouping;
  recentEditsMissingOnly: boolean;
  isRecentEditsDockOpen: boolean;
}

const PREF_KEYS = {
  recentEditsMode: "recent-edits-mode",
  recentEditsDensityPage: "recent-edits-density-page",
  recentEditsDensityDock: "recent-edits-density-dock",
  recentEditsScope: "recent-edits-scope",
  recentEditsGroupingProject: "recent-edits-grouping-project",
  recentEditsGroupingSession: "recent-edits-grouping-session",
  recentEditsMissingOnly: "recent-edits-missing-only",
  isRecentEditsDockOpen: "recent-edits-dock-open",
} as const;

/** A stored choice outside the allowed ones counts as absent. */
function readChoice<T extends string>(key: string, allowed: readonly T[], fallback: T): T {
  try {
    const v = localStorage.getItem(key);
    return v !== null && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
  } catch {
    return fallback;
  }
}

function writeChoice(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Not remembered, still in force for this page.
  }
}

export function readRecentEditsPrefs(): RecentEditsPrefs {
  const density = ["standard", "compact"] as const;
  const grouping = ["file", "edit"] as const;
  return {
    recentEditsMode: readChoice(PREF_KEYS.recentEditsMode, ["page", "docked"], "page"),
    recentEditsDensityPage: readChoice(PREF_KEYS.recentEditsDensityPage, density, "standard"),
    recentEditsDensityDock: readChoice(PREF_KEYS.recentEditsDensityDock, density, "compact"),
    recentEditsScope: readChoice(PREF_KEYS.recentEditsScope, ["project", "session"], "session"),
    recentEditsGroupingProject: readChoice(PREF_KEYS.recentEditsGroupingProject, grouping, "file"),
    recentEditsGroupingSession: readChoice(PREF_KEYS.recentEditsGroupingSession, grouping, "edit"),
    recentEditsMissingOnly: readFlag(PREF_KEYS.recentEditsMissingOnly, false),
    isRecentEditsDockOpen: readFlag(PREF_KEYS.isRecentEditsDockOpen, false),
  };
}

export interface RecentEditsDockFields {
  recentEditsDock: RecentEditsDockList | null;
  recentEditsDockRequestedKey: string | null;
  isLoadingRecentEditsDock: boolean;
  isLoadingMoreRecentEditsDock: boolean;
  recentEditsDockError: string | null;
}

/** The panel's list at rest; selecting another project returns to it. */
export const clearedRecentEditsDock = (): RecentEditsDockFields => ({
  recentEditsDock: null,
  recentEditsDockRequestedKey: null,
  isLoadingRecentEditsDock: false,
  isLoadingMoreRecentEditsDock: false,
  recentEditsDockError: null,
});

/** The density shown: the dock's own when docked, else the page's. */
export const recentEditsDensityInUse = (s: RecentEditsPrefs) => (s.recentEditsMode === "docked" ? s.recentEditsDensityDock : s.recentEditsDensityPage);
/** The grouping of a scope. */
export const recentEditsGroupingOf = (s: RecentEditsPrefs, scope: RecentEditsScope) =>
  scope === "session" ? s.recentEditsGroupingSession : s.recentEditsGroupingProject;

export interface RecentEditsSlice extends RecentEditsPrefs, RecentEditsDockFields {
  setAnalyticsRecentEdits(page: RecentEditsPage | null, projectPath?: string): void;
  /** The page list of that project is out of date: the view loads it again. */
  invalidateRecentEdits(projectPath: string): void;
  /** The first page of a project's edits, one row per file. */
  loadRecentEdits(projectPath: string): Promise<RecentEditsPage>;
  loadMoreRecentEdits(projectPath: string): Promise<void>;
  switchToRecentEdits(): Promise<void>;

  setRecentEditsMode(mode: RecentEditsMode): void;
  setRecentEditsDensity(mode: RecentEditsMode, density: RecentEditsDensity): void;
  setRecentEditsScope(scope: RecentEditsScope): void;
  setRecentEditsGrouping(scope: RecentEditsScope, grouping: RecentEditsGrouping): void;
  setRecentEditsMissingOnly(flag: boolean): void;
  setRecentEditsDockOpen(open: boolean): void;
  toggleRecentEditsDock(): void;
  loadRecentEditsDock(request: RecentEditsDockRequest): Promise<void>;
  loadMoreRecentEditsDock(request: RecentEditsDockRequest): Promise<void>;
  clearRecentEditsDock(): void;
  /** After a restore the file is on disk again. */
  markRecentEditsDockFileRestored(filePath: string): void;
}

const pagingOf = (page: RecentEditsPage): RecentEditsPaging => ({
  totalEditsCount: page.total_edits_count,
  uniqueFilesCount: page.unique_files_count,
  offset: page.offset,
  limit: page.limit,
  hasMore: page.has_more,
  isLoadingMore: false,
});

const dockPageOf = (page: RecentEditsPage) => ({
  totalEditsCount: page.total_edits_count,
  uniqueFilesCount: page.unique_files_count,
  offset: page.offset,
  limit: page.limit,
  hasMore: page.has_more,
});

export const createRecentEditsSlice: SliceCreator<RecentEditsSlice> = (set, get, ctx) => {
  const shared = sharedRequests();
  const fetchEdits = (projectPath: string, offset: number, limit: number, sessionFilePath?: string | null, grouping?: RecentEditsGrouping) =>
    shared(`recentEdits:${JSON.stringify([projectPath, offset, limit, sessionFilePath ?? "", grouping ?? "file"])}`, () =>
      client().api("get_recent_edits", {
        projectPath,
        offset,
        limit,
        ...(sessionFilePath ? { sessionFilePath } : {}),
        ...(grouping ? { grouping } : {}),
      }),
    );

  const patchAnalytics = (patch: Partial<AnalyticsState>) => set({ analytics: { ...get().analytics, ...patch } });
  const selectedPath = () => get().selectedProject?.path ?? null;
  // Page-list requests: a newer one (or a switch) makes older answers stale.
  let pageRequests = 0;
  let dockRequests = 0;

  const persist = <K extends keyof RecentEditsPrefs>(key: K, value: RecentEditsPrefs[K]) => {
    set({ [key]: value } as Pick<RecentEditsPrefs, K>);
    if (typeof value === "boolean") writeFlag(PREF_KEYS[key], value);
    else writeChoice(PREF_KEYS[key], value as string);
  };

  return {
    ...readRecentEditsPrefs(),
    ...clearedRecentEditsDock(),

    setAnalyticsRecentEdits(page, projectPath) {
      const a = get().analytics;
      patchAnalytics(
        page
          ? {
              recentEdits: {
                files: page.files,
                total_edits_count: page.total_edits_count,
                unique_files_count: page.unique_files_count,
                project_cwd: page.project_cwd ?? null,
                ...(projectPath === undefined ? {} : { requestedProjectPath: projectPath }),
              },
              recentEditsPagination: pagingOf(page),
              recentEditsGeneration: a.recentEditsGeneration + 1,
            }
          : { recentEdits: null, recentEditsPagination: initialRecentEditsPaging(), recentEditsGeneration: a.recentEditsGeneration + 1 },
      );
    },

    invalidateRecentEdits(projectPath) {
      const a = get().analytics;
      if (!a.recentEdits || a.recentEdits.requestedProjectPath !== projectPath) return;
      const { requestedProjectPath: _, ...rest } = a.recentEdits;
      patchAnalytics({ recentEdits: rest, recentEditsGeneration: a.recentEditsGeneration + 1 });
    },

    loadRecentEdits: (projectPath) => fetchEdits(projectPath, 0, STATS_PAGE_SIZE),

    async loadMoreRecentEdits(projectPath) {
      const a = get().analytics;
      const paging = a.recentEditsPagination;
      if (!projectPath.trim() || !paging.hasMore || paging.isLoadingMore) return;
      if (!a.recentEdits || a.recentEdits.requestedProjectPath !== projectPath) return;
      const request = ++pageRequests;
      const generation = a.recentEditsGeneration;
      patchAnalytics({ recentEditsPagination: { ...paging, isLoadingMore: true } });
      const current = () => {
        const now = get().analytics;
        return (
          request === pageRequests &&
          selectedPath() === projectPath &&
          now.recentEdits?.requestedProjectPath === projectPath &&
          now.recentEditsGeneration === generation
        );
      };
      try {
        const page = await fetchEdits(projectPath, a.recentEdits.files.length, STATS_PAGE_SIZE);
        if (!current()) return;
        const held = get().analytics;
        patchAnalytics({
          recentEdits: {
            ...held.recentEdits!,
            files: [...held.recentEdits!.files, ...page.files],
            total_edits_count: page.total_edits_count,
            unique_files_count: page.unique_files_count,
            project_cwd: page.project_cwd ?? held.recentEdits!.project_cwd,
          },
          recentEditsPagination: pagingOf(page),
          recentEditsGeneration: held.recentEditsGeneration + 1,
        });
      } catch (e) {
        console.error("Failed to load more edits:", e);
        if (current()) {
          const text = errorText(e);
          ctx.notify.error("recentEdits.loadMoreError", { error: text });
          patchAnalytics({ recentEditsError: text });
        }
      } finally {
        if (request === pageRequests) {
          const now = get().analytics;
          if (now.recentEditsPagination.isLoadingMore) patchAnalytics({ recentEditsPagination: { ...now.recentEditsPagination, isLoadingMore: false } });
        }
      }
    },

    async switchToRecentEdits() {
      const project = get().selectedProject;
      if (!project) throw new KeyedError("common.hooks.noProjectSelected");
      get().setAnalyticsCurrentView("recentEdits");
      get().clearAnalyticsErrors();
      // A provider whose sessions record no edits has none to ask for; the view says so.
      if (!recordsRecentEdits(project.provider)) return;
      if (get().analytics.recentEdits?.requestedProjectPath === project.path) return;
      const request = ++pageRequests;
      const current = () => request === pageRequests && selectedPath() === project.path;
      patchAnalytics({ isLoadingRecentEdits: true });
      try {
        const page = await get().loadRecentEdits(project.path);
        if (current()) get().setAnalyticsRecentEdits(page, project.path);
      } catch (e) {
        if (current()) patchAnalytics({ recentEditsError: errorText(e) || "common.hooks.recentEditsLoadFailed" });
        throw e;
      } finally {
        if (current()) patchAnalytics({ isLoadingRecentEdits: false });
      }
    },

    setRecentEditsMode: (mode) => persist("recentEditsMode", mode),
    setRecentEditsDensity: (mode, density) => persist(mode === "docked" ? "recentEditsDensityDock" : "recentEditsDensityPage", density),
    setRecentEditsScope: (scope) => persist("recentEditsScope", scope),
    setRecentEditsGrouping: (scope, grouping) => persist(scope === "session" ? "recentEditsGroupingSession" : "recentEditsGroupingProject", grouping),
    setRecentEditsMissingOnly: (flag) => persist("recentEditsMissingOnly", flag),
    setRecentEditsDockOpen: (open) => persist("isRecentEditsDockOpen", open),
    toggleRecentEditsDock: () => persist("isRecentEditsDockOpen", !get().isRecentEditsDockOpen),

    async loadRecentEditsDock(request) {
      const project = get().selectedProject;
      if (project?.path === request.projectPath && !recordsRecentEdits(project.provider)) return;
      const key = recentEditsDockKey(request);
      const held = get().recentEditsDock;
      if (held && held.requestKey === key && held.files.length > 0) {
        set({ recentEditsDockRequestedKey: key });
        return;
      }
      const run = ++dockRequests;
      set({ isLoadingRecentEditsDock: true, isLoadingMoreRecentEditsDock: false, recentEditsDockRequestedKey: key, recentEditsDockError: null });
      const current = () => run === dockRequests && get().recentEditsDockRequestedKey === key;
      try {
        const page = await fetchEdits(
          request.projectPath,
          0,
          STATS_PAGE_SIZE,
          request.scope === "session" ? request.sessionFilePath : undefined,
          request.grouping,
        );
        if (!current()) return;
        set({
          recentEditsDock: { ...dockPageOf(page), files: page.files, projectCwd: page.project_cwd ?? null, requestKey: key, request },
        });
      } catch (e) {
        console.error("Failed to load recent edits:", e);
        if (current()) set({ recentEditsDockError: errorText(e) || "common.hooks.recentEditsLoadFailed" });
      } finally {
        if (run === dockRequests) set({ isLoadingRecentEditsDock: false });
      }
    },

    async loadMoreRecentEditsDock(request) {
      const key = recentEditsDockKey(request);
      const held = get().recentEditsDock;
      if (!held || held.requestKey !== key || !held.hasMore || get().isLoadingMoreRecentEditsDock) return;
      const run = ++dockRequests;
      set({ isLoadingMoreRecentEditsDock: true });
      const current = () => run === dockRequests && get().recentEditsDock?.requestKey === key;
      try {
        const page = await fetchEdits(
          request.projectPath,
          held.files.length,
          STATS_PAGE_SIZE,
          request.scope === "session" ? request.sessionFilePath : undefined,
          request.grouping,
        );
        if (!current()) return;
        const now = get().recentEditsDock!;
        set({
          recentEditsDock: { ...now, ...dockPageOf(page), files: [...now.files, ...page.files], projectCwd: page.project_cwd ?? now.projectCwd },
        });
      } catch (e) {
        console.error("Failed to load more edits:", e);
        if (current()) set({ recentEditsDockError: errorText(e) });
      } finally {
        if (run === dockRequests) set({ isLoadingMoreRecentEditsDock: false });
      }
    },

    clearRecentEditsDock: () => set(clearedRecentEditsDock()),

    markRecentEditsDockFileRestored(filePath) {
      const held = get().recentEditsDock;
      if (!held) return;
      set({ recentEditsDock: { ...held, files: held.files.map((f) => (f.file_path === filePath ? { ...f, exists_on_disk: true } : f)) } });
    },
  };
};
