// Named views of the store for the screens that read several values at once. A view reads one
// with `useAppSelector(selectX)`, which re-renders only when one of the values changes.
import { normalizeProviderId } from "../lib/providers";
import type { AppState } from "./state";

/** The footer's status text key, the first that applies; null when idle. */
export function statusLineKey(s: AppState, isCheckingUpdate = false): string | null {
  if (isCheckingUpdate) return "common.settings.checking";
  if (s.isLoading) return "status.initializing";
  if (s.isLoadingTokenStats || s.isLoadingGlobalStats) return "status.loadingStats";
  if (s.isLoadingMessages) return "status.loadingMessages";
  if (s.isLoadingProjects) return "status.scanning";
  if (s.isLoadingSessions) return "status.loadingSessions";
  return null;
}

// ---- shell --------------------------------------------------------------------------

export const selectLayout = (s: AppState) => ({
  error: s.error,
  project: s.selectedProject,
  view: s.analytics.currentView,
});

export const selectFooterFigures = (s: AppState) => ({
  projects: s.projects.length,
  sessions: s.sessions.length,
  messages: s.analytics.currentView === "messages" && s.selectedSession ? s.messages.length : null,
  more: s.pagination.hasMore,
});

export const selectSessionsPane = (s: AppState) => ({
  project: s.selectedProject!,
  total: s.sessionsTotal,
});

/** Which view shows, for whom. */
export const selectCurrentView = (s: AppState) => ({
  view: s.analytics.currentView,
  session: s.selectedSession,
  global: s.isViewingGlobalStats,
  hasProject: s.selectedProject !== null,
});

export const selectHeader = (s: AppState) => ({
  project: s.selectedProject,
  session: s.selectedSession,
  view: s.analytics.currentView,
  busy: s.isRefreshingAllConversations || s.isLoadingProjects || s.isLoadingSessions || s.isLoadingMessages,
  spinning: s.isRefreshingAllConversations,
});

export const selectOpenSession = (s: AppState) => ({
  session: s.selectedSession,
  project: s.selectedProject,
  metadata: s.userMetadata,
});

export const selectDisplaySettings = (s: AppState) => ({
  showSystemMessages: s.showSystemMessages,
  excludeSidechain: s.excludeSidechain,
  isMinimapOpen: s.isMinimapOpen,
  fontScale: s.fontScale,
  highContrast: s.highContrast,
  provider: s.selectedProject ? normalizeProviderId(s.selectedProject.provider) : null,
});

// ---- projects and sessions ---------------------------------------------------------------

export const selectExplorer = (s: AppState) => ({
  projects: s.projects,
  selectedProject: s.selectedProject,
  selectedSession: s.selectedSession,
  hasLoadedSessions: s.sessions.length > 0,
  providers: s.providers,
  activeProviders: s.activeProviders,
  isDetecting: s.isDetectingProviders,
  isLoadingProjects: s.isLoadingProjects,
  userMetadata: s.userMetadata,
  groupingMode: s.getEffectiveGroupingMode(),
  isViewingGlobalStats: s.isViewingGlobalStats,
});

export const selectSessionListSettings = (s: AppState) => ({
  order: s.sessionSortOrder,
  source: s.sessionEntrypointFilter,
  metadata: s.userMetadata,
  selectionMode: s.isSessionSelectionMode,
  selectionIds: s.sessionSelectionIds,
});

export const selectProjectSessions = (s: AppState) => ({
  sessions: s.sessions,
  sessionsTotal: s.sessionsTotal,
  hasMoreSessions: s.hasMoreSessions,
  selectedSession: s.selectedSession,
  isLoading: s.isLoadingSessions,
  isLoadingMoreSessions: s.isLoadingMoreSessions,
  error: s.sessionsError,
});

// ---- messages -------------------------------------------------------------------------

export const selectMessagePane = (s: AppState) => ({
  messages: s.messages,
  isLoadingMessages: s.isLoadingMessages,
  messagesError: s.messagesError,
  selectedSession: s.selectedSession,
  sessionSearch: s.sessionSearch,
  isNavigatorOpen: s.isNavigatorOpen,
});

export const selectViewer = (s: AppState) => ({
  pagination: s.pagination,
  isLoadingMessages: s.isLoadingMessages,
  subagentSessions: s.subagentSessions,
  parentSessionStack: s.parentSessionStack,
  toolUseToSubagentMap: s.toolUseToSubagentMap,
  messageFilter: s.messageFilter,
  targetMessageUuid: s.targetMessageUuid,
  shouldHighlightTarget: s.shouldHighlightTarget,
  isMinimapOpen: s.isMinimapOpen,
  isCaptureMode: s.isCaptureMode,
  hiddenMessageIds: s.hiddenMessageIds,
  selectedMessageIds: s.selectedMessageIds,
});

export const selectMessageFilterControls = (s: AppState) => ({
  messageFilter: s.messageFilter,
  toggleRole: s.toggleRole,
  toggleContentType: s.toggleContentType,
  resetMessageFilter: s.resetMessageFilter,
});

export const selectNavigator = (s: AppState) => ({
  targetMessageUuid: s.targetMessageUuid,
  userOnlyFilter: s.userOnlyFilter,
  showParallelTasksInNavigator: s.showParallelTasksInNavigator,
});
