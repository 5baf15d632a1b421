// The archives: the list, the open archive's sessions, disk usage and the sessions about to
// expire. Loads of an older archive or expiring list are dropped once a newer one was asked for.
import { client } from "../client";
import type { SliceCreator } from "../state";
import { errorText } from "../types";
import type {
  ArchivedSession,
  ArchiveEntry,
  ArchiveManifest,
  ArchiveStorageStats,
  CreateArchiveRequest,
  ExpiringSession,
} from "../../api/types";

export type ArchiveTab = "overview" | "browse";

export interface ArchiveState {
  manifest: ArchiveManifest | null;
  currentArchiveId: string | null;
  currentArchiveSessions: ArchivedSession[];
  currentArchiveSessionsError: string | null;
  diskUsage: ArchiveStorageStats | null;
  expiringSessions: ExpiringSession[];
  expiringError: string | null;
  activeTab: ArchiveTab;
  isLoadingArchives: boolean;
  isCreatingArchive: boolean;
  isDeletingArchive: boolean;
  isLoadingSessions: boolean;
  isLoadingExpiring: boolean;
  isLoadingDiskUsage: boolean;
  isRenamingArchive: boolean;
  isExporting: boolean;
  error: string | null;
}

export interface ArchiveSlice {
  archive: ArchiveState;
  loadArchives(): Promise<void>;
  createArchive(request: CreateArchiveRequest): Promise<ArchiveEntry>;
  deleteArchive(archiveId: string): Promise<void>;
  /** Answers the archive's new id: a rename moves it to a folder named after the new name. */
  renameArchive(archiveId: string, newName: string): Promise<string>;
  loadArchiveSessions(archiveId: string): Promise<void>;
  loadDiskUsage(): Promise<void>;
  loadExpiringSessions(projectPath: string, thresholdDays: number): Promise<void>;
  exportSession(sessionFilePath: string, format: string): Promise<string>;
  setArchiveActiveTab(tab: ArchiveTab): void;
  clearArchiveError(): void;
  resetArchive(): void;
}

export const READ_ONLY_SERVER = "Server is running in read-only mode";

export const defaultArchiveState = (): ArchiveState => ({
  manifest: null,
  currentArchiveId: null,
  currentArchiveSessions: [],
  currentArchiveSessionsError: null,
  diskUsage: null,
  expiringSessions: [],
  expiringError: null,
  activeTab: "overview",
  isLoadingArchives: false,
  isCreatingArchive: false,
  isDeletingArchive: false,
  isLoadingSessions: false,
  isLoadingExpiring: false,
  isLoadingDiskUsage: false,
  isRenamingArchive: false,
  isExporting: false,
  error: null,
});

export const createArchiveSlice: SliceCreator<ArchiveSlice> = (set, get) => {
  let sessionsCounter = 0;
  let expiringCounter = 0;
  const patch = (p: Partial<ArchiveState>) => set((s) => ({ archive: { ...s.archive, ...p } }));

  const refuseWhenReadOnly = () => {
    if (get().isServerReadOnly) {
      patch({ error: READ_ONLY_SERVER });
      throw new Error(READ_ONLY_SERVER);
    }
  };

  // The list after a change; a failure here leaves the change itself standing.
  const refreshManifest = async () => {
    try {
      patch({ manifest: await client().api("list_archives") });
    } catch (e) {
      patch({ error: errorText(e) });
    }
  };

  // Runs one change with its flag; a failure is stored and passed on.
  async function change<T>(flag: "isCreatingArchive" | "isDeletingArchive" | "isRenamingArchive", work: () => Promise<T>): Promise<T> {
    refuseWhenReadOnly();
    patch({ [flag]: true, error: null });
    try {
      const result = await work();
      await refreshManifest();
      patch({ [flag]: false });
      return result;
    } catch (e) {
      patch({ [flag]: false, error: errorText(e) });
      throw e;
    }
  }

  return {
    archive: defaultArchiveState(),

    async loadArchives() {
      if (get().archive.isLoadingArchives) return;
      patch({ isLoadingArchives: true, error: null });
      try {
        patch({ manifest: await client().api("list_archives"), isLoadingArchives: false });
      } catch (e) {
        patch({ error: errorText(e), isLoadingArchives: false });
      }
    },

    createArchive: (request) => change("isCreatingArchive", () => client().api("create_archive", request)),

    deleteArchive: (archiveId) =>
      change("isDeletingArchive", async () => {
        await client().api("delete_archive", { archiveId });
        if (get().archive.currentArchiveId === archiveId)
          patch({ currentArchiveId: null, currentArchiveSessions: [], currentArchiveSessionsError: null });
      }),

    renameArchive: (archiveId, newName) =>
      change("isRenamingArchive", async () => {
        const newId = await client().api("rename_archive", { archiveId, newName });
        if (get().archive.currentArchiveId === archiveId) patch({ currentArchiveId: newId });
        return newId;
      }),

    async loadArchiveSessions(archiveId) {
      const mine = ++sessionsCounter;
      patch({ currentArchiveId: archiveId, currentArchiveSessions: [], currentArchiveSessionsError: null, isLoadingSessions: true });
      const current = () => mine === sessionsCounter && get().archive.currentArchiveId === archiveId;
      try {
        const sessions = await client().api("get_archive_sessions", { archiveId });
        if (current()) patch({ currentArchiveSessions: sessions, isLoadingSessions: false });
      } catch (e) {
        if (current()) patch({ currentArchiveSessionsError: errorText(e), isLoadingSessions: false });
      }
    },

    async loadDiskUsage() {
      patch({ isLoadingDiskUsage: true });
      try {
        patch({ diskUsage: await client().api("get_archive_disk_usage"), isLoadingDiskUsage: false });
      } catch (e) {
        patch({ error: errorText(e), isLoadingDiskUsage: false });
      }
    },

    async loadExpiringSessions(projectPath, thresholdDays) {
      const mine = ++expiringCounter;
      patch({ expiringSessions: [], expiringError: null, isLoadingExpiring: true });
      try {
        const rows = await client().api("get_expiring_sessions", { projectPath, thresholdDays });
        if (mine === expiringCounter) patch({ expiringSessions: rows, isLoadingExpiring: false });
      } catch (e) {
        if (mine === expiringCounter) patch({ expiringError: errorText(e), isLoadingExpiring: false });
      }
    },

    async exportSession(sessionFilePath, format) {
      patch({ isExporting: true, error: null });
      try {
        const result = await client().api("export_session", { sessionFilePath, format });
        patch({ isExporting: false });
        return result.content;
      } catch (e) {
        patch({ isExporting: false, error: errorText(e) });
        throw e;
      }
    },

    setArchiveActiveTab: (tab) => patch({ activeTab: tab }),
    clearArchiveError: () => patch({ error: null, currentArchiveSessionsError: null, expiringError: null }),
    resetArchive() {
      sessionsCounter++;
      expiringCounter++;
      set({ archive: defaultArchiveState() });
    },
  };
};
