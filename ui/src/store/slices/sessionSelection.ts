// The session list's selection mode: many sessions picked for one batch action.
import type { SliceCreator } from "../state";

export interface SelectionModifiers {
  shift?: boolean;
}

export interface SessionSelectionSlice {
  isSessionSelectionMode: boolean;
  sessionSelectionIds: string[];
  sessionSelectionAnchor: string | null;
  enterSessionSelectionMode(): void;
  exitSessionSelectionMode(): void;
  toggleSessionSelectionMode(): void;
  handleSessionSelectionClick(id: string, visibleIds: readonly string[], modifiers?: SelectionModifiers): void;
  setSessionSelectionIds(ids: readonly string[]): void;
  clearSessionSelection(): void;
}

/** The ids from one to the other in the given order; the clicked one alone when either is not in it. */
export function rangeBetween(anchor: string, id: string, order: readonly string[]): string[] {
  const a = order.indexOf(anchor);
  const b = order.indexOf(id);
  if (a < 0 || b < 0) return [id];
  return order.slice(Math.min(a, b), Math.max(a, b) + 1);
}

export const clearedSessionSelection = () => ({
  isSessionSelectionMode: false,
  sessionSelectionIds: [] as string[],
  sessionSelectionAnchor: null as string | null,
});

export const createSessionSelectionSlice: SliceCreator<SessionSelectionSlice> = (set, get) => ({
  ...clearedSessionSelection(),
  enterSessionSelectionMode: () => set({ isSessionSelectionMode: true }),
  exitSessionSelectionMode: () => set(clearedSessionSelection()),
  toggleSessionSelectionMode: () => (get().isSessionSelectionMode ? get().exitSessionSelectionMode() : get().enterSessionSelectionMode()),
  handleSessionSelectionClick(id, visibleIds, modifiers = {}) {
    const { sessionSelectionIds: ids, sessionSelectionAnchor: anchor } = get();
    if (modifiers.shift) {
      const range = rangeBetween(anchor ?? id, id, visibleIds);
      const next = [...ids];
      for (const r of range) if (!next.includes(r)) next.push(r);
      // Without an anchor the clicked row becomes one, so that a second Shift-click spans a range.
      set({ sessionSelectionIds: next, sessionSelectionAnchor: anchor ?? id });
      return;
    }
    set({
      sessionSelectionIds: ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id],
      sessionSelectionAnchor: id,
    });
  },
  setSessionSelectionIds: (ids) => set({ sessionSelectionIds: [...ids] }),
  clearSessionSelection: () => set({ sessionSelectionIds: [], sessionSelectionAnchor: null }),
});
