// Fields of the slices whose behaviour lives with the views that own them (messages,
// search, analytics, board, filters, ...). They are declared here with their defaults so
// the store has its full layout and the project actions can reset them in one place.
import { client } from "../client";
import type { SliceCreator } from "../state";
import type { QuorelSession } from "../types";
import type { MessageFiltersSlice } from "./messageFilters";
import { emptySessionSearch, type SessionSearchSlice } from "./sessionSearch";

export type AnalyticsView = "messages" | "tokenStats" | "analytics" | "recentEdits" | "board" | "archive";

export interface ViewStateSlices {
  // messages
  messages: unknown[];
  pagination: { offset: number; totalCount: number; hasMore: boolean; isLoadingMore: boolean };
  isLoadingMessages: boolean;
  subagentSessions: unknown[];
  subagentParentStack: QuorelSession[];
  sessionTokenStats: unknown | null;
  projectTokenStats: unknown[];
  isLoadingTokenStats: boolean;
  /** Opens a session; the message view replaces this with its paged loader. */
  selectSession(session: QuorelSession): Promise<void>;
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
  // live refresh
  watcherEnabled: boolean;
  lastUpdateTime: number | null;
  activeSessionNearBottom: boolean;
  // recent-edits dock
  recentEditsMode: "page" | "docked";
  recentEditsDock: { open: boolean; edits: unknown | null };
  // archives
  archive: { archives: unknown[]; isLoading: boolean };
  // session selection
  isSessionSelectionMode: boolean;
  sessionSelectionIds: string[];
  sessionSelectionAnchor: string | null;
}

/** What selecting another project or clearing the selection resets. */
export function clearedViewState(): Partial<ViewStateSlices & SessionSearchSlice & MessageFiltersSlice> {
  return {
    messages: [],
    pagination: { offset: 0, totalCount: 0, hasMore: false, isLoadingMore: false },
    isLoadingMessages: false,
    subagentSessions: [],
    subagentParentStack: [],
    sessionSearch: emptySessionSearch(),
    sessionTokenStats: null,
    projectTokenStats: [],
    analytics: { currentView: "messages", statsMode: "billing_total", projectSummary: null, sessionComparison: null, recentEdits: null },
    boardSessions: {},
    visibleSessionIds: [],
    allSortedSessionIds: [],
    recentEditsDock: { open: false, edits: null },
    dateFilter: { start: null, end: null },
    targetMessageUuid: null,
    shouldHighlightTarget: false,
    isSessionSelectionMode: false,
    sessionSelectionIds: [],
    sessionSelectionAnchor: null,
  };
}

export const createViewStateSlices: SliceCreator<ViewStateSlices> = (set) => ({
  ...(clearedViewState() as Required<ViewStateSlices>),
  async selectSession(session) {
    set({ selectedSession: session } as never);
    client().writeDeepLink({ sessionId: session.actual_session_id || session.session_id, messageId: null });
  },
  globalSummary: null,
  globalConversationSummary: null,
  isLoadingGlobalStats: false,
  isViewingGlobalStats: false,
  isLoadingTokenStats: false,
  watcherEnabled: true,
  lastUpdateTime: null,
  activeSessionNearBottom: true,
  recentEditsMode: (() => {
    try {
      return localStorage.getItem("recent-edits-mode") === "docked" ? "docked" : "page";
    } catch {
      return "page";
    }
  })(),
  archive: { archives: [], isLoading: false },
});
