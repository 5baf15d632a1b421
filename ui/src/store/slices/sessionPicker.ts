import type { SliceCreator } from "../state";
import type { QuorelSession } from "../types";

export interface SessionPickerSlice {
  sessionPickerCandidates: QuorelSession[] | null;
  sessionPickerHintValue: string | null;
  openSessionPicker(candidates: QuorelSession[], hintValue: string): void;
  closeSessionPicker(): void;
}

export const createSessionPickerSlice: SliceCreator<SessionPickerSlice> = (set) => ({
  sessionPickerCandidates: null,
  sessionPickerHintValue: null,
  openSessionPicker: (candidates, hintValue) => set({ sessionPickerCandidates: candidates, sessionPickerHintValue: hintValue }),
  closeSessionPicker: () => set({ sessionPickerCandidates: null, sessionPickerHintValue: null }),
});
