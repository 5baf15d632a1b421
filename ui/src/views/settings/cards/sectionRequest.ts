// Asking the settings manager to open one of its sections, also before it is mounted: the id
// waits page-wide until the manager takes it, and a mounted manager hears the event.
import { useEffect } from "react";

export const OPEN_SETTINGS_SECTION_EVENT = "open-settings-section";
export const RESUME_SECTION = "session-resume";

let pending: string | null = null;

export function requestSettingsSection(id: string): void {
  pending = id;
  window.dispatchEvent(new CustomEvent(OPEN_SETTINGS_SECTION_EVENT, { detail: id }));
}

export function takePendingSettingsSection(): string | null {
  const id = pending;
  pending = null;
  return id;
}

/** Calls `open` with the pending id on mount and with every request while mounted. */
export function useSettingsSectionRequests(open: (id: string) => void): void {
  useEffect(() => {
    const first = takePendingSettingsSection();
    if (first) open(first);
    const onRequest = (e: Event) => {
      pending = null;
      const id = (e as CustomEvent<unknown>).detail;
      if (typeof id === "string") open(id);
    };
    window.addEventListener(OPEN_SETTINGS_SECTION_EVENT, onRequest);
    return () => window.removeEventListener(OPEN_SETTINGS_SECTION_EVENT, onRequest);
  }, [open]);
}
