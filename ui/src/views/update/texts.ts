// The updater's own failure texts in the interface language; a text that came from the
// shell is shown as it stands.
import type { TFunction } from "i18next";
import { CHECK_FAILED, CHECK_TIMEOUT, DOWNLOAD_COMPLETE_RESTART, DOWNLOAD_FAILED } from "../../store/updater";

const OWN_TEXTS: Record<string, string> = {
  [DOWNLOAD_COMPLETE_RESTART]: "update.download_complete_restart",
  [CHECK_TIMEOUT]: "update.checkTimeout",
  [CHECK_FAILED]: "update.checkFailedDefault",
  [DOWNLOAD_FAILED]: "update.downloadFailed",
};

export function updateErrorText(t: TFunction, error: string): string {
  const key = OWN_TEXTS[error];
  return key ? t(key) : error;
}

/** The window event by which the settings menu asks for a check. */
export const MANUAL_UPDATE_CHECK = "manual-update-check";
