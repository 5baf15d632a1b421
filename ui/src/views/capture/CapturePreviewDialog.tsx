// The picture just taken, before it is saved: zoom with the buttons or the wheel (around the
// pointer), pan by dragging, fit to the view. Modal, above the capture layers.
import * as DialogPrimitive from "@radix-ui/react-dialog";
import { Download, Maximize, X, ZoomIn, ZoomOut } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { fitView, panAround, stepZoom, type Point } from "./captureModel";
import type { CapturePreview } from "./useCapturePreview";

const iconButton = "rounded p-1 hover:bg-muted focus-visible:ring-2 focus-visible:ring-ring";

export function CapturePreviewDialog({ preview, onSave, onDiscard }: { preview: CapturePreview | null; onSave(): void; onDiscard(): void }) {
  const { t } = useTranslation();
  const view = useRef<HTMLDivElement | null>(null);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState<Point>({ x: 0, y: 0 });
  const [drag, setDrag] = useState<{ start: Point; pan: Point } | null>(null);
  // The wheel handler is attached once; it reads the current values from here.
  const state = useRef({ zoom, pan });
  state.current = { zoom, pan };

  const fit = useCallback(() => {
    const el = view.current;
    if (!el || !preview) return;
    const r = el.getBoundingClientRect();
    const next = fitView({ width: r.width, height: r.height }, preview);
    setZoom(next.zoom);
    setPan(next.pan);
  }, [preview]);

  useEffect(() => {
    setZoom(1);
    setPan({ x: 0, y: 0 });
    if (!preview) return;
    const frame = requestAnimationFrame(fit);
    return () => cancelAnimationFrame(frame);
  }, [preview, fit]);

  // A native listener: React's wheel handlers are passive and cannot keep the page still.
  const [viewEl, setViewEl] = useState<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!viewEl) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      if (e.deltaY === 0) return;
      const { zoom: z, pan: p } = state.current;
      const next = stepZoom(z, e.deltaY < 0 ? 1 : -1);
      if (next === z) return;
      const r = viewEl.getBoundingClientRect();
      setPan(panAround({ x: e.clientX - r.left, y: e.clientY - r.top }, z, next, p));
      setZoom(next);
    };
    viewEl.addEventListener("wheel", onWheel, { passive: false });
    return () => viewEl.removeEventListener("wheel", onWheel);
  }, [viewEl]);
  const setView = useCallback((el: HTMLDivElement | null) => {
    view.current = el;
    setViewEl(el);
  }, []);

  return (
    <DialogPrimitive.Root open={preview !== null} onOpenChange={(open) => !open && onDiscard()}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="fixed inset-0 z-[99999] bg-black/70" />
        <DialogPrimitive.Content aria-describedby={undefined} className="fixed inset-4 z-[99999] flex flex-col overflow-hidden rounded-lg border border-border bg-background shadow-xl" data-testid="capture-preview">
          <DialogPrimitive.Title className="sr-only">{t("captureMode.preview.title")}</DialogPrimitive.Title>
          {preview && (
            <>
              <div className="flex items-center gap-2 border-b border-border px-3 py-2 text-px12">
                <span className="font-medium" data-testid="capture-preview-dimensions">
                  {/* Pixel sizes, written as image sizes are, without digit grouping. */}
                  {t("captureMode.preview.dimensions", { width: String(preview.width), height: String(preview.height) })}
                </span>
                <span className="text-muted-foreground">{t("captureMode.preview.zoomLevel", { percent: Math.round(zoom * 100) })}</span>
                <span className="ml-auto flex items-center gap-1">
                  <button type="button" className={iconButton} aria-label={t("captureMode.preview.zoomOut")} title={t("captureMode.preview.zoomOut")} onClick={() => setZoom((z) => stepZoom(z, -1))}>
                    <ZoomOut className="h-4 w-4" aria-hidden />
                  </button>
                  <button type="button" className={iconButton} aria-label={t("captureMode.preview.fitToScreen")} title={t("captureMode.preview.fitToScreen")} onClick={fit}>
                    <Maximize className="h-4 w-4" aria-hidden />
                  </button>
                  <button type="button" className={iconButton} aria-label={t("captureMode.preview.zoomIn")} title={t("captureMode.preview.zoomIn")} onClick={() => setZoom((z) => stepZoom(z, 1))}>
                    <ZoomIn className="h-4 w-4" aria-hidden />
                  </button>
                  <button type="button" onClick={onSave} className="ml-2 flex items-center gap-1 rounded bg-primary px-2 py-1 text-primary-foreground focus-visible:ring-2 focus-visible:ring-ring">
                    <Download className="h-3.5 w-3.5" aria-hidden />
                    {t("captureMode.preview.save")}
                  </button>
                  <DialogPrimitive.Close className={iconButton} aria-label={t("captureMode.preview.cancel")} title={t("captureMode.preview.cancel")}>
                    <X className="h-4 w-4" aria-hidden />
                  </DialogPrimitive.Close>
                </span>
              </div>
              <div
                ref={setView}
                className={cn("relative min-h-0 flex-1 select-none overflow-hidden bg-muted/40", drag ? "cursor-grabbing" : "cursor-grab")}
                onMouseDown={(e) => {
                  if (e.button !== 0) return;
                  e.preventDefault();
                  setDrag({ start: { x: e.clientX, y: e.clientY }, pan });
                }}
                onMouseMove={(e) => drag && setPan({ x: drag.pan.x + e.clientX - drag.start.x, y: drag.pan.y + e.clientY - drag.start.y })}
                onMouseUp={() => setDrag(null)}
                onMouseLeave={() => setDrag(null)}
                data-testid="capture-preview-view"
              >
                <img
                  src={preview.dataUrl}
                  alt={t("captureMode.preview.imageAlt")}
                  draggable={false}
                  className="absolute left-0 top-0 max-w-none origin-top-left"
                  style={{ width: preview.width, height: preview.height, transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`, imageRendering: zoom > 1 ? "pixelated" : "auto" }}
                />
              </div>
            </>
          )}
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
