import { DESKTOP_BRIDGE_MESSAGE, client, hasClient, openPrefs } from "../client";
import {
  groupByDirectory,
  groupByWorktree,
  sortProjects,
  trimSlashes,
  type DirectoryGroup,
  type GroupedProjects,
} from "../grouping";
import type { SliceCreator } from "../state";
import type { CommandArgs } from "../../api/commands";
import { errorText, type AppError } from "../types";
import type { QuorelProject, QuorelSession } from "../../api/types";
import { clearedViewState } from "./viewState";
import { clearedMessages } from "./messages";
import { emptySessionSearch } from "./sessionSearch";
import { clearedSessionSelection } from "./sessionSelection";
import { inCatalogueOrder, normalizeProviderId, PRIMARY_PROVIDER } from "../../lib/providers";

export const SESSION_PAGE_SIZE = 250;

export interface ProjectsSlice {
  quorelPath: string;
  projects: QuorelProject[];
  selectedProject: QuorelProject | null;
  sessions: QuorelSession[];
  sessionsTotal: number;
  sessionsOffset: number;
  hasMoreSessions: boolean;
  selectedSession: QuorelSession | null;
  isLoading: boolean;
  isLoadingProjects: boolean;
  isLoadingSessions: boolean;
  isLoadingMoreSessions: boolean;
  isRefreshingAllConversations: boolean;
  /** Why the selected project's session list could not be read, while none is shown. */
  sessionsError: string | null;
  /** A start-up failure; it replaces the whole window. */
  error: AppError | null;
  initializeApp(): Promise<void>;
  discoverProviders(): Promise<void>;
  scanProjects(): Promise<void>;
  refreshAllConversations(): Promise<void>;
  selectProject(project: QuorelProject): Promise<void>;
  reloadProjectSessions(project: QuorelProject): Promise<void>;
  loadMoreSessions(): Promise<void>;
  /** The whole session list of a project, leaving the selection alone. */
  fetchProjectSessions(project: QuorelProject): Promise<QuorelSession[]>;
  clearProjectSelection(historyMode?: "push" | "replace" | "none"): void;
  setQuorelPath(path: string): Promise<void>;
  /** Points the page address at no session (after a project change). */
  forgetSessionLink(historyMode?: "push" | "replace" | "none"): void;
  /** Shows a session's file in the file manager (desktop only); a failure is a notice. */
  revealSessionFile(session: QuorelSession): Promise<void>;
  setError(error: AppError | null): void;
  setSelectedSession(session: QuorelSession | null): void;
  setSessions(sessions: QuorelSession[]): void;
  /** Drops deleted rows and keeps paging past them. */
  removeSessions(filePaths: readonly string[]): void;
  getGroupedProjects(): GroupedProjects;
  getDirectoryGroupedProjects(): DirectoryGroup[];
  getEffectiveGroupingMode(): "none" | "directory" | "worktree";
}

export function classifyAppError(text: string): AppError {
  const coded = (code: "QUOREL_FOLDER_NOT_FOUND" | "PERMISSION_DENIED"): AppError => {
    const marker = `${code}:`;
    const rest = text.slice(text.indexOf(marker) + marker.length).trim();
    return { type: code, message: rest === "" ? text : rest };
  };
  if (text.includes("QUOREL_FOLDER_NOT_FOUND:")) return coded("QUOREL_FOLDER_NOT_FOUND");
  if (text.includes("PERMISSION_DENIED:")) return coded("PERMISSION_DENIED");
  if (text === DESKTOP_BRIDGE_MESSAGE) return { type: "DESKTOP_BRIDGE_NOT_AVAILABLE", message: text };
  return { type: "UNKNOWN", message: text };
}

function uniqueById(rows: QuorelSession[]): QuorelSession[] {
  const seen = new Set<string>();
  return rows.filter((r) => (seen.has(r.session_id) ? false : (seen.add(r.session_id), true)));
}

export const createProjectsSlice: SliceCreator<ProjectsSlice> = (set, get, ctx) => {
  const gen = ctx.generations;

  const hasOtherSources = () => {
    const s = get().userMetadata.settings;
    return (
      (s.discoveredProviderIds ?? []).some((id) => id !== PRIMARY_PROVIDER) ||
      (s.customQuorelPaths ?? []).length > 0 ||
      s.wsl?.enabled === true
    );
  };

  const scanOne = async (provider: string): Promise<QuorelProject[]> => {
    const { quorelPath, userMetadata } = get();
    const custom = userMetadata.settings.customQuorelPaths ?? [];
    const wsl = userMetadata.settings.wsl;
    let rows: QuorelProject[];
    if (provider === PRIMARY_PROVIDER && custom.length === 0 && wsl?.enabled !== true) {
      rows = quorelPath ? await client().api("scan_projects", { quorelPath }) : [];
    } else {
      const args: CommandArgs<"scan_all_projects"> = { activeProviders: [provider] };
      if (quorelPath) args.quorelPath = quorelPath;
      if (provider === PRIMARY_PROVIDER) {
        if (custom.length > 0) args.customQuorelPaths = custom;
        args.wslEnabled = wsl?.enabled === true;
        args.wslExcludedDistros = wsl?.excludedDistros ?? [];
      }
      rows = await client().api("scan_all_projects", args);
    }
    return rows.map((r) => (r.provider ? r : { ...r, provider }));
  };

  const loadPage = (project: QuorelProject, offset: number) =>
    client().api("load_provider_sessions_page", {
      provider: normalizeProviderId(project.provider),
      projectPath: project.path,
      excludeSidechain: get().excludeSidechain,
      offset,
      limit: SESSION_PAGE_SIZE,
    });

  return {
    quorelPath: "",
    projects: [],
    selectedProject: null,
    sessions: [],
    sessionsTotal: 0,
    sessionsOffset: 0,
    hasMoreSessions: false,
    selectedSession: null,
    isLoading: false,
    isLoadingProjects: false,
    isLoadingSessions: false,
    isLoadingMoreSessions: false,
    isRefreshingAllConversations: false,
    sessionsError: null,
    error: null,

    async initializeApp() {
      set({ isLoading: true, error: null });
      try {
        await get().loadServerConfig();
        if (!hasClient()) throw new Error(DESKTOP_BRIDGE_MESSAGE);
        await get().loadMetadata();
        const discovered = inCatalogueOrder(get().userMetadata.settings.discoveredProviderIds ?? []);
        if (discovered.length > 0) set({ activeProviders: discovered });
        const others = hasOtherSources();

        try {
          const prefs = await openPrefs();
          const saved = await prefs.get<string>("quorelPath");
          if (typeof saved === "string" && saved !== "") {
            const valid = await client().api("validate_quorel_folder", { path: saved });
            if (valid === true) {
              set({ quorelPath: saved });
              await get().scanProjects();
              return;
            }
          }
        } catch (e) {
          console.log("No saved settings found", e);
        }

        try {
          const path = await client().api("get_quorel_folder_path");
          set({ quorelPath: path });
        } catch (e) {
          const text = errorText(e);
          if (!text.includes("QUOREL_FOLDER_NOT_FOUND:") || !others) throw e;
        }
        await get().scanProjects();
      } catch (e) {
        console.error("Failed to initialize app:", e);
        set({ error: classifyAppError(errorText(e)) });
      } finally {
        set({ isLoading: false });
      }
    },

    async discoverProviders() {
      set({ error: null });
      const detected = await get().detectProviders();
      if (!detected) {
        await get().scanProjects();
        return;
      }
      if (!get().isServerReadOnly) {
        try {
          const dir = await client().api("detect_quorel_config_dir");
          if (dir) {
            const known = (get().userMetadata.settings.customQuorelPaths ?? []).some(
              (c) => trimSlashes(c.path) === trimSlashes(dir),
            );
            if (!known) await get().addCustomQuorelPath(dir, "QUOREL_CONFIG_DIR");
          }
        } catch {
          // The configuration folder is a convenience; its absence is not an error.
        }
      }
      const available = inCatalogueOrder(get().providers.filter((p) => p.is_available).map((p) => p.id));
      try {
        await get().updateUserSettings({ discoveredProviderIds: available });
      } catch (e) {
        console.error("Failed to persist discovered providers:", e);
        ctx.notify.error("common.provider.saveError");
      }
      await get().scanProjects();
    },

    async scanProjects() {
      const g = gen.next("scanProjects");
      const state = get();
      const settings = state.userMetadata.settings;
      const custom = settings.customQuorelPaths ?? [];
      const wslOn = settings.wsl?.enabled === true;
      const detected = inCatalogueOrder(state.providers.filter((p) => p.is_available).map((p) => p.id));
      const fromSettings = inCatalogueOrder(settings.discoveredProviderIds ?? []);
      const fromActive = inCatalogueOrder(state.activeProviders);
      let toScan: string[] =
        detected.length > 0 ? detected : fromSettings.length > 0 ? fromSettings : fromActive.length > 0 ? fromActive : [PRIMARY_PROVIDER];
      if ((state.quorelPath || custom.length > 0 || wslOn) && !toScan.includes(PRIMARY_PROVIDER)) {
        toScan = inCatalogueOrder([...toScan, PRIMARY_PROVIDER]);
      }
      if (!state.quorelPath && custom.length === 0 && !wslOn && !toScan.some((p) => p !== PRIMARY_PROVIDER)) return;

      set({ isLoadingProjects: true, error: null });
      try {
        const pending = new Set(toScan);
        const received: QuorelProject[] = [];
        const failures: string[] = [];
        const previous = state.projects;
        await Promise.all(
          toScan.map(async (provider) => {
            try {
              const rows = await scanOne(provider);
              received.push(...rows);
            } catch (e) {
              failures.push(`${provider}: ${errorText(e)}`);
            }
            pending.delete(provider);
            if (!gen.isCurrent("scanProjects", g)) return;
            const kept = previous.filter((p) => pending.has(normalizeProviderId(p.provider)));
            set({ projects: sortProjects([...kept, ...received]) });
          }),
        );
        if (!gen.isCurrent("scanProjects", g)) return;
        const projects = sortProjects(received);
        set({ projects });
        if (projects.length === 0 && failures.length > 0) {
          set({ error: { type: "UNKNOWN", message: failures.join("; ") } });
        }
        const s = get().userMetadata.settings;
        if (
          !get().isServerReadOnly &&
          s.worktreeGrouping !== true &&
          s.worktreeGroupingUserSet !== true &&
          projects.length > 0 &&
          groupByWorktree(projects).groups.length > 0 &&
          gen.isCurrent("scanProjects", g)
        ) {
          await get().updateUserSettings({ worktreeGrouping: true });
        }
      } catch (e) {
        if (gen.isCurrent("scanProjects", g)) set({ error: { type: "UNKNOWN", message: errorText(e) } });
      } finally {
        if (gen.isCurrent("scanProjects", g)) set({ isLoadingProjects: false });
      }
    },

    async refreshAllConversations() {
      if (get().isRefreshingAllConversations) return;
      const { selectedProject, selectedSession } = get();
      set({ isRefreshingAllConversations: true });
      try {
        await get().scanProjects();
        if (!selectedProject) {
          if (get().analytics.currentView === "analytics") await get().loadGlobalStats();
          return;
        }
        const project = get().projects.find(
          (p) => p.path === selectedProject.path && normalizeProviderId(p.provider) === normalizeProviderId(selectedProject.provider),
        );
        if (!project) {
          get().clearProjectSelection();
          return;
        }
        await get().reloadProjectSessions(project);
        if (selectedSession) {
          const again = get().sessions.find(
            (s) =>
              s.file_path === selectedSession.file_path ||
              s.session_id === selectedSession.session_id ||
              s.actual_session_id === selectedSession.actual_session_id,
          );
          if (again) await get().selectSession(again);
          else {
            set({
              selectedSession: null,
              ...clearedMessages(),
              sessionSearch: emptySessionSearch(),
              sessionTokenStats: null,
              sessionConversationTokenStats: null,
              projectTokenStats: [],
              targetMessageUuid: null,
              shouldHighlightTarget: false,
            });
          }
        }
      } catch (e) {
        const text = errorText(e);
        console.error("Failed to refresh all conversations:", e);
        ctx.notify.error("session.refreshFailed", { error: text });
      } finally {
        set({ isRefreshingAllConversations: false });
      }
    },

    async selectProject(project) {
      set({
        ...clearedSessionSelection(),
        selectedSession: null,
        sessions: [],
        sessionsTotal: project.session_count,
        sessionsOffset: 0,
        hasMoreSessions: false,
        sessionsError: null,
      });
      await get().reloadProjectSessions(project);
    },

    async reloadProjectSessions(project) {
      const g = gen.next("selectProject");
      set({ selectedProject: project, isLoadingSessions: get().sessions.length === 0, isLoadingMoreSessions: false });
      try {
        const page = await loadPage(project, 0);
        if (!gen.isCurrent("selectProject", g)) return;
        const selected = get().selectedSession;
        let found: QuorelSession | null = null;
        if (selected && get().parentSessionStack.length === 0) {
          found = page.sessions.find((s) => s.file_path === selected.file_path) ?? null;
          if (!found) {
            try {
              const row = await client().api("load_provider_session_by_path", {
                provider: normalizeProviderId(project.provider),
                projectPath: project.path,
                filePath: selected.file_path,
                excludeSidechain: get().excludeSidechain,
              });
              if (row) found = row.summary ? row : { ...row, summary: selected.summary ?? null };
            } catch {
              found = null;
            }
            if (!gen.isCurrent("selectProject", g)) return;
            if (found) page.sessions.push(found);
          }
        }
        const current = get().selectedSession;
        set({
          sessions: uniqueById(page.sessions),
          sessionsTotal: page.total,
          sessionsOffset: page.nextOffset,
          hasMoreSessions: page.hasMore,
          sessionsError: null,
          ...(found && current && current.file_path === found.file_path ? { selectedSession: found } : {}),
        });
        if (page.total !== project.session_count) {
          set({
            projects: get().projects.map((p) => (p.path === project.path ? { ...p, session_count: page.total } : p)),
          });
        }
      } catch (e) {
        if (!gen.isCurrent("selectProject", g)) return;
        console.error("Failed to load project sessions:", e);
        const text = errorText(e);
        // The list in view stays; with none in view, the list says why.
        if (get().sessions.length > 0) ctx.notify.error("session.live.refreshProjectError", { error: text });
        else set({ sessionsError: text });
      } finally {
        if (gen.isCurrent("selectProject", g)) set({ isLoadingSessions: false });
      }
    },

    fetchProjectSessions(project) {
      const provider = normalizeProviderId(project.provider);
      const excludeSidechain = get().excludeSidechain;
      return provider === PRIMARY_PROVIDER
        ? client().api("load_project_sessions", { projectPath: project.path, excludeSidechain })
        : client().api("load_provider_sessions", { provider, projectPath: project.path, excludeSidechain });
    },

    async loadMoreSessions() {
      const { selectedProject, hasMoreSessions, isLoadingSessions, isLoadingMoreSessions, sessionsOffset } = get();
      if (!selectedProject || !hasMoreSessions || isLoadingSessions || isLoadingMoreSessions) return;
      const g = gen.current("selectProject");
      set({ isLoadingMoreSessions: true });
      try {
        const page = await loadPage(selectedProject, sessionsOffset);
        if (!gen.isCurrent("selectProject", g) || get().sessionsOffset !== sessionsOffset) return;
        set({
          sessions: uniqueById([...get().sessions, ...page.sessions]),
          sessionsTotal: page.total,
          sessionsOffset: page.nextOffset,
          hasMoreSessions: page.hasMore,
        });
      } catch (e) {
        console.error("Failed to load more project sessions:", e);
        if (gen.isCurrent("selectProject", g)) ctx.notify.error("session.loadMoreFailed", { error: errorText(e) });
      } finally {
        if (gen.isCurrent("selectProject", g)) set({ isLoadingMoreSessions: false });
      }
    },

    clearProjectSelection(historyMode = "push") {
      gen.next("selectProject");
      // Also moves the token generations, so loads for the old project are dropped.
      get().clearTokenStats();
      set({
        ...clearedViewState(),
        selectedProject: null,
        selectedSession: null,
        sessions: [],
        sessionsTotal: 0,
        sessionsOffset: 0,
        hasMoreSessions: false,
        isLoadingSessions: false,
        isLoadingMoreSessions: false,
        sessionsError: null,
      });
      get().forgetSessionLink(historyMode);
    },

    forgetSessionLink(historyMode = "push") {
      client().writeDeepLink({ sessionId: null, messageId: null }, historyMode);
    },

    async revealSessionFile(session) {
      try {
        if (!session.file_path || !client().isDesktop()) throw new Error("no file manager");
        await client().api("plugin:opener|reveal_item_in_dir", { paths: [session.file_path] });
      } catch {
        ctx.notify.error("session.revealError");
      }
    },

    async setQuorelPath(path) {
      set({ quorelPath: path });
      try {
        const prefs = await openPrefs();
        await prefs.set("quorelPath", path);
        await prefs.save();
      } catch (e) {
        console.error("Failed to save quorel path:", e);
      }
    },

    setError: (error) => set({ error }),
    setSelectedSession: (session) => set({ selectedSession: session }),
    setSessions: (sessions) =>
      set({ sessions, sessionsTotal: sessions.length, sessionsOffset: sessions.length, hasMoreSessions: false }),

    removeSessions(filePaths) {
      const gone = new Set(filePaths);
      const { sessions, sessionsTotal, sessionsOffset, selectedSession } = get();
      const kept = sessions.filter((s) => !gone.has(s.file_path));
      const removed = sessions.length - kept.length;
      // The server's list shrank by as many rows, so the next page starts that much earlier.
      set({
        sessions: kept,
        sessionsTotal: Math.max(0, sessionsTotal - removed),
        sessionsOffset: Math.max(0, sessionsOffset - removed),
        ...(selectedSession && gone.has(selectedSession.file_path) ? { selectedSession: null, ...clearedMessages() } : {}),
      });
    },

    getEffectiveGroupingMode() {
      const s = get().userMetadata.settings;
      if (s.groupingMode) return s.groupingMode;
      return s.worktreeGrouping ? "worktree" : "none";
    },

    getGroupedProjects() {
      const hidden = (p: QuorelProject) => get().isProjectHidden(p.actual_path);
      const visible = get().projects.filter((p) => !hidden(p));
      if (get().getEffectiveGroupingMode() !== "worktree") return { groups: [], ungrouped: visible };
      const grouped = groupByWorktree(visible);
      const groups = [];
      const ungrouped = [...grouped.ungrouped];
      for (const g of grouped.groups) {
        const children = g.children.filter((c) => !hidden(c));
        if (children.length > 0) groups.push({ parent: g.parent, children });
        else if (!hidden(g.parent)) ungrouped.push(g.parent);
      }
      return { groups, ungrouped };
    },

    getDirectoryGroupedProjects() {
      return groupByDirectory(get().projects.filter((p) => !get().isProjectHidden(p.actual_path)));
    },
  };
};
