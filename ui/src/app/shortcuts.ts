import { useEffect } from "react";

export interface ShortcutActions {
  openSearch?: () => void;
  toggleNavigator: () => void;
  toggleMinimap: () => void;
  isMobile: boolean;
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable;
}

/** Answers whether the key press was one of ours; the caller then suppresses the default. */
export function handleShortcut(e: KeyboardEvent, actions: ShortcutActions): boolean {
  if (!(e.ctrlKey || e.metaKey)) return false;
  if (!e.shiftKey && e.key === "k" && actions.openSearch) {
    actions.openSearch();
    return true;
  }
  if (!e.shiftKey) return false;
  const key = e.key.toLowerCase();
  if (key === "m" && !actions.isMobile) {
    actions.toggleNavigator();
    return true;
  }
  if (key === "f" && !isEditable(e.target)) {
    actions.toggleMinimap();
    return true;
  }
  return false;
}

export function useGlobalShortcuts(actions: ShortcutActions): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (handleShortcut(e, actions)) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [actions]);
}
