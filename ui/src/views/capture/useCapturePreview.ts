// Taking a screenshot of the selected messages and saving it. The rows are drawn again into a
// fixed 800 px layer (mounted while `isCapturing` holds), rendered to a PNG at twice the
// pixel density and kept as a preview until it is saved or discarded.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { dataUrlBytes } from "../../lib/base64";
import { useAppStore } from "../../store";
import { saveBinaryFileDialog } from "../export/dialogs";
import { CAPTURE_PIXEL_RATIO, CAPTURE_WAIT_MS, captureFileName, MAX_CAPTURE_MESSAGES, NOTICE_MS, pageBackground, pngSize, selectedCaptureCount } from "./captureModel";

export interface CapturePreview {
  dataUrl: string;
  width: number;
  height: number;
  sessionId: string | null;
}

export interface CaptureNotice {
  kind: "success" | "error";
  text: string;
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Resolves when the image has loaded or failed, or after `ms` at the latest. */
function settled(img: HTMLImageElement, ms: number): Promise<void> {
  if (img.complete && img.naturalWidth > 0) return Promise.resolve();
  return Promise.race([
    new Promise<void>((resolve) => {
      img.addEventListener("load", () => resolve(), { once: true });
      img.addEventListener("error", () => resolve(), { once: true });
    }),
    delay(ms),
  ]);
}

async function waitForContent(el: HTMLElement): Promise<void> {
  const images = Array.from(el.querySelectorAll("img"));
  const fonts = typeof document !== "undefined" && document.fonts ? document.fonts.ready.then(() => undefined) : Promise.resolve();
  await Promise.all([...images.map((img) => settled(img, CAPTURE_WAIT_MS)), Promise.race([fonts, delay(CAPTURE_WAIT_MS)])]);
}

/** The layer as a PNG data URL with its size; throws when the render holds no picture. */
export async function renderLayer(el: HTMLElement): Promise<Omit<CapturePreview, "sessionId">> {
  const { toPng } = await import("html-to-image");
  const dataUrl = await toPng(el, { pixelRatio: CAPTURE_PIXEL_RATIO, backgroundColor: pageBackground() });
  const size = pngSize(dataUrlBytes(dataUrl));
  if (!size) throw new Error("the render produced no picture");
  return { dataUrl, ...size };
}

export function useCapturePreview() {
  const { t } = useTranslation();
  const layerRef = useRef<HTMLDivElement | null>(null);
  const [preview, setPreview] = useState<CapturePreview | null>(null);
  const [notice, setNotice] = useState<CaptureNotice | null>(null);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const takeScreenshot = useCallback(
    async (sessionId: string | null) => {
      const { selectedMessageIds, hiddenMessageIds, isCapturing, setIsCapturing } = useAppStore.getState();
      if (isCapturing) return;
      const count = selectedCaptureCount(selectedMessageIds, hiddenMessageIds);
      if (count === 0) {
        setNotice({ kind: "error", text: t("captureMode.selectMessages") });
        return;
      }
      if (count > MAX_CAPTURE_MESSAGES) {
        setNotice({ kind: "error", text: t("captureMode.tooManyMessages", { max: MAX_CAPTURE_MESSAGES }) });
        return;
      }
      setIsCapturing(true);
      try {
        // One frame mounts the layer, the next lays it out.
        await nextFrame();
        await nextFrame();
        const el = layerRef.current;
        if (!el) throw new Error("the capture layer is not mounted");
        await waitForContent(el);
        // Rows redraw when their images report loading (spinner off, image shown): let that land.
        await nextFrame();
        await nextFrame();
        const shot = await renderLayer(el);
        setPreview({ ...shot, sessionId });
      } catch (error) {
        console.error("[useCapturePreview] capture failed:", error);
        setNotice({ kind: "error", text: t("captureMode.captureError") });
      } finally {
        useAppStore.getState().setIsCapturing(false);
      }
    },
    [t],
  );

  const savePreview = useCallback(async () => {
    if (!preview) return;
    try {
      const outcome = await saveBinaryFileDialog(dataUrlBytes(preview.dataUrl), {
        defaultPath: captureFileName(preview.sessionId, new Date()),
        mimeType: "image/png",
        filters: [{ name: "PNG Image", extensions: ["png"] }],
      });
      if (outcome === "cancelled") return;
      setPreview(null);
      setNotice({ kind: "success", text: t("captureMode.captureSuccess") });
    } catch (error) {
      console.error("[useCapturePreview] save failed:", error);
      setNotice({ kind: "error", text: t("captureMode.captureError") });
    }
  }, [preview, t]);

  const discardPreview = useCallback(() => setPreview(null), []);
  return { layerRef, preview, notice, takeScreenshot, savePreview, discardPreview };
}
