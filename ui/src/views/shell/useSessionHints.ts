// Drives the session hints of this page: the start-up hint once projects are ready, hints
// that later starts hand over (desktop) and back/forward over deep links (browser).
import { useEffect, useRef } from "react";
import { readDeepLink, subscribeDeepLink } from "../../app/deepLink";
import { toastNotifier } from "../../app/Notices";
import { SessionHintDriver, type HintSources } from "../../app/sessionHint";
import { listenForSessionHints } from "../../app/sessionHintEvents";
import { useAppStore } from "../../store";

function sources(): HintSources {
  const st = useAppStore.getState;
  const showMessage = (id: string) => {
    st().setAnalyticsCurrentView("messages");
    st().navigateToMessage(id, { historyMode: "none" });
  };
  return {
    deps: () => ({
      projects: st().projects,
      loadSessions: (p) => st().fetchProjectSessions(p),
      selectedSessionPath: () => st().selectedSession?.file_path ?? null,
      customName: (id) => st().userMetadata.sessions[id]?.customName,
      open: async (project, session, isCurrent) => {
        await st().selectProject(project);
        if (isCurrent()) await st().selectSession(session, { historyMode: "none" });
      },
      openPicker: (candidates, value) => st().openSessionPicker(candidates, value),
      notFound: () => toastNotifier.error("search.sessionNotFound"),
    }),
    startupHint: () => st().fetchStartupSessionHint(),
    deepLink: readDeepLink,
    openedSessionId: () => {
      const s = st().selectedSession;
      return s ? s.actual_session_id || s.session_id : null;
    },
    showMessage,
    navigateToMessage: showMessage,
    clearTargetMessage: () => st().clearTargetMessage(),
    clearProjectSelection: () => st().clearProjectSelection("none"),
    unexpected: () => toastNotifier.error("common.error.unexpected"),
  };
}

export function useSessionHints(): void {
  const driver = useRef<SessionHintDriver | null>(null);
  driver.current ??= new SessionHintDriver(sources());
  const loading = useAppStore((s) => s.isLoadingProjects);
  const count = useAppStore((s) => s.projects.length);

  useEffect(() => {
    if (!loading) void driver.current!.projectsLoaded(count);
  }, [loading, count]);

  useEffect(() => subscribeDeepLink((link) => void driver.current!.historyChanged(link)), []);
  useEffect(() => listenForSessionHints((hint) => void driver.current!.hintArrived(hint)), []);
}
