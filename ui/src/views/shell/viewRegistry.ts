// The content views of the main area. Each has a description here, read by the header, the
// title bar and the view controls; the views other than the messages register their
// component when they are built, so that the shell offers a control only for a view that
// exists. A new view adds one description and one `registerView` call.
import type { ComponentType } from "react";
import { Archive, BarChart3, Coins, FileText, History, LayoutGrid, Settings, type LucideIcon } from "lucide-react";
import type { AnalyticsView } from "../../store/slices/viewState";

/** The subtitle of a view about one session: that session's summary. */
export const SESSION_SUMMARY = Symbol("session summary");

export interface ViewDescription {
  /** Translation key of the title above the view. */
  title: string;
  /** Translation key of the line under the title, or the open session's summary. */
  subtitle?: string | typeof SESSION_SUMMARY;
  /** Translation key of the view's control in the header. */
  label: string;
  icon: LucideIcon;
  /** Offered in the header's view controls, in this order. */
  inHeader: boolean;
}

export const VIEW_DESCRIPTIONS: Readonly<Record<AnalyticsView, ViewDescription>> = {
  messages: { title: "shell.views.messages", label: "shell.views.messages", icon: FileText, inHeader: true },
  analytics: { title: "shell.title.analytics", subtitle: SESSION_SUMMARY, label: "shell.views.analytics", icon: BarChart3, inHeader: true },
  tokenStats: { title: "shell.title.tokenStats", subtitle: SESSION_SUMMARY, label: "shell.views.tokenStats", icon: Coins, inHeader: true },
  recentEdits: { title: "shell.title.recentEdits", subtitle: "shell.title.recentEditsSubtitle", label: "shell.views.recentEdits", icon: History, inHeader: true },
  board: { title: "shell.title.board", subtitle: "shell.title.boardSubtitle", label: "shell.views.board", icon: LayoutGrid, inHeader: true },
  settings: { title: "shell.title.settings", subtitle: "shell.title.settingsSubtitle", label: "shell.title.settings", icon: Settings, inHeader: false },
  archive: { title: "shell.title.archive", subtitle: "shell.title.archiveSubtitle", label: "shell.title.archive", icon: Archive, inHeader: false },
};

/** The views offered in the header, in their order. */
export const HEADER_VIEWS = (Object.keys(VIEW_DESCRIPTIONS) as AnalyticsView[]).filter((id) => VIEW_DESCRIPTIONS[id].inHeader);

export interface RegisteredView {
  component: ComponentType;
  /** Switches to the view, loading what it shows; defaults to setting the current view. */
  open?: () => Promise<void> | void;
}

const views = new Map<AnalyticsView, RegisteredView>();

export function registerView(id: Exclude<AnalyticsView, "messages">, view: RegisteredView): void {
  views.set(id, view);
}

export function registeredView(id: AnalyticsView): RegisteredView | undefined {
  return views.get(id);
}

export const hasView = (id: AnalyticsView) => id === "messages" || views.has(id);
