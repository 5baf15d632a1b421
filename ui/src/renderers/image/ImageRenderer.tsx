// An image from session content, with a full-screen view and download. Only raster data
// URLs and web addresses are drawn, and a remote image waits for a click so that opening
// a log never contacts an address the log chose.
import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import { Download, ImageIcon, Loader2, Maximize2, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useOpener } from "../opener";
import { clickHiddenAnchor } from "../../lib/hiddenAnchor";
import { TooltipButton } from "../cards/TooltipButton";
import { imageSourceKind } from "../markdown/safeUrls";

const EXTENSIONS: Record<string, string> = { png: "png", jpeg: "jpg", gif: "gif", webp: "webp", bmp: "bmp" };

/** The file name a data-URL image is saved under, with the extension of its media type. */
export function downloadName(dataUrl: string, now: number): string {
  const subtype = /^data:image\/([a-z]+)/i.exec(dataUrl.trim())?.[1]?.toLowerCase() ?? "";
  return `quorel-image-${now}.${EXTENSIONS[subtype] ?? "png"}`;
}

export interface ImageRendererProps {
  imageUrl: string;
  alt?: string;
}

export function ImageRenderer({ imageUrl, alt }: ImageRendererProps) {
  const { t } = useTranslation();
  const opener = useOpener();
  const url = imageUrl.trim();
  const kind = imageSourceKind(url);
  const [allowed, setAllowed] = useState(kind === "data");
  const [status, setStatus] = useState<"loading" | "loaded" | "failed">("loading");
  const [fullscreen, setFullscreen] = useState(false);
  const label = alt ?? t("imageRenderer.defaultAlt");

  useEffect(() => {
    setAllowed(imageSourceKind(url) === "data");
    setStatus("loading");
  }, [url]);

  const download = () => {
    if (kind === "data") {
      clickHiddenAnchor((a) => {
        a.href = url;
        a.download = downloadName(url, Date.now());
      });
      return;
    }
    opener.openUrl(url);
  };

  if (!kind || status === "failed") {
    return (
      <div className="flex items-center gap-2 rounded-md bg-muted p-3 text-px12 text-muted-foreground" role="img" aria-label={label}>
        <ImageIcon className="size-4 shrink-0" aria-hidden />
        <div className="min-w-0">
          <div>{t("imageRenderer.cannotLoad")}</div>
          <div className="break-all font-mono">{url}</div>
        </div>
      </div>
    );
  }

  if (!allowed) {
    return (
      <button
        type="button"
        title={url}
        onClick={() => setAllowed(true)}
        className="inline-flex max-w-full items-center gap-1.5 rounded-md border border-border px-2 py-1 text-px12 text-muted-foreground hover:bg-muted"
      >
        <ImageIcon className="size-4 shrink-0" aria-hidden />
        <span>{t("renderers.markdown.loadRemoteImage")}</span>
        <span className="min-w-0 break-all font-mono">{url}</span>
      </button>
    );
  }

  const iconButton = "inline-flex size-6 items-center justify-center rounded-md hover:bg-muted";
  return (
    <div className="mt-1 overflow-hidden rounded-md border border-border">
      {status === "loaded" && (
        <div className="flex items-center gap-1.5 px-2.5 py-1.5 text-px12">
          <ImageIcon className="size-4" aria-hidden />
          <span className="font-medium">{t("imageRenderer.heading")}</span>
          <div className="ml-auto flex gap-1">
            <TooltipButton content={t("imageRenderer.fullscreen")} className={iconButton} onClick={() => setFullscreen(true)}>
              <Maximize2 className="size-3" aria-hidden />
            </TooltipButton>
            <TooltipButton content={t("imageRenderer.download")} className={iconButton} onClick={download}>
              <Download className="size-3" aria-hidden />
            </TooltipButton>
          </div>
        </div>
      )}
      <div className="group relative min-h-12">
        {status === "loading" && (
          <div className="absolute inset-0 flex items-center justify-center" role="status">
            <Loader2 className="size-5 animate-spin text-muted-foreground" aria-hidden />
          </div>
        )}
        <img
          src={url}
          alt={label}
          referrerPolicy="no-referrer"
          onLoad={() => setStatus("loaded")}
          onError={() => setStatus("failed")}
          onClick={() => status === "loaded" && setFullscreen(true)}
          className="max-h-[400px] w-full cursor-zoom-in object-contain"
          style={{ opacity: status === "loaded" ? 1 : 0 }}
        />
      </div>
      {fullscreen && <FullscreenImage url={url} alt={label} onClose={() => setFullscreen(false)} onDownload={download} />}
    </div>
  );
}

function FullscreenImage({ url, alt, onClose, onDownload }: { url: string; alt: string; onClose(): void; onDownload(): void }) {
  const { t } = useTranslation();
  useEffect(() => {
    const previous = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.body.style.overflow = previous;
      document.removeEventListener("keydown", onKey);
    };
  }, [onClose]);
  const round = "inline-flex size-9 items-center justify-center rounded-full bg-white/10 text-white hover:bg-white/20";
  return createPortal(
    <div
      role="dialog"
      aria-modal="true"
      aria-label={t("imageRenderer.fullscreen")}
      className="fixed inset-0 z-[9999] flex items-center justify-center bg-black/90"
      onClick={onClose}
    >
      <img src={url} alt={alt} referrerPolicy="no-referrer" className="max-h-[95vh] max-w-[95vw] object-contain" />
      <div className="absolute right-4 top-4 z-[10000] flex gap-2" onClick={(e) => e.stopPropagation()}>
        <TooltipButton content={t("imageRenderer.download")} className={round} onClick={onDownload}>
          <Download className="size-4" aria-hidden />
        </TooltipButton>
        <TooltipButton content={t("imageRenderer.close")} className={round} onClick={onClose}>
          <X className="size-4" aria-hidden />
        </TooltipButton>
      </div>
    </div>,
    document.body,
  );
}
