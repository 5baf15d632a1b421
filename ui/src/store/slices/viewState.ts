// Fields of the slices whose behaviour lives with the views that own them (messages,
// search, analytics, board, filters, ...). They are declared here with their defaults so
// the store has its full layout and the project actions can reset them in one place.
import type { SliceCreator } from "../state";
import { KeyedError } from "../types";
import { normalizeProviderId, PRIMARY_PROVIDER } from "../../lib/providers";
import { clearedMessages, type MessagesSlice } from "./messages";
import { clearedSessionSelection, type SessionSelectionSlice } from "./sessionSelection";
import type { MessageFiltersSlice } from "./messageFilters";
import { emptySessionSearch, type SessionSearchSlice } from "./sessionSearch";
import { clearedTokenStats, initialAnalytics, type StatsSlice, type TokenStatsFields } from "./stats";
import { clearedBoard, type BoardSlice } from "./board";
import { sessionSpan, type BoardSessionData } from "../boardData";
import { clearedRecentEditsDock, type RecentEditsDockFields } from "./recentEdits";

export type AnalyticsView = "messages" | "tokenStats" | "analytics" | "recentEdits" | "board" | "settings" | "archive";

export interface ViewStateSlices {
  // board
  boardSessions: Record<string, BoardSessionData>;
  visibleSessionIds: string[];
  allSortedSessionIds: string[];
  switchToMessages(): void;
  /** The board reads primary-provider logs only; other projects stay on their messages. */
  switchToBoard(): Promise<void>;
  /** Resets what the analytics views, token statistics and the board hold. */
  clearAll(): void;
}

// The per-project fields of the views, at their defaults.
const projectViewDefaults = (): Pick<ViewStateSlices, "boardSessions" | "visibleSessionIds" | "allSortedSessionIds"> &
  Omit<ReturnType<typeof clearedBoard>, "boardSessions" | "visibleSessionIds" | "allSortedSessionIds"> &
  Pick<StatsSlice, "analytics"> &
  TokenStatsFields &
  RecentEditsDockFields => ({
  ...clearedTokenStats(),
  analytics: initialAnalytics(),
  ...clearedBoard(),
  ...clearedRecentEditsDock(),
});

/** What selecting another project or clearing the selection resets. */
export function clearedViewState(): Partial<ViewStateSlices & BoardSlice & StatsSlice & RecentEditsDockFields & MessagesSlice & SessionSelectionSlice & SessionSearchSlice & MessageFiltersSlice> {
  return {
    ...clearedMessages(),
    ...projectViewDefaults(),
    sessionSearch: emptySessionSearch(),
    dateFilter: { start: null, end: null },
    targetMessageUuid: null,
    shouldHighlightTarget: false,
    ...clearedSessionSelection(),
  };
}

export const createViewStateSlices: SliceCreator<ViewStateSlices> = (_set, get, ctx) => ({
  switchToMessages() {
    get().setAnalyticsCurrentView("messages");
    get().clearAnalyticsErrors();
  },
  async switchToBoard() {
    const project = get().selectedProject;
    if (!project) throw new KeyedError("session.noProjectSelected");
    if (normalizeProviderId(project.provider) !== PRIMARY_PROVIDER) {
      get().setAnalyticsCurrentView("messages");
      ctx.notify.warning("session.boardNotSupported");
      return;
    }
    get().setAnalyticsCurrentView("board");
    get().clearAnalyticsErrors();
    const { sessions, boardSessions, allSortedSessionIds } = get();
    if (sessions.length === 0) return;
    const first = allSortedSessionIds[0] !== undefined ? boardSessions[allSortedSessionIds[0]] : undefined;
    const stale = !first || first.session.project_name !== project.name || allSortedSessionIds.length < sessions.length;
    if (!stale) return;
    try {
      await get().loadBoardSessions(sessions);
      const span = sessionSpan(sessions);
      if (span) get().setDateFilter(span);
    } catch (e) {
      console.error("Failed to load board:", e);
      globalThis.alert?.(`Failed to load board: ${e instanceof Error ? e.message : String(e)}`);
    }
  },
  clearAll() {
    get().resetAnalytics();
    get().clearTokenStats();
    get().clearBoard();
  },
  boardSessions: {},
  visibleSessionIds: [],
  allSortedSessionIds: [],
});
