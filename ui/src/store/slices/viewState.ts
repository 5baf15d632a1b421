// Fields of the slices whose behaviour lives with the views that own them (messages,
// search, analytics, board, filters, ...). They are declared here with their defaults so
// the store has its full layout and the project actions can reset them in one place.
import { client } from "../client";
import type { SliceCreator } from "../state";
import type { QuorelSession } from "../types";

export type AnalyticsView = "messages" | "tokenStats" | "analytics" | "recentEdits" | "board" | "archive";

export interface DateFilter {
  start: Date | null;
  end: Date | null;
}

export interface MessageFilter {
  roles: { user: boolean; assistant: boolean };
  contentTypes: { text: boolean; thinking: boolean; toolCalls: boolean; commands: boolean; parallelTasks: boolean };
}

export const defaultMessageFilter = (): MessageFilter => ({
  roles: { user: true, assistant: true },
  contentTypes: { text: true, thinking: true, toolCalls: true, commands: true, parallelTasks: true },
});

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
  // search
  sessionSearch: { query: string; matches: unknown[]; currentMatchIndex: number };
  // analytics
  analytics: { currentView: AnalyticsView; statsMode: "billing_total" | "conversation_only"; projectSummary: unknown | null; sessionComparison: unknown | null; recentEdits: unknown | null };
  // global statistics
  globalSummary: unknown | null;
  globalConversationSummary: unknown | null;
  isLoadingGlobalStats: boolean;
  isViewingGlobalStats: boolean;
  // capture
  isCaptureMode: boolean;
  hiddenMessageIds: string[];
  selectedMessageIds: string[];
  selectionAnchor: string | null;
  isCapturing: boolean;
  // board
  boardSessions: Record<string, unknown>;
  visibleSessionIds: string[];
  allSortedSessionIds: string[];
  // filters
  dateFilter: DateFilter;
  userOnlyFilter: boolean;
  showParallelTasksInNavigator: boolean;
  messageFilter: MessageFilter;
  // target message
  targetMessageUuid: string | null;
  shouldHighlightTarget: boolean;
  // live refresh
  watcherEnabled: boolean;
  lastUpdateTime: number | null;
  activeSessionNearBottom: boolean;
  // navigator, minimap
  isNavigatorOpen: boolean;
  isMinimapOpen: boolean;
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

function storedFlag(key: string, def: boolean): boolean {
  try {
    const v = localStorage.getItem(key);
    return v === null ? def : v === "true";
  } catch {
    return def;
  }
}

/** What selecting another project or clearing the selection resets. */
export function clearedViewState(): Partial<ViewStateSlices> {
  return {
    messages: [],
    pagination: { offset: 0, totalCount: 0, hasMore: false, isLoadingMore: false },
    isLoadingMessages: false,
    subagentSessions: [],
    subagentParentStack: [],
    sessionSearch: { query: "", matches: [], currentMatchIndex: -1 },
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
  ...(clearedViewState() as Required<ReturnType<typeof clearedViewState>>),
  async selectSession(session) {
    set({ selectedSession: session } as never);
    client().writeDeepLink({ sessionId: session.actual_session_id || session.session_id, messageId: null });
  },
  globalSummary: null,
  globalConversationSummary: null,
  isLoadingGlobalStats: false,
  isViewingGlobalStats: false,
  isLoadingTokenStats: false,
  isCaptureMode: false,
  hiddenMessageIds: [],
  selectedMessageIds: [],
  selectionAnchor: null,
  isCapturing: false,
  userOnlyFilter: false,
  showParallelTasksInNavigator: false,
  messageFilter: defaultMessageFilter(),
  watcherEnabled: true,
  lastUpdateTime: null,
  activeSessionNearBottom: true,
  isNavigatorOpen: storedFlag("navigator-open", true),
  isMinimapOpen: storedFlag("minimap-open", false),
  recentEditsMode: (() => {
    try {
      return localStorage.getItem("recent-edits-mode") === "docked" ? "docked" : "page";
    } catch {
      return "page";
    }
  })(),
  archive: { archives: [], isLoading: false },
});
