// Drives the session hints of this page: the start-up hint once projects are ready, hints
// that later starts hand over (desktop) and back/forward over deep links (browser).
import { useEffect, useRef } from "react";
import { invoke, type SessionHint } from "../../app/commands";
import { isDesktop } from "../../app/api";
import { readDeepLink, subscribeDeepLink } from "../../app/deepLink";
import { toastNotifier } from "../../app/Notices";
import { SessionHintDriver, type HintSources } from "../../app/sessionHint";
import { useAppStore } from "../../store";

const HINT_EVENT = "cli-session-hint";

type Bridge = { transformCallback(cb: (message: { payload: unknown }) => void): number };

function sources(): HintSources {
  const st = useAppStore.getState;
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
    startupHint: async () => {
      if (!isDesktop()) {
        const link = readDeepLink();
        return link.sessionId ? { kind: "uuid", value: link.sessionId } : null;
      }
      try {
        return await invoke("get_startup_session_hint");
      } catch (e) {
        console.warn("get_startup_session_hint unavailable:", e);
        return null;
      }
    },
    deepLink: readDeepLink,
    openedSessionId: () => {
      const s = st().selectedSession;
      return s ? s.actual_session_id || s.session_id : null;
    },
    showMessage: (id) => {
      st().setAnalyticsCurrentView("messages");
      st().navigateToMessage(id, { historyMode: "none" });
    },
    navigateToMessage: (id) => {
      st().setAnalyticsCurrentView("messages");
      st().navigateToMessage(id, { historyMode: "none" });
    },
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

  useEffect(() => {
    if (!isDesktop()) return;
    let cancelled = false;
    let eventId: number | null = null;
    const bridge = window.__LOREVANE_BRIDGE__ as unknown as Bridge;
    (async () => {
      try {
        const handler = bridge.transformCallback((m) => void driver.current!.hintArrived(m.payload as SessionHint));
        eventId = await invoke("plugin:event|listen", { event: HINT_EVENT, handler });
        if (cancelled) await invoke("plugin:event|unlisten", { event: HINT_EVENT, eventId });
      } catch (e) {
        console.error(`${HINT_EVENT} listener unavailable:`, e);
      }
    })();
    return () => {
      cancelled = true;
      if (eventId !== null) void invoke("plugin:event|unlisten", { event: HINT_EVENT, eventId }).catch(() => {});
    };
  }, []);
}
