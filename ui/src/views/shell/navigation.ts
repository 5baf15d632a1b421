// What the shell's controls do when the user moves between projects, sessions and views.
import type { StoreApi } from "zustand";
import type { AppState } from "../../store";
import type { AnalyticsView } from "../../store/slices/viewState";
import type { Notifier } from "../../store/state";
import type { QuorelProject, QuorelSession } from "../../api/types";
import { errorText } from "../../store/types";
import { normalizeProviderId, PRIMARY_PROVIDER, recordsRecentEdits } from "../../lib/providers";
import { sameProject } from "../explorer/model";
import { registeredView } from "./viewRegistry";

type Store = StoreApi<AppState>;

/** The project whose folder holds the file: a path prefix ending at a separator, else the same name. */
export function findOwningProject(session: QuorelSession, projects: readonly QuorelProject[]): QuorelProject | null {
  const file = session.file_path;
  const byPath = projects.find((p) => {
    if (!p.path || !file.startsWith(p.path)) return false;
    const next = file.charAt(p.path.length);
    return next === "" || next === "/" || next === "\\";
  });
  if (byPath) return byPath;
  // Two providers can hold a project of one name; a session belongs to its own provider's.
  const provider = providerOf(session.provider);
  return projects.find((p) => p.name === session.project_name && providerOf(p.provider) === provider) ?? null;
}

function providerOf(id: string | null | undefined): string {
  return id || PRIMARY_PROVIDER;
}

export async function openView(store: Store, view: AnalyticsView): Promise<void> {
  const s = store.getState();
  const registered = view === "messages" ? undefined : registeredView(view);
  if (!registered) return s.switchToMessages();
  // A view's own opening switches to it and loads it once (the board falls back to the
  // messages, with a notice, for another provider's project).
  if (registered.open) await registered.open();
  else s.setAnalyticsCurrentView(view);
}

/**
 * The header's Recent Edits button. Docked with a session on a wide window it opens the dock
 * beside the transcript (or toggles it there); otherwise it opens the page, or leaves it.
 */
export async function pressRecentEditsButton(store: Store, wide: boolean): Promise<void> {
  const s = store.getState();
  const view = s.analytics.currentView;
  if (s.recentEditsMode === "docked" && s.selectedSession && wide) {
    if (view !== "messages") {
      s.setRecentEditsDockOpen(true);
      return openView(store, "messages");
    }
    s.toggleRecentEditsDock();
    return;
  }
  if (view === "recentEdits" && s.recentEditsMode !== "docked") return openView(store, "messages");
  return openView(store, "recentEdits");
}

export async function selectProjectFromExplorer(store: Store, project: QuorelProject): Promise<void> {
  const s = store.getState();
  if (sameProject(s.selectedProject, project)) {
    s.clearProjectSelection();
    return;
  }
  const remembered = s.analytics.currentView;
  s.setViewingGlobalStats(false);
  s.clearAll();
  s.setDateFilter({ start: null, end: null });
  const cleared = store.getState().analytics.currentView;
  await s.selectProject(project);
  store.getState().forgetSessionLink();
  // A view the user opened while the sessions loaded wins over the remembered one; it is
  // opened again, since it found no sessions to show when it was first opened.
  const chosen = store.getState().analytics.currentView;
  const wanted = chosen !== cleared ? chosen : remembered;
  // The board reads primary-provider logs only, and the recent edits the logs that record edits:
  // a project that has neither opens on its messages.
  const unavailable =
    (wanted === "board" && normalizeProviderId(project.provider) !== PRIMARY_PROVIDER) || (wanted === "recentEdits" && !recordsRecentEdits(project.provider));
  const view = unavailable ? "messages" : wanted;
  try {
    await openView(store, view);
  } catch (e) {
    console.error("Failed to reopen view:", e);
  }
}

export async function selectSessionFromList(store: Store, session: QuorelSession, notify: Notifier): Promise<void> {
  const s = store.getState();
  s.setViewingGlobalStats(false);
  s.setAnalyticsCurrentView("messages");
  try {
    const owner = findOwningProject(session, s.projects);
    if (owner && !sameProject(s.selectedProject, owner)) {
      await s.selectProject(owner);
    }
    await store.getState().selectSession(session);
  } catch (e) {
    notify.error("session.selectError", { message: errorText(e) });
  }
}
