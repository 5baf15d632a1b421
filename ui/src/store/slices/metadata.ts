import { client } from "../client";
import { globMatches, trimSlashes } from "../grouping";
import type { SliceCreator } from "../state";
import { defaultUserMetadata, errorText } from "../types";
import type { ProjectMetadata, SessionMetadata, UserMetadata, UserSettings } from "../../api/types";

export interface MetadataSlice {
  userMetadata: UserMetadata;
  isMetadataLoaded: boolean;
  isMetadataLoading: boolean;
  metadataError: string | null;
  loadMetadata(): Promise<void>;
  saveMetadata(): Promise<void>;
  updateSessionMetadata(sessionId: string, update: Partial<SessionMetadata>): Promise<void>;
  updateProjectMetadata(projectPath: string, update: Partial<ProjectMetadata>): Promise<void>;
  updateUserSettings(update: Partial<UserSettings>): Promise<void>;
  getSessionDisplayName(sessionId: string, fallback: string): string;
  isProjectHidden(path: string): boolean;
  hideProject(path: string): Promise<void>;
  unhideProject(path: string): Promise<void>;
  addHiddenPattern(pattern: string): Promise<void>;
  removeHiddenPattern(pattern: string): Promise<void>;
  addCustomQuorelPath(path: string, label?: string): Promise<void>;
  removeCustomQuorelPath(path: string): Promise<void>;
  updateCustomQuorelPathLabel(path: string, label: string): Promise<void>;
  setWslEnabled(enabled: boolean): Promise<void>;
  toggleWslDistro(name: string): Promise<void>;
  clearMetadataError(): void;
}

/**
 * Updates of one entry run one after another, and each merges its change onto the entry
 * as the previous answer left it. Sending "current entry + change" from the moment of the
 * call instead would let a quick second change (a tag after a star) erase the first.
 */
function makeQueue() {
  const tails = new Map<string, Promise<unknown>>();
  return function enqueue<T>(key: string, work: () => Promise<T>): Promise<T> {
    const prev = tails.get(key) ?? Promise.resolve();
    const run = prev.then(work, work);
    const tail = run.catch(() => {});
    tails.set(key, tail);
    void tail.then(() => {
      if (tails.get(key) === tail) tails.delete(key);
    });
    return run;
  };
}

export const createMetadataSlice: SliceCreator<MetadataSlice> = (set, get) => {
  const enqueue = makeQueue();

  const settings = () => get().userMetadata.settings;

  const updateEntry = (
    bucket: "sessions" | "projects",
    id: string,
    update: object,
    save: (entry: object) => Promise<UserMetadata>,
    failure: string,
  ) =>
    enqueue(`${bucket}:${id}`, async () => {
      try {
        const entry = { ...get().userMetadata[bucket][id], ...update };
        const data = await save(entry);
        set({ userMetadata: data });
      } catch (e) {
        console.error(failure, e);
        set({ metadataError: errorText(e) });
      }
    });

  return {
    userMetadata: defaultUserMetadata(),
    isMetadataLoaded: false,
    isMetadataLoading: false,
    metadataError: null,

    async loadMetadata() {
      set({ isMetadataLoading: true, metadataError: null });
      try {
        const data = await client().api("load_user_metadata");
        set({ userMetadata: data });
      } catch (e) {
        console.error("Failed to load user metadata:", e);
        set({ userMetadata: defaultUserMetadata(), metadataError: errorText(e) });
      } finally {
        set({ isMetadataLoaded: true, isMetadataLoading: false });
      }
    },

    async saveMetadata() {
      try {
        await client().api("save_user_metadata", { metadata: get().userMetadata });
      } catch (e) {
        console.error("Failed to save user metadata:", e);
        set({ metadataError: errorText(e) });
      }
    },

    updateSessionMetadata: (sessionId, update) =>
      updateEntry("sessions", sessionId, update, (entry) => client().api("update_session_metadata", { sessionId, update: entry }), "Failed to update session metadata:"),

    updateProjectMetadata: (projectPath, update) =>
      updateEntry("projects", projectPath, update, (entry) => client().api("update_project_metadata", { projectPath, update: entry }), "Failed to update project metadata:"),

    updateUserSettings(update) {
      return enqueue("settings", async () => {
        try {
          const next = { ...settings(), ...update };
          const data = await client().api("update_user_settings", { settings: next });
          set({ userMetadata: data });
        } catch (e) {
          console.error("Failed to update user settings:", e);
          set({ metadataError: errorText(e) });
          throw e;
        }
      });
    },

    getSessionDisplayName(sessionId, fallback) {
      const name = get().userMetadata.sessions[sessionId]?.customName;
      return name ? name : fallback;
    },

    isProjectHidden(path) {
      if (get().userMetadata.projects[path]?.hidden === true) return true;
      return (settings().hiddenPatterns ?? []).some((p) => globMatches(p, path));
    },

    hideProject: (path) => get().updateProjectMetadata(path, { hidden: true }),
    unhideProject: (path) => get().updateProjectMetadata(path, { hidden: false }),

    // Settings changes that derive from the current list are computed inside the queue so
    // that two quick changes both survive.
    addHiddenPattern(pattern) {
      return enqueue("settings-derive", async () => {
        const list = settings().hiddenPatterns ?? [];
        if (!list.includes(pattern)) await get().updateUserSettings({ hiddenPatterns: [...list, pattern] });
      });
    },
    removeHiddenPattern(pattern) {
      return enqueue("settings-derive", async () => {
        await get().updateUserSettings({ hiddenPatterns: (settings().hiddenPatterns ?? []).filter((p) => p !== pattern) });
      });
    },
    addCustomQuorelPath(path, label) {
      return enqueue("settings-derive", async () => {
        const list = settings().customQuorelPaths ?? [];
        const norm = trimSlashes(path);
        if (list.some((c) => trimSlashes(c.path) === norm)) return;
        await get().updateUserSettings({
          customQuorelPaths: [...list, label === undefined ? { path: norm } : { path: norm, label }],
        });
      });
    },
    removeCustomQuorelPath(path) {
      return enqueue("settings-derive", async () => {
        const norm = trimSlashes(path);
        await get().updateUserSettings({
          customQuorelPaths: (settings().customQuorelPaths ?? []).filter((c) => trimSlashes(c.path) !== norm),
        });
      });
    },
    updateCustomQuorelPathLabel(path, label) {
      return enqueue("settings-derive", async () => {
        const norm = trimSlashes(path);
        await get().updateUserSettings({
          customQuorelPaths: (settings().customQuorelPaths ?? []).map((c) => {
            if (trimSlashes(c.path) !== norm) return c;
            return label === "" ? { path: c.path } : { ...c, label };
          }),
        });
      });
    },
    setWslEnabled(enabled) {
      return enqueue("settings-derive", async () => {
        await get().updateUserSettings({ wsl: { enabled, excludedDistros: settings().wsl?.excludedDistros ?? [] } });
      });
    },
    toggleWslDistro(name) {
      return enqueue("settings-derive", async () => {
        const excluded = settings().wsl?.excludedDistros ?? [];
        const next = excluded.includes(name) ? excluded.filter((d) => d !== name) : [...excluded, name];
        await get().updateUserSettings({ wsl: { enabled: settings().wsl?.enabled ?? false, excludedDistros: next } });
      });
    },
    clearMetadataError: () => set({ metadataError: null }),
  };
};
