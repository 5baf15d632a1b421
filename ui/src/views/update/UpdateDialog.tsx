// The dialog of a found update: both versions, what changed, the download's progress and
// what to do next; its error area can hand the updater's state to a bug report.
import { ArrowRight } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { useAppStore } from "../../store";
import { DOWNLOAD_COMPLETE_RESTART, failureText, type AvailableUpdate, type UpdaterStore } from "../../store/updater";
import { Alert, Button } from "../../lib/ui/controls";
import { LoadingProgress } from "../../lib/ui/loading";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "../../lib/ui/overlays";
import { updateErrorText } from "./texts";

const firstText = (...values: unknown[]) => values.find((v): v is string => typeof v === "string" && v.trim() !== "") ?? null;

export const releaseName = (u: AvailableUpdate) => firstText(u.rawJson.releaseName, u.rawJson.name, u.rawJson.title);
export const releaseNotes = (u: AvailableUpdate) => firstText(u.body, u.rawJson.notes, u.rawJson.releaseNotes, u.rawJson.changelog);

export function UpdateDialog({ updater, onReportIssue }: { updater: UpdaterStore; onReportIssue: () => void }) {
  const { t } = useTranslation();
  const s = updater();
  const [restartFailed, setRestartFailed] = useState(false);
  if (!s.hasUpdate || !s.updateInfo) return null;

  const busy = s.isDownloading || s.isInstalling || s.isRestarting;
  const manualRestart = s.requiresManualRestart;
  const name = releaseName(s.updateInfo);
  const notes = releaseNotes(s.updateInfo);

  const dismissAfter = async (choose: () => Promise<void>) => {
    try {
      await choose();
    } catch (e) {
      toast.error(failureText(e, t("update.checkFailed")));
    }
    s.dismissUpdate();
  };

  const main = async () => {
    if (manualRestart) {
      setRestartFailed(!(await s.restartNow()));
      return;
    }
    setRestartFailed(false);
    await s.downloadAndInstall();
  };

  const mainLabel = manualRestart
    ? t("update.restartNow")
    : s.isRestarting
      ? t("update.restartingButton")
      : s.isInstalling
        ? t("update.installingButton")
        : s.isDownloading
          ? t("update.downloadingButton")
          : t("update.downloadInstall");

  return (
    <Dialog open onOpenChange={(open) => !open && !busy && s.dismissUpdate()}>
      <DialogContent className="max-w-md" closeDisabled={busy} data-testid="update-dialog">
        <DialogHeader>
          <DialogTitle>{t("update.title")}</DialogTitle>
          <DialogDescription className="sr-only">{t("update.downloadInstall")}</DialogDescription>
        </DialogHeader>
        <div className="flex items-center justify-center gap-4 rounded-md bg-muted/50 p-3 text-center">
          <div>
            <div className="text-px11 text-muted-foreground">{t("update.currentVersion")}</div>
            <div className="font-mono text-sm" data-testid="update-current-version">
              {s.currentVersion || s.updateInfo.currentVersion}
            </div>
          </div>
          <ArrowRight className="h-4 w-4 text-muted-foreground" aria-hidden />
          <div>
            <div className="text-px11 text-muted-foreground">{t("update.newVersion")}</div>
            <div className="font-mono text-sm font-semibold text-accent" data-testid="update-new-version">
              {s.newVersion ?? t("update.unknown")}
            </div>
          </div>
        </div>
        {name && (
          <p className="text-sm">
            <span className="font-medium">{t("update.releaseName")}</span> {name}
          </p>
        )}
        {notes && (
          <div className="space-y-1">
            <p className="text-sm font-medium">{t("update.changes")}</p>
            <pre className="max-h-40 overflow-auto whitespace-pre-wrap rounded-md border border-border bg-muted/30 p-2 font-mono text-px12" data-testid="update-notes">
              {notes}
            </pre>
          </div>
        )}
        <ProgressArea updater={updater} restartFailed={restartFailed} onReportIssue={onReportIssue} />
        <DialogFooter className="gap-2">
          <Button variant="ghost" size="sm" disabled={busy || manualRestart} onClick={() => void dismissAfter(() => useAppStore.getState().postponeUpdate())}>
            {t("update.remindLater")}
          </Button>
          <Button
            variant="ghost"
            size="sm"
            disabled={busy || manualRestart}
            onClick={() => void dismissAfter(() => useAppStore.getState().skipVersion(s.newVersion ?? s.updateInfo!.version))}
          >
            {t("update.skipVersion")}
          </Button>
          <Button size="sm" disabled={busy} onClick={() => void main()} data-testid="update-main-button">
            {mainLabel}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function ProgressArea({ updater, restartFailed, onReportIssue }: { updater: UpdaterStore; restartFailed: boolean; onReportIssue: () => void }) {
  const { t } = useTranslation();
  const s = updater();
  let content: React.ReactNode = null;
  if (s.isRestarting) {
    content = (
      <>
        <p className="text-sm font-medium">{t("update.restarting")}</p>
        <p className="text-px12 text-muted-foreground">{t("update.restartingHint")}</p>
      </>
    );
  } else if (s.isDownloading) {
    content = (
      <>
        <p className="text-sm">{t("update.downloading", { progress: s.downloadProgress })}</p>
        <LoadingProgress progress={s.downloadProgress} />
      </>
    );
  } else if (s.isInstalling) {
    content = <p className="text-sm">{t("update.installing")}</p>;
  } else if (s.requiresManualRestart) {
    content = (
      <>
        <p className="text-sm font-medium text-success">{updateErrorText(t, s.error ?? DOWNLOAD_COMPLETE_RESTART)}</p>
        <p className="text-px12 text-muted-foreground">{t("update.manualRestartHint")}</p>
        {restartFailed && <p className="text-px12 text-destructive">{t("update.restartFailed")}</p>}
      </>
    );
  } else if (s.error) {
    return (
      <Alert variant="destructive" data-testid="update-progress">
        <p className="text-sm font-medium">{t("update.errorOccurred", { error: updateErrorText(t, s.error) })}</p>
        <p className="mt-1 text-px12">{t("update.errorHint")}</p>
        <Button variant="outline" size="sm" className="mt-2" onClick={onReportIssue}>
          {t("update.reportIssue")}
        </Button>
      </Alert>
    );
  }
  if (!content) return null;
  return (
    <div className="space-y-2" role="status" data-testid="update-progress">
      {content}
    </div>
  );
}
