// Open/closed flags of collapsible parts, kept outside the components so that a message
// scrolled out of the virtual list and back keeps what the user opened.
import { createContext, useCallback, useContext, type ReactNode } from "react";
import { create } from "zustand";

interface ExpandStore {
  flags: Record<string, boolean>;
  set(key: string, open: boolean): void;
  clear(): void;
}

export const useExpandStore = create<ExpandStore>((set) => ({
  flags: {},
  set: (key, open) => set((s) => (s.flags[key] === open ? s : { flags: { ...s.flags, [key]: open } })),
  clear: () => set({ flags: {} }),
}));

/** Forgets every flag; the viewer calls this whenever the open session changes. */
export function clearExpandState(): void {
  useExpandStore.getState().clear();
}

const ScopeContext = createContext<string | null>(null);

/** Opens a scope; `value` is the full scope key (nested scopes extend their parent's key). */
export function ExpandKeyProvider({ value, children }: { value: string; children: ReactNode }) {
  return <ScopeContext.Provider value={value}>{children}</ScopeContext.Provider>;
}

export type ExpandSetter = (next: boolean | ((current: boolean) => boolean)) => void;

export function useCaptureExpandState(itemKey: string, defaultValue = false): [boolean, ExpandSetter] {
  const scope = useContext(ScopeContext);
  if (scope === null) throw new Error("useCaptureExpandState must be used within ExpandKeyProvider");
  const key = `${scope}:${itemKey}`;
  const stored = useExpandStore((s) => s.flags[key]);
  const open = stored ?? defaultValue;
  const setOpen = useCallback<ExpandSetter>(
    (next) => {
      const store = useExpandStore.getState();
      const current = store.flags[key] ?? defaultValue;
      store.set(key, typeof next === "function" ? next(current) : next);
    },
    [key, defaultValue],
  );
  return [open, setOpen];
}
