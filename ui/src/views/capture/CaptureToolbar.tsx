// The bar that stands in for the filter bar while capture mode is on: what is hidden, what is
// selected, and the Screenshot and Exit buttons.
import { Camera, Loader2, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { isMac } from "../../app/platform";
import { useAppStore } from "../../store";
import { selectedCaptureCount } from "./captureModel";

export function CaptureToolbar({ onScreenshot }: { onScreenshot(): void }) {
  const { t } = useTranslation();
  const hidden = useAppStore((s) => s.hiddenMessageIds);
  const selected = useAppStore((s) => s.selectedMessageIds);
  const isCapturing = useAppStore((s) => s.isCapturing);
  const { restoreAllMessages, clearSelection, exitCaptureMode } = useAppStore.getState();
  const count = selectedCaptureCount(selected, hidden);
  const hasSelection = selected.length > 0;
  return (
    <div className="flex flex-wrap items-center gap-2 border-b border-border bg-accent/30 px-3 py-1 text-px12" data-testid="capture-toolbar">
      <span className="flex items-center gap-1.5 font-medium">
        <span className="h-2 w-2 animate-pulse rounded-full bg-destructive" aria-hidden />
        {t("captureMode.active")}
      </span>
      {hidden.length > 0 && (
        <button type="button" title={t("captureMode.restoreAll")} onClick={restoreAllMessages} className="rounded px-2 py-0.5 text-muted-foreground underline hover:bg-muted">
          {t("captureMode.hiddenBlocks", { count: hidden.length })}
        </button>
      )}
      {hasSelection ? (
        <span className="flex items-center gap-1" data-testid="capture-selected-count">
          {t("captureMode.selectedCount", { count })}
          <button type="button" aria-label={t("captureMode.clearSelection")} title={t("captureMode.clearSelection")} onClick={clearSelection} className="rounded p-0.5 hover:bg-muted">
            <X className="h-3.5 w-3.5" aria-hidden />
          </button>
        </span>
      ) : (
        <span className="text-muted-foreground">
          {t("captureMode.selectMessages")} · {isMac() ? t("captureMode.modifierHintMac") : t("captureMode.modifierHintOther")}
        </span>
      )}
      <span className="ml-auto flex items-center gap-1">
        {hasSelection && (
          <button type="button" disabled={isCapturing} onClick={onScreenshot} className="flex items-center gap-1 rounded bg-primary px-2 py-0.5 text-primary-foreground disabled:opacity-60">
            {isCapturing ? <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden /> : <Camera className="h-3.5 w-3.5" aria-hidden />}
            {isCapturing ? t("captureMode.capturing") : t("captureMode.screenshot")}
          </button>
        )}
        <button type="button" onClick={exitCaptureMode} className="rounded px-2 py-0.5 hover:bg-muted">
          {t("captureMode.exit")}
        </button>
      </span>
    </div>
  );
}
