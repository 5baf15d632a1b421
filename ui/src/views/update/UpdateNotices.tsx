// The updater's small notices at the top right: checking, up to date, failed (with Retry)
// and "not available" for a build without an update service. Each closes by itself.
import { AlertCircle, CheckCircle2, Info, X } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { LoadingSpinner } from "../../lib/ui/loading";
import { updateErrorText } from "./texts";

export type UpdateNotice =
  | { kind: "checking" }
  | { kind: "upToDate"; version: string }
  | { kind: "error"; error: string }
  | { kind: "unavailable" };

/** How long each notice stays when nobody closes it. */
export const NOTICE_MS: Record<UpdateNotice["kind"], number> = {
  checking: 30_000,
  upToDate: 3_000,
  error: 5_000,
  unavailable: 5_000,
};

export function UpdateNotices({ notice, onClose, onRetry }: { notice: UpdateNotice | null; onClose: () => void; onRetry: () => void }) {
  const { t } = useTranslation();
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(onClose, NOTICE_MS[notice.kind]);
    return () => clearTimeout(timer);
  }, [notice, onClose]);
  if (!notice) return null;

  const text = {
    checking: [t("update.checking"), t("update.checkingDescription")],
    upToDate: [t("update.upToDate"), notice.kind === "upToDate" ? t("update.upToDateDescription", { version: notice.version }) : ""],
    error: [t("update.checkFailed"), notice.kind === "error" ? updateErrorText(t, notice.error) : ""],
    unavailable: [t("update.unavailable"), t("update.unavailableDescription")],
  }[notice.kind];
  const icon = {
    checking: <LoadingSpinner size="xs" />,
    upToDate: <CheckCircle2 className="h-4 w-4 text-success" aria-hidden />,
    error: <AlertCircle className="h-4 w-4 text-destructive" aria-hidden />,
    unavailable: <Info className="h-4 w-4 text-muted-foreground" aria-hidden />,
  }[notice.kind];
  const isError = notice.kind === "error";

  return (
    <div className="pointer-events-none fixed right-4 top-14 z-[60] flex w-80 flex-col gap-2">
      <div
        role={isError ? "alert" : "status"}
        aria-live={isError ? "assertive" : "polite"}
        data-testid="update-notice"
        data-kind={notice.kind}
        className={cn(
          "pointer-events-auto flex items-start gap-2 rounded-md border bg-popover p-3 text-popover-foreground shadow-lg",
          isError ? "border-destructive/50" : "border-border",
        )}
      >
        <span className="mt-0.5 shrink-0">{icon}</span>
        <div className="min-w-0 flex-1">
          <p className="text-sm font-medium">{text[0]}</p>
          <p className="break-words text-px12 text-muted-foreground">{text[1]}</p>
          {isError && (
            <button type="button" className="mt-1 text-px12 font-medium text-accent underline-offset-2 hover:underline" onClick={onRetry}>
              {t("update.retry")}
            </button>
          )}
        </div>
        <button type="button" className="shrink-0 rounded-sm opacity-70 hover:opacity-100" aria-label={t("common.close")} onClick={onClose}>
          <X className="h-3.5 w-3.5" aria-hidden />
        </button>
      </div>
    </div>
  );
}
