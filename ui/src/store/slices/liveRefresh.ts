// Refreshes what the user sees when a session file changes on disk: the selected project's
// session list soon, the open session slowly and only while the reader is at its end.
import { client } from "../client";
import type { SliceCreator } from "../state";
import { errorText } from "../types";

export const PROJECT_REFRESH_DELAY_MS = 250;
export const SESSION_REFRESH_DELAY_MS = 1_500;
export const SESSION_REFRESH_COOLDOWN_MS = 5_000;

export interface LiveRefreshSlice {
  watcherEnabled: boolean;
  /** Project path to the time (ms) of its last refresh. */
  lastUpdateTime: Record<string, number>;
  activeSessionNearBottom: boolean;
  setWatcherEnabled(flag: boolean): void;
  setActiveSessionNearBottom(flag: boolean): void;
  markProjectUpdated(projectPath: string): void;
  triggerProjectRefresh(projectPath: string): Promise<void>;
  triggerSessionRefresh(projectPath: string, sessionPath: string): void;
  /** Starts (or re-targets) the back end's watcher over the primary and custom folders. */
  startFileWatcher(): Promise<void>;
}

interface SessionSchedule {
  timer: ReturnType<typeof setTimeout> | null;
  /** Project path of the latest event not yet served. */
  pending: string | null;
  /** When the first event not yet served arrived; bounds how long a stream of events can defer the refresh. */
  pendingSince: number | null;
  /** An event held back while the reader is away from the end. */
  parked: string | null;
  inFlight: boolean;
  lastEnded: number | null;
}

/** A path ending in "/*" stands for the selected one when that lies below it. */
function expand(path: string, selected: string | undefined): string {
  if (!path.endsWith("/*") || selected === undefined) return path;
  return selected.startsWith(path.slice(0, -1)) ? selected : path;
}

export const createLiveRefreshSlice: SliceCreator<LiveRefreshSlice> = (set, get, ctx) => {
  const projectTimers = new Map<string, ReturnType<typeof setTimeout>>();
  const schedules = new Map<string, SessionSchedule>();

  const scheduleOf = (path: string): SessionSchedule => {
    let s = schedules.get(path);
    if (!s) {
      s = { timer: null, pending: null, pendingSince: null, parked: null, inFlight: false, lastEnded: null };
      schedules.set(path, s);
    }
    return s;
  };

  const cancel = (s: SessionSchedule) => {
    if (s.timer !== null) clearTimeout(s.timer);
    s.timer = null;
  };

  const fire = async (path: string) => {
    const s = scheduleOf(path);
    s.timer = null;
    const project = s.pending;
    s.pending = null;
    s.pendingSince = null;
    if (project === null) return;
    if (s.inFlight) {
      s.pending = project;
      return;
    }
    const session = get().selectedSession;
    if (!session || session.file_path !== path) return;
    s.inFlight = true;
    try {
      await get().selectSession(session);
    } catch (e) {
      ctx.notify.error("session.live.refreshSessionError", { error: errorText(e) });
    } finally {
      s.lastEnded = Date.now();
      s.inFlight = false;
      const again = s.pending;
      if (again !== null && get().selectedSession?.file_path === path) {
        s.pending = null;
        schedule(again, path);
      }
    }
  };

  const startSessionTimer = (path: string, s: SessionSchedule) => {
    cancel(s);
    const now = Date.now();
    let delay = s.lastEnded === null ? SESSION_REFRESH_DELAY_MS : Math.max(SESSION_REFRESH_DELAY_MS, SESSION_REFRESH_COOLDOWN_MS - (now - s.lastEnded));
    // Each event restarts the timer; a file written more often than that would never be
    // refreshed, so the wait never runs past the cool-down counted from the first unserved event.
    const since = Math.max(s.pendingSince ?? now, s.lastEnded ?? -Infinity);
    delay = Math.max(0, Math.min(delay, since + SESSION_REFRESH_COOLDOWN_MS - now));
    s.timer = setTimeout(() => void fire(path), delay);
  };

  function schedule(projectPath: string, sessionPath: string): void {
    if (!projectTimers.has(projectPath)) {
      projectTimers.set(
        projectPath,
        setTimeout(() => {
          projectTimers.delete(projectPath);
          void get().triggerProjectRefresh(projectPath);
        }, PROJECT_REFRESH_DELAY_MS),
      );
    }
    const selected = get().selectedSession;
    if (!selected || selected.file_path !== sessionPath) return;
    const s = scheduleOf(sessionPath);
    if (get().messages.length > 0 && !get().activeSessionNearBottom) {
      s.parked = projectPath;
      cancel(s);
      return;
    }
    if (s.pending === null) s.pendingSince = Date.now();
    s.pending = projectPath;
    if (s.inFlight) return;
    startSessionTimer(sessionPath, s);
  }

  return {
    watcherEnabled: true,
    lastUpdateTime: {},
    activeSessionNearBottom: true,

    setWatcherEnabled: (flag) => set({ watcherEnabled: flag }),

    setActiveSessionNearBottom(flag) {
      if (get().activeSessionNearBottom === flag) return;
      set({ activeSessionNearBottom: flag });
      const path = get().selectedSession?.file_path;
      if (!path) return;
      const s = scheduleOf(path);
      if (!flag) {
        if (s.pending !== null) s.parked = s.pending;
        s.pending = null;
        s.pendingSince = null;
        cancel(s);
      } else if (s.parked !== null) {
        const project = s.parked;
        s.parked = null;
        schedule(project, path);
      }
    },

    markProjectUpdated: (projectPath) => set({ lastUpdateTime: { ...get().lastUpdateTime, [projectPath]: Date.now() } }),

    async triggerProjectRefresh(projectPath) {
      try {
        const { selectedProject } = get();
        // The recent edits were read from the files that just changed.
        get().invalidateRecentEdits(projectPath);
        if (selectedProject?.path === projectPath) await get().reloadProjectSessions(selectedProject);
      } catch (e) {
        ctx.notify.error("session.live.refreshProjectError", { error: errorText(e) });
      } finally {
        get().markProjectUpdated(projectPath);
      }
    },

    async startFileWatcher() {
      const { quorelPath, userMetadata } = get();
      if (!quorelPath) return;
      try {
        await client().api("start_file_watcher", {
          quorelFolderPath: quorelPath,
          customQuorelPaths: userMetadata.settings.customQuorelPaths ?? [],
        });
      } catch (e) {
        // Without the watcher the page still works; it only stops refreshing by itself.
        console.warn("Failed to start file watcher:", e);
      }
    },

    triggerSessionRefresh(projectPath, sessionPath) {
      const project = expand(projectPath, get().selectedProject?.path);
      const session = expand(sessionPath, get().selectedSession?.file_path);
      schedule(project, session);
    },
  };
};
