// Preformatted text that shows at most the display limit until the user asks for all,
// so a huge tool output cannot stall the page.
import { useState, type CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { DISPLAY_LIMIT, formatSize } from "../text/textUtils";

export interface SizeGuardedPreProps {
  content: string;
  className?: string;
  style?: CSSProperties;
}

export function SizeGuardedPre({ content, className, style }: SizeGuardedPreProps) {
  const { t } = useTranslation();
  const [showAll, setShowAll] = useState(false);
  const cut = !showAll && content.length > DISPLAY_LIMIT;
  return (
    <>
      <pre className={cn("whitespace-pre-wrap break-words", className)} style={style}>
        {cut ? content.slice(0, DISPLAY_LIMIT) : content}
      </pre>
      {cut && (
        <div className="flex items-center gap-2 py-1 text-px12 text-muted-foreground">
          <span>{t("sizeGuard.showing", { shown: formatSize(DISPLAY_LIMIT), total: formatSize(content.length) })}</span>
          <button type="button" className="rounded px-1.5 py-0.5 text-primary hover:bg-muted" onClick={() => setShowAll(true)}>
            {t("sizeGuard.showAll")}
          </button>
        </div>
      )}
    </>
  );
}
