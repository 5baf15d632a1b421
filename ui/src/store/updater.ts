// The updater: what the shell's update service answered, how far a download has come and
// what went wrong. The service is handed in, so the state runs against a fake in tests and
// never learns how the shell is reached.
import { create } from "zustand";
import type { UpdateSettings } from "./slices/preferences";

export type UpdateEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data?: { chunkLength?: number } }
  | { event: "Finished"; data?: unknown };

/** A newer version the service found: its feed record and the operations that fetch it. */
export interface AvailableUpdate {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
  download?(onEvent: (e: UpdateEvent) => void): Promise<void>;
  install?(): Promise<void>;
  downloadAndInstall?(onEvent: (e: UpdateEvent) => void): Promise<void>;
}

export interface UpdateService {
  appVersion(): Promise<string>;
  check(options: { timeout: number }): Promise<AvailableUpdate | null>;
  relaunch(): Promise<void>;
  forceQuitAndRelaunch(): Promise<void>;
}

export const UPDATE_CHECK_TIMEOUT_MS = 20_000;
export const AUTO_CHECK_DELAY_MS = 5_000;
export const RELAUNCH_PAUSE_MS = 500;
/** Stored in `error` when the new version is installed but the program could not restart into it. */
export const DOWNLOAD_COMPLETE_RESTART = "update.download_complete_restart";
/** The shell's answer when this build has no update feed. */
export const NO_UPDATE_SERVICE = "No update service configured";
export const CHECK_TIMEOUT = "Update check timeout";
export const CHECK_FAILED = "Update check failed";
export const DOWNLOAD_FAILED = "Download failed";

export interface UpdaterState {
  isChecking: boolean;
  hasUpdate: boolean;
  isDownloading: boolean;
  isInstalling: boolean;
  isRestarting: boolean;
  requiresManualRestart: boolean;
  downloadProgress: number;
  error: string | null;
  updateInfo: AvailableUpdate | null;
  currentVersion: string;
  newVersion: string | null;
}

export interface Updater extends UpdaterState {
  loadCurrentVersion(): Promise<void>;
  /** The update found, or null when there is none or the check failed (then `error` says why). */
  checkForUpdates(): Promise<AvailableUpdate | null>;
  downloadAndInstall(): Promise<void>;
  dismissUpdate(): void;
  /** The manual-restart button: false when the program could not be restarted. */
  restartNow(): Promise<boolean>;
}

export const initialUpdaterState = (): UpdaterState => ({
  isChecking: false,
  hasUpdate: false,
  isDownloading: false,
  isInstalling: false,
  isRestarting: false,
  requiresManualRestart: false,
  downloadProgress: 0,
  error: null,
  updateInfo: null,
  currentVersion: "",
  newVersion: null,
});

/** A failure as a text: an error's message, a non-blank text itself, an object's `message`, else the fallback. */
export function failureText(e: unknown, fallback: string): string {
  if (e instanceof Error) return e.message.trim() !== "" ? e.message : fallback;
  if (typeof e === "string") return e.trim() !== "" ? e : fallback;
  if (e && typeof e === "object" && "message" in e) {
    const m = (e as { message: unknown }).message;
    if (typeof m === "string" && m.trim() !== "") return m;
  }
  return fallback;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createUpdaterStore(service: UpdateService) {
  return create<Updater>()((set, get) => ({
    ...initialUpdaterState(),

    async loadCurrentVersion() {
      try {
        set({ currentVersion: await service.appVersion() });
      } catch (e) {
        console.warn("Failed to read the application version:", e);
      }
    },

    async checkForUpdates() {
      set({ isChecking: true, error: null });
      let timer: ReturnType<typeof setTimeout> | undefined;
      try {
        // The service has its own time-out; the timer keeps a shell that never answers from
        // leaving the check running.
        const timeout = new Promise<never>((_, reject) => {
          timer = setTimeout(() => reject(new Error(CHECK_TIMEOUT)), UPDATE_CHECK_TIMEOUT_MS);
        });
        const update = await Promise.race([service.check({ timeout: UPDATE_CHECK_TIMEOUT_MS }), timeout]);
        set({ hasUpdate: update !== null, updateInfo: update, newVersion: update?.version ?? null, requiresManualRestart: false });
        return update;
      } catch (e) {
        set({ error: failureText(e, CHECK_FAILED), hasUpdate: false, updateInfo: null, newVersion: null });
        return null;
      } finally {
        clearTimeout(timer);
        set({ isChecking: false });
      }
    },

    async downloadAndInstall() {
      const update = get().updateInfo;
      if (!update) return;
      set({ isDownloading: true, isInstalling: false, isRestarting: false, requiresManualRestart: false, error: null, downloadProgress: 0 });
      const seen: string[] = [];
      let total: number | null = null;
      let received = 0;
      const onEvent = (e: UpdateEvent) => {
        seen.push(e.event);
        if (e.event === "Started") {
          const length = e.data?.contentLength;
          total = typeof length === "number" && length > 0 ? length : null;
          received = 0;
          set({ downloadProgress: 0 });
        } else if (e.event === "Progress") {
          received += e.data?.chunkLength ?? 0;
          set({ downloadProgress: total ? Math.min(100, Math.round((received / total) * 100)) : 0 });
        } else if (e.event === "Finished") {
          // The package is whole; what follows is its installation.
          set({ isDownloading: false, isInstalling: true, downloadProgress: 100 });
        }
      };

      try {
        if (update.download && update.install) {
          await update.download(onEvent);
          set({ isDownloading: false, isInstalling: true, downloadProgress: 100 });
          await update.install();
        } else if (update.downloadAndInstall) {
          await update.downloadAndInstall(onEvent);
        } else {
          throw new Error(DOWNLOAD_FAILED);
        }
      } catch (e) {
        // Nothing was installed: the running version stays, and restarting would only
        // reopen it. The user sees why and may try again.
        const text = failureText(e, DOWNLOAD_FAILED);
        console.error("Update failed:", text, { events: seen, received, total });
        set({ isDownloading: false, isInstalling: false, isRestarting: false, error: text });
        return;
      }

      set({ isDownloading: false, isInstalling: false, isRestarting: true, downloadProgress: 100 });
      await sleep(RELAUNCH_PAUSE_MS);
      try {
        await service.relaunch();
        return;
      } catch (e) {
        console.error("Relaunch after the update failed:", failureText(e, "relaunch failed"), { events: seen, received, total });
      }
      try {
        await service.forceQuitAndRelaunch();
      } catch (e) {
        console.error("Forced relaunch failed:", failureText(e, "relaunch failed"));
        set({ isRestarting: false, requiresManualRestart: true, error: DOWNLOAD_COMPLETE_RESTART });
      }
    },

    dismissUpdate() {
      set({ hasUpdate: false, updateInfo: null, newVersion: null, error: null, requiresManualRestart: false });
    },

    async restartNow() {
      try {
        await service.forceQuitAndRelaunch();
        return true;
      } catch (e) {
        console.error("Restart failed:", failureText(e, "restart failed"));
        return false;
      }
    },
  }));
}

export type UpdaterStore = ReturnType<typeof createUpdaterStore>;

// ---- schedule -----------------------------------------------------------------------

const DAY_MS = 86_400_000;

/** Whether a postponement chosen in the dialog still holds at `now`. */
export function isPostponed(settings: UpdateSettings, now: number): boolean {
  return settings.lastPostponedAt !== undefined && settings.lastPostponedAt !== null && now - settings.lastPostponedAt < settings.postponeInterval;
}

/** Whether the page's one automatic check may run, given the preferences, the time and the network. */
export function automaticCheckDue(settings: UpdateSettings, now: number, online: boolean): boolean {
  if (!settings.autoCheck || settings.checkInterval === "never") return false;
  if (settings.respectOfflineStatus && !online) return false;
  if (isPostponed(settings, now)) return false;
  const last = settings.lastCheckedAt;
  if (last === undefined || last === null) return true;
  if (settings.checkInterval === "daily") return now - last >= DAY_MS;
  if (settings.checkInterval === "weekly") return now - last >= 7 * DAY_MS;
  return true;
}

/** An automatic check keeps quiet about a version the user skipped, or while a postponement holds. */
export function hiddenFromAutomaticCheck(settings: UpdateSettings, version: string, now: number): boolean {
  return isPostponed(settings, now) || settings.skippedVersions.includes(version);
}
