// Writes the open session, as the viewer filters it, to a file of one of three formats. The
// exporters are loaded on first use so that the page does not carry them until then.
import { useCallback, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import type { ContentTypeFilter } from "../../renderers/content/extract";
import type { QuorelMessage } from "../../renderers/content/model";
import { saveFileDialog } from "./dialogs";
import { exportBaseName } from "./fileName";

export type ExportFormat = "markdown" | "json" | "html";

const FORMATS: Record<ExportFormat, { extension: string; mimeType: string; filter: string }> = {
  markdown: { extension: "md", mimeType: "text/markdown", filter: "MARKDOWN" },
  json: { extension: "json", mimeType: "application/json", filter: "JSON" },
  html: { extension: "html", mimeType: "text/html", filter: "HTML" },
};

export interface ExportRequest {
  label: string;
  contentTypes?: ContentTypeFilter;
  includeSidechain: boolean;
}

async function buildText(format: ExportFormat, messages: QuorelMessage[], req: ExportRequest): Promise<string> {
  const options = { contentTypes: req.contentTypes, includeSidechain: req.includeSidechain };
  if (format === "markdown") return (await import("./formats/markdown")).exportMarkdown(messages, req.label, options);
  if (format === "json") return (await import("./formats/json")).exportJson(messages, req.label, options);
  return (await import("./formats/html")).exportHtml(messages, req.label, options);
}

/** Builds and offers the file; "saved" or "cancelled", and throws on any failure. */
export async function exportConversationFile(format: ExportFormat, messages: QuorelMessage[], req: ExportRequest) {
  const text = await buildText(format, messages, req);
  const f = FORMATS[format];
  return saveFileDialog(text, {
    defaultPath: `${exportBaseName(req.label)}.${f.extension}`,
    mimeType: f.mimeType,
    filters: [{ name: f.filter, extensions: [f.extension] }],
  });
}

export interface UseExportOptions {
  includeSidechain: boolean;
  contentTypes?: ContentTypeFilter;
  /** The messages to export: the filtered list, or the whole session fetched and filtered. */
  resolveMessages?: () => Promise<QuorelMessage[]>;
}

export function useExport(messages: QuorelMessage[], label: string, options: UseExportOptions) {
  const { t } = useTranslation();
  const [isExporting, setIsExporting] = useState(false);
  const running = useRef(false);
  const latest = useRef({ messages, label, options });
  latest.current = { messages, label, options };

  const exportConversation = useCallback(
    async (format: ExportFormat) => {
      const { messages: shown, label: name, options: opts } = latest.current;
      if (shown.length === 0 || running.current) return;
      running.current = true;
      setIsExporting(true);
      try {
        const list = opts.resolveMessages ? await opts.resolveMessages() : shown;
        if (list.length === 0) return;
        const outcome = await exportConversationFile(format, list, {
          label: name,
          contentTypes: opts.contentTypes,
          includeSidechain: opts.includeSidechain,
        });
        if (outcome === "saved") toast.success(t("session.export.success"));
      } catch (error) {
        console.error("[useExport] export failed:", error);
        toast.error(t("session.export.error"));
      } finally {
        running.current = false;
        setIsExporting(false);
      }
    },
    [t],
  );
  return { isExporting, exportConversation };
}
