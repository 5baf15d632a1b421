import type { SliceCreator } from "../state";
import type { QuorelProject, QuorelSession } from "../types";

/** A session a hint matched, with the project it belongs to. */
export interface SessionCandidate {
  project: QuorelProject;
  session: QuorelSession;
}

export interface SessionPickerSlice {
  sessionPickerCandidates: SessionCandidate[] | null;
  sessionPickerHintValue: string | null;
  openSessionPicker(candidates: SessionCandidate[], hintValue: string): void;
  closeSessionPicker(): void;
}

export const createSessionPickerSlice: SliceCreator<SessionPickerSlice> = (set) => ({
  sessionPickerCandidates: null,
  sessionPickerHintValue: null,
  openSessionPicker: (candidates, hintValue) => set({ sessionPickerCandidates: candidates, sessionPickerHintValue: hintValue }),
  closeSessionPicker: () => set({ sessionPickerCandidates: null, sessionPickerHintValue: null }),
});
