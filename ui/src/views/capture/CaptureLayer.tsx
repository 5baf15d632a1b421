// While a screenshot is taken: the chosen rows drawn again into a fixed 800 px layer, and a
// cover over the window so that the user does not see the layer or act meanwhile.
import { Loader2 } from "lucide-react";
import type { ReactNode, Ref } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import type { MessageItem } from "../messages/assembly";
import { CAPTURE_WIDTH } from "./captureModel";

const SYSTEM_FONTS = "ui-sans-serif, system-ui, -apple-system, BlinkMacSystemFont, Segoe UI, Roboto, sans-serif";

export function CaptureLayer({ rows, renderRow, layerRef }: { rows: MessageItem[]; renderRow(item: MessageItem): ReactNode; layerRef: Ref<HTMLDivElement> }) {
  const { t } = useTranslation();
  return createPortal(
    <>
      {rows.length > 0 && (
        <div ref={layerRef} data-testid="capture-layer" className="fixed left-0 top-0 z-[99997] bg-background py-2 text-foreground" style={{ width: CAPTURE_WIDTH, fontFamily: SYSTEM_FONTS }}>
          {rows.map((item) => (
            <div key={item.message.uuid}>{renderRow(item)}</div>
          ))}
        </div>
      )}
      <div className="fixed inset-0 z-[99998] flex flex-col items-center justify-center gap-2 bg-black/90 text-white" data-testid="capture-cover">
        <Loader2 className="h-6 w-6 animate-spin" aria-hidden />
        <span className="text-px13">{t("captureMode.capturing")}</span>
      </div>
    </>,
    document.body,
  );
}
