// The content views other than the messages view register here when they are built, so
// that the shell offers a control only for a view that exists.
import type { ComponentType } from "react";
import type { AnalyticsView } from "../../store/slices/viewState";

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
