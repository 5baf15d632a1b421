// Capture mode's parts of the viewer: the toolbar, the layer drawn while a screenshot is
// taken, the preview of the picture and the notice of the last outcome.
import { useMemo, type ReactNode } from "react";
import { cn } from "../../lib/cn";
import { useAppStore } from "../../store";
import type { MessageItem, MessageListItem } from "../messages/assembly";
import { CaptureLayer } from "./CaptureLayer";
import { captureItems } from "./captureModel";
import { CapturePreviewDialog } from "./CapturePreviewDialog";
import { CaptureToolbar } from "./CaptureToolbar";
import { useCapturePreview } from "./useCapturePreview";

export interface CaptureControlsProps {
  items: readonly MessageListItem[];
  sessionId: string | null;
  /** A row as the list draws it outside capture mode. */
  renderRow(item: MessageItem): ReactNode;
}

export function CaptureControls({ items, sessionId, renderRow }: CaptureControlsProps) {
  const isCaptureMode = useAppStore((s) => s.isCaptureMode);
  const isCapturing = useAppStore((s) => s.isCapturing);
  const selected = useAppStore((s) => s.selectedMessageIds);
  const hidden = useAppStore((s) => s.hiddenMessageIds);
  const { layerRef, preview, notice, takeScreenshot, savePreview, discardPreview } = useCapturePreview();
  const rows = useMemo(() => (isCapturing ? captureItems(items, selected, hidden) : []), [isCapturing, items, selected, hidden]);
  return (
    <>
      {isCaptureMode && <CaptureToolbar onScreenshot={() => void takeScreenshot(sessionId)} />}
      {isCapturing && <CaptureLayer rows={rows} renderRow={renderRow} layerRef={layerRef} />}
      <CapturePreviewDialog preview={preview} onSave={() => void savePreview()} onDiscard={discardPreview} />
      <div role="status" aria-live="polite" className="pointer-events-none fixed bottom-6 left-1/2 z-[99999] -translate-x-1/2" data-testid="capture-notice">
        {notice && (
          <span className={cn("rounded px-3 py-1.5 text-px13 shadow", notice.kind === "success" ? "bg-emerald-600 text-white" : "bg-destructive text-destructive-foreground")}>{notice.text}</span>
        )}
      </div>
    </>
  );
}
