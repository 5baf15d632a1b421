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

export type AnalyticsView = "messages" | "tokenStats" | "analytics" | "recentEdits" | "board" | "settings" | "archive";

export interface ViewStateSlices {
  // token statistics of the messages slice
  sessionTokenStats: unknown | null;
  projectTokenStats: unknown[];
  isLoadingTokenStats: boolean;
  // analytics
  analytics: { currentView: AnalyticsView; statsMode: "billing_total" | "conversation_only"; projectSummary: unknown | null; sessionComparison: unknown | null; recentEdits: unknown | null };
  // global statistics
  globalSummary: unknown | null;
  globalConversationSummary: unknown | null;
  isLoadingGlobalStats: boolean;
  isViewingGlobalStats: boolean;
  // board
  boardSessions: Record<string, unknown>;
  visibleSessionIds: string[];
  allSortedSessionIds: string[];
  // recent-edits dock
  recentEditsMode: "page" | "docked";
  recentEditsDock: { open: boolean; edits: unknown | null };
  setAnalyticsCurrentView(view: AnalyticsView): void;
  setViewingGlobalStats(flag: boolean): void;
  switchToMessages(): void;
  /** The board reads primary-provider logs only; other projects stay on their messages. */
  switchToBoard(): void;
  /** Resets what the analytics views, token statistics and the board hold. */
  clearAll(): void;
}

// The per-project fields of the views, at their defaults.
const projectViewDefaults = (): Pick<
  ViewStateSlices,
  "sessionTokenStats" | "projectTokenStats" | "analytics" | "boardSessions" | "visibleSessionIds" | "allSortedSessionIds" | "recentEditsDock"
> => ({
  sessionTokenStats: null,
  projectTokenStats: [],
  analytics: { currentView: "messages", statsMode: "billing_total", projectSummary: null, sessionComparison: null, recentEdits: null },
  boardSessions: {},
  visibleSessionIds: [],
  allSortedSessionIds: [],
  recentEditsDock: { open: false, edits: null },
});

/** What selecting another project or clearing the selection resets. */
export function clearedViewState(): Partial<ViewStateSlices & MessagesSlice & SessionSelectionSlice & SessionSearchSlice & MessageFiltersSlice> {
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

export const createViewStateSlices: SliceCreator<ViewStateSlices> = (set, get, ctx) => ({
  setAnalyticsCurrentView: (view) => set({ analytics: { ...get().analytics, currentView: view } }),
  setViewingGlobalStats: (flag) => set({ isViewingGlobalStats: flag }),
  switchToMessages: () => get().setAnalyticsCurrentView("messages"),
  switchToBoard() {
    const project = get().selectedProject;
    if (!project) throw new KeyedError("session.noProjectSelected");
    if (normalizeProviderId(project.provider) !== PRIMARY_PROVIDER) {
      get().setAnalyticsCurrentView("messages");
      ctx.notify.warning("session.boardNotSupported");
      return;
    }
    get().setAnalyticsCurrentView("board");
  },
  clearAll: () =>
    set({
      analytics: { ...get().analytics, projectSummary: null, sessionComparison: null, recentEdits: null },
      sessionTokenStats: null,
      projectTokenStats: [],
      boardSessions: {},
      visibleSessionIds: [],
      allSortedSessionIds: [],
    }),
  ...projectViewDefaults(),
  globalSummary: null,
  globalConversationSummary: null,
  isLoadingGlobalStats: false,
  isViewingGlobalStats: false,
  isLoadingTokenStats: false,
  recentEditsMode: (() => {
    try {
      return localStorage.getItem("recent-edits-mode") === "docked" ? "docked" : "page";
    } catch {
      return "page";
    }
  })(),
});
