import type { QuorelProject, QuorelSession, SessionHint } from "../../api/types";
import { client } from "../client";
import type { SliceCreator } from "../state";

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
  /** The session this start was given: the command line's on the desktop, the address's in a browser; never throws. */
  fetchStartupSessionHint(): Promise<SessionHint | null>;
}

export const createSessionPickerSlice: SliceCreator<SessionPickerSlice> = (set) => ({
  sessionPickerCandidates: null,
  sessionPickerHintValue: null,
  openSessionPicker: (candidates, hintValue) => set({ sessionPickerCandidates: candidates, sessionPickerHintValue: hintValue }),
  closeSessionPicker: () => set({ sessionPickerCandidates: null, sessionPickerHintValue: null }),
  async fetchStartupSessionHint() {
    if (!client().isDesktop()) {
      const id = client().readDeepLink?.().sessionId ?? null;
      return id ? { kind: "uuid", value: id } : null;
    }
    try {
      return await client().api("get_startup_session_hint");
    } catch (e) {
      console.warn("get_startup_session_hint unavailable:", e);
      return null;
    }
  },
});
