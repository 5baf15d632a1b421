// Mounted once on the desktop: loads the update preferences, runs the page's one automatic
// check when the schedule allows, answers the settings menu's manual checks and shows the
// notices and the dialog.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useUpdater } from "../../app/updater";
import { useAppStore } from "../../store";
import {
  AUTO_CHECK_DELAY_MS,
  automaticCheckDue,
  CHECK_FAILED,
  failureText,
  hiddenFromAutomaticCheck,
  NO_UPDATE_SERVICE,
  type UpdaterStore,
} from "../../store/updater";
import { useModal } from "../shell/ModalProvider";
import { updaterReportPrefill } from "./report";
import { MANUAL_UPDATE_CHECK } from "./texts";
import { UpdateDialog } from "./UpdateDialog";
import { UpdateNotices, type UpdateNotice } from "./UpdateNotices";

export function UpdateController({ updater = useUpdater }: { updater?: UpdaterStore }) {
  const { t } = useTranslation();
  const { openModal } = useModal();
  const [notice, setNotice] = useState<UpdateNotice | null>(null);
  const [loaded, setLoaded] = useState(false);
  const automaticDone = useRef(false);

  const runCheck = useCallback(
    async (manual: boolean) => {
      if (updater.getState().isChecking) return;
      if (manual) setNotice({ kind: "checking" });
      const update = await updater.getState().checkForUpdates();
      const app = useAppStore.getState();
      app.setUpdateSetting("lastCheckedAt", Date.now()).catch((e: unknown) => console.warn("Failed to record the update check:", e));
      const { error, currentVersion } = updater.getState();
      if (manual) {
        if (error === NO_UPDATE_SERVICE) setNotice({ kind: "unavailable" });
        else if (error !== null) setNotice({ kind: "error", error });
        else if (update === null) setNotice({ kind: "upToDate", version: currentVersion });
        else setNotice(null);
        return;
      }
      // An automatic check speaks only of an update the user has not put off.
      if (update !== null && hiddenFromAutomaticCheck(useAppStore.getState().updateSettings, update.version, Date.now())) {
        updater.getState().dismissUpdate();
      }
    },
    [updater],
  );

  useEffect(() => {
    let live = true;
    void updater.getState().loadCurrentVersion();
    useAppStore
      .getState()
      .loadUpdateSettings()
      .then(
        () => live && setLoaded(true),
        (e: unknown) => live && setNotice({ kind: "error", error: failureText(e, CHECK_FAILED) }),
      );
    return () => {
      live = false;
    };
  }, [updater]);

  useEffect(() => {
    if (!loaded || automaticDone.current) return;
    if (!automaticCheckDue(useAppStore.getState().updateSettings, Date.now(), navigator.onLine)) {
      automaticDone.current = true;
      return;
    }
    const timer = setTimeout(() => {
      automaticDone.current = true;
      void runCheck(false);
    }, AUTO_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [loaded, runCheck]);

  useEffect(() => {
    const onManual = () => void runCheck(true);
    window.addEventListener(MANUAL_UPDATE_CHECK, onManual);
    return () => window.removeEventListener(MANUAL_UPDATE_CHECK, onManual);
  }, [runCheck]);

  const closeNotice = useCallback(() => setNotice(null), []);
  const retry = useCallback(() => void runCheck(true), [runCheck]);
  const reportIssue = () => {
    openModal("feedback", { feedbackPrefill: updaterReportPrefill(t, updater.getState(), new Date(), navigator.userAgent) });
    updater.getState().dismissUpdate();
  };

  return (
    <>
      <UpdateNotices notice={notice} onClose={closeNotice} onRetry={retry} />
      <UpdateDialog updater={updater} onReportIssue={reportIssue} />
    </>
  );
}
