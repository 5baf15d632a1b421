import { openPrefs } from "../client";
import type { SliceCreator } from "../state";
import type { SourceFilter } from "../../lib/providers";

export type CheckInterval = "startup" | "daily" | "weekly" | "never";

export interface UpdateSettings {
  autoCheck: boolean;
  checkInterval: CheckInterval;
  skippedVersions: string[];
  postponeInterval: number;
  hasSeenIntroduction: boolean;
  respectOfflineStatus: boolean;
  allowCriticalUpdates: boolean;
  lastPostponedAt?: number;
  lastCheckedAt?: number;
}

export const defaultUpdateSettings = (): UpdateSettings => ({
  autoCheck: true,
  checkInterval: "startup",
  skippedVersions: [],
  postponeInterval: 86_400_000,
  hasSeenIntroduction: false,
  respectOfflineStatus: true,
  allowCriticalUpdates: true,
});

export type SessionSortOrder = "newest" | "oldest";

export interface PreferencesSlice {
  excludeSidechain: boolean;
  showSystemMessages: boolean;
  fontScale: number;
  highContrast: boolean;
  updateSettings: UpdateSettings;
  sessionSortOrder: SessionSortOrder;
  sessionEntrypointFilter: SourceFilter;
  setExcludeSidechain(flag: boolean): Promise<void>;
  setShowSystemMessages(flag: boolean): Promise<void>;
  setFontScale(value: unknown): Promise<void>;
  setHighContrast(flag: boolean): Promise<void>;
  loadUpdateSettings(): Promise<void>;
  setUpdateSetting<K extends keyof UpdateSettings>(key: K, value: UpdateSettings[K]): Promise<void>;
  skipVersion(version: string): Promise<void>;
  postponeUpdate(): Promise<void>;
  setSessionSortOrder(order: SessionSortOrder): Promise<void>;
  setSessionEntrypointFilter(filter: SourceFilter): Promise<void>;
}

export function normalizeFontScale(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return 100;
  return Math.min(130, Math.max(90, Math.round(value / 10) * 10));
}

const SORT_ORDERS: readonly string[] = ["newest", "oldest"];
const SOURCE_FILTER_VALUES: readonly string[] = ["all", "cli", "vscode", "desktop"];

async function writePref(key: string, value: unknown): Promise<void> {
  const store = await openPrefs();
  await store.set(key, value);
  await store.save();
}

export const createPreferencesSlice: SliceCreator<PreferencesSlice> = (set, get, ctx) => {
  // The new settings hold for this run either way; a failed save reaches the caller, which
  // tells the user when the choice was theirs.
  const writeUpdateSettings = async (next: UpdateSettings) => {
    set({ updateSettings: next });
    await writePref("updateSettings", next);
  };

  return {
    excludeSidechain: true,
    showSystemMessages: false,
    fontScale: 100,
    highContrast: false,
    updateSettings: defaultUpdateSettings(),
    sessionSortOrder: "newest",
    sessionEntrypointFilter: "all",

    async setExcludeSidechain(flag) {
      set({ excludeSidechain: flag });
      const { selectedProject, selectedSession } = get();
      if (selectedProject) await get().reloadProjectSessions(selectedProject);
      if (selectedSession) await get().selectSession(get().selectedSession ?? selectedSession);
    },

    async setShowSystemMessages(flag) {
      set({ showSystemMessages: flag });
      const session = get().selectedSession;
      if (session) await get().selectSession(session);
    },

    async setFontScale(value) {
      const fontScale = normalizeFontScale(value);
      set({ fontScale });
      try {
        await writePref("fontScale", fontScale);
      } catch (e) {
        console.warn("Failed to save font scale:", e);
      }
    },

    async setHighContrast(flag) {
      set({ highContrast: flag });
      try {
        await writePref("highContrast", flag);
      } catch (e) {
        console.warn("Failed to save high contrast setting:", e);
      }
    },

    async loadUpdateSettings() {
      try {
        const store = await openPrefs();
        const update = await store.get<Partial<UpdateSettings>>("updateSettings");
        const order = await store.get<string>("sessionSortOrder");
        const filter = await store.get<string>("sessionEntrypointFilter");
        const fontScale = await store.get("fontScale");
        const highContrast = await store.get("highContrast");
        set({
          ...(update && typeof update === "object" ? { updateSettings: { ...defaultUpdateSettings(), ...update } } : {}),
          ...(typeof order === "string" && SORT_ORDERS.includes(order) ? { sessionSortOrder: order as SessionSortOrder } : {}),
          ...(typeof filter === "string" && SOURCE_FILTER_VALUES.includes(filter)
            ? { sessionEntrypointFilter: filter as SourceFilter }
            : {}),
          fontScale: fontScale === null ? 100 : normalizeFontScale(fontScale),
          highContrast: highContrast === true,
        });
      } catch (e) {
        // The defaults stay in effect; the caller decides whether the user hears of it.
        console.warn("Failed to load persisted settings:", e);
        throw e;
      }
    },

    setUpdateSetting(key, value) {
      return writeUpdateSettings({ ...get().updateSettings, [key]: value });
    },

    async skipVersion(version) {
      const current = get().updateSettings;
      if (current.skippedVersions.includes(version)) return;
      await writeUpdateSettings({ ...current, skippedVersions: [...current.skippedVersions, version] });
    },

    postponeUpdate() {
      return writeUpdateSettings({ ...get().updateSettings, lastPostponedAt: Date.now() });
    },

    async setSessionSortOrder(order) {
      set({ sessionSortOrder: order });
      try {
        await writePref("sessionSortOrder", order);
      } catch (e) {
        console.error("Failed to save session sort order:", e);
        ctx.notify.error("session.sortOrderSaveError");
      }
    },

    async setSessionEntrypointFilter(filter) {
      set({ sessionEntrypointFilter: filter });
      try {
        await writePref("sessionEntrypointFilter", filter);
      } catch (e) {
        console.error("Failed to save session source filter:", e);
        ctx.notify.error("session.sourceFilterSaveError");
      }
    },
  };
};
