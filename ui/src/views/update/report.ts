// What "Report issue" puts into the feedback dialog: the versions in the subject and the
// updater's state as diagnostics lines a maintainer can read without asking.
import type { TFunction } from "i18next";
import type { FeedbackPrefill } from "../feedback/model";
import type { UpdaterState } from "../../store/updater";

export function updaterDiagnostics(s: UpdaterState, now: Date, userAgent: string): string[] {
  return [
    "[Updater Diagnostics]",
    `timestamp=${now.toISOString()}`,
    `error=${s.error ?? ""}`,
    `currentVersion=${s.currentVersion || "unknown"}`,
    `newVersion=${s.newVersion || "unknown"}`,
    `hasUpdate=${s.hasUpdate}`,
    `isDownloading=${s.isDownloading}`,
    `isInstalling=${s.isInstalling}`,
    `isRestarting=${s.isRestarting}`,
    `requiresManualRestart=${s.requiresManualRestart}`,
    `downloadProgress=${s.downloadProgress}`,
    `userAgent=${userAgent}`,
  ];
}

export function updaterReportPrefill(t: TFunction, s: UpdaterState, now: Date, userAgent: string): FeedbackPrefill {
  return {
    feedbackType: "bug",
    subject: t("update.reportSubject", { currentVersion: s.currentVersion || "unknown", newVersion: s.newVersion || "unknown" }),
    body: [t("update.reportBody"), "", ...updaterDiagnostics(s, now, userAgent)].join("\n"),
    includeSystemInfo: true,
  };
}
