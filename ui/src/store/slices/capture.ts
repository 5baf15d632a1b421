// Capture mode: messages hidden for a screenshot and the selection of messages to capture.
import type { SliceCreator } from "../state";
import { rangeBetween } from "./sessionSelection";

export interface CaptureSlice {
  isCaptureMode: boolean;
  hiddenMessageIds: string[];
  selectedMessageIds: string[];
  selectionAnchor: string | null;
  isCapturing: boolean;

  enterCaptureMode(): void;
  exitCaptureMode(): void;
  hideMessage(id: string): void;
  showMessage(id: string): void;
  restoreMessages(ids: string[]): void;
  restoreAllMessages(): void;
  isMessageHidden(id: string): boolean;
  getHiddenCount(): number;
  handleSelectionClick(id: string, orderedIds: readonly string[], shift: boolean, commandModifier: boolean): void;
  clearSelection(): void;
  setIsCapturing(capturing: boolean): void;
}

export const createCaptureSlice: SliceCreator<CaptureSlice> = (set, get) => ({
  isCaptureMode: false,
  hiddenMessageIds: [],
  selectedMessageIds: [],
  selectionAnchor: null,
  isCapturing: false,

  enterCaptureMode: () => set({ isCaptureMode: true }),
  exitCaptureMode: () => set({ isCaptureMode: false, selectedMessageIds: [], selectionAnchor: null, isCapturing: false }),
  hideMessage(id) {
    const hidden = get().hiddenMessageIds;
    if (!hidden.includes(id)) set({ hiddenMessageIds: [...hidden, id] });
  },
  showMessage: (id) => set({ hiddenMessageIds: get().hiddenMessageIds.filter((h) => h !== id) }),
  restoreMessages(ids) {
    const drop = new Set(ids);
    set({ hiddenMessageIds: get().hiddenMessageIds.filter((h) => !drop.has(h)) });
  },
  restoreAllMessages: () => set({ hiddenMessageIds: [] }),
  isMessageHidden: (id) => get().isCaptureMode && get().hiddenMessageIds.includes(id),
  getHiddenCount: () => get().hiddenMessageIds.length,
  handleSelectionClick(id, order, shift, commandModifier) {
    const { selectedMessageIds, selectionAnchor } = get();
    if (shift) {
      const range = rangeBetween(selectionAnchor ?? id, id, order);
      const next = commandModifier ? [...new Set([...selectedMessageIds, ...range])] : range;
      set({ selectedMessageIds: next });
      return;
    }
    if (commandModifier) {
      const on = selectedMessageIds.includes(id);
      set({ selectedMessageIds: on ? selectedMessageIds.filter((s) => s !== id) : [...selectedMessageIds, id], selectionAnchor: id });
      return;
    }
    set({ selectedMessageIds: [id], selectionAnchor: id });
  },
  clearSelection: () => set({ selectedMessageIds: [], selectionAnchor: null }),
  setIsCapturing: (isCapturing) => set({ isCapturing }),
});
