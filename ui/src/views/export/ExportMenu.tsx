// The viewer's export button and its three formats.
import { Download, Loader2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../../lib/ui/overlays";
import type { ExportFormat } from "./useExport";

const ITEMS: { format: ExportFormat; key: string }[] = [
  { format: "markdown", key: "session.export.markdown" },
  { format: "json", key: "session.export.json" },
  { format: "html", key: "session.export.html" },
];

export function ExportMenu({ isExporting, disabled, onExport }: { isExporting: boolean; disabled: boolean; onExport(format: ExportFormat): void }) {
  const { t } = useTranslation();
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild disabled={disabled || isExporting}>
        <button type="button" data-testid="export-menu" className="flex items-center gap-1 rounded px-2 py-0.5 text-px12 hover:bg-muted disabled:opacity-50">
          {isExporting ? <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden /> : <Download className="h-3.5 w-3.5" aria-hidden />}
          {isExporting ? t("session.export.exporting") : t("session.export.button")}
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        {ITEMS.map(({ format, key }) => (
          <DropdownMenuItem key={format} onSelect={() => onExport(format)}>
            {t(key)}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
