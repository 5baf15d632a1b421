// Hosts the application's named dialogs and gives the focus back to where each was opened from.
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";

export type ModalName = "feedback" | "folderSelector" | "globalSearch";
export type FolderSelectorMode = "notFound" | "change";

export interface OpenModalOptions {
  mode?: FolderSelectorMode;
  feedbackPrefill?: unknown;
}

export interface ModalContextValue {
  isOpen(name: ModalName): boolean;
  openModal(name: ModalName, options?: OpenModalOptions): void;
  closeModal(name: ModalName): void;
  closeAllModals(): void;
  folderSelectorMode: FolderSelectorMode;
  feedbackPrefill: unknown;
}

const ModalContext = createContext<ModalContextValue | null>(null);

const ALL_CLOSED: Record<ModalName, boolean> = { feedback: false, folderSelector: false, globalSearch: false };

function restorable(stack: (Element | null)[] | undefined): HTMLElement | null {
  for (let i = (stack?.length ?? 0) - 1; i >= 0; i--) {
    const el = stack![i];
    if (el instanceof HTMLElement && el.isConnected) return el;
  }
  return null;
}

export function ModalProvider({ children }: { children: ReactNode }) {
  const [open, setOpen] = useState<Record<ModalName, boolean>>(ALL_CLOSED);
  const [folderSelectorMode, setMode] = useState<FolderSelectorMode>("notFound");
  const [feedbackPrefill, setPrefill] = useState<unknown>(null);
  const order = useRef<ModalName[]>([]);
  const focus = useRef(new Map<ModalName, (Element | null)[]>());
  // Moves with every operation, so that a deferred focus return knows it was overtaken.
  const op = useRef(0);

  const openModal = useCallback((name: ModalName, options: OpenModalOptions = {}) => {
    op.current++;
    const stack = focus.current.get(name) ?? [];
    stack.push(document.activeElement);
    focus.current.set(name, stack);
    order.current = [...order.current.filter((n) => n !== name), name];
    if (name === "folderSelector" && options.mode) setMode(options.mode);
    if (name === "feedback") setPrefill(options.feedbackPrefill ?? null);
    setOpen((o) => ({ ...o, [name]: true }));
  }, []);

  const closeModal = useCallback((name: ModalName) => {
    op.current++;
    setOpen((o) => ({ ...o, [name]: false }));
    order.current = order.current.filter((n) => n !== name);
    if (name === "feedback") setPrefill(null);
    const target = restorable(focus.current.get(name));
    focus.current.delete(name);
    target?.focus();
  }, []);

  const closeAllModals = useCallback(() => {
    const mine = ++op.current;
    const walk = [...order.current].reverse();
    const records = new Map(focus.current);
    focus.current.clear();
    setOpen(ALL_CLOSED);
    setPrefill(null);
    order.current = [];
    requestAnimationFrame(() => {
      if (op.current !== mine) return;
      for (const name of walk) {
        const target = restorable(records.get(name));
        if (target) {
          target.focus();
          return;
        }
      }
    });
  }, []);

  const value = useMemo<ModalContextValue>(
    () => ({ isOpen: (n) => open[n], openModal, closeModal, closeAllModals, folderSelectorMode, feedbackPrefill }),
    [open, openModal, closeModal, closeAllModals, folderSelectorMode, feedbackPrefill],
  );
  return <ModalContext.Provider value={value}>{children}</ModalContext.Provider>;
}

export function useModal(): ModalContextValue {
  const v = useContext(ModalContext);
  if (!v) throw new Error("useModal must be used within ModalProvider");
  return v;
}
