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
