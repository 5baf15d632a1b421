// The change between two texts: a side-by-side (or unified) line diff with highlighted
// lines, or the text diff analysis.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { useCopyToClipboard } from "../cards/useCopyToClipboard";
import { TooltipButton } from "../cards/TooltipButton";
import { Prism } from "../code/prismLanguages";
import { AdvancedTextDiff } from "./AdvancedTextDiff";
import { diffLanguage, lineDiffRows, lineGrammar, type DiffRow, type LineCell } from "./fileUtils";

export interface DiffViewerProps {
  oldText: string;
  newText: string;
  filePath?: string;
  showAdvancedDiff?: boolean;
  defaultMode?: "advanced" | "visual";
}

/**
 * Markup of one highlighted line. The highlighter escapes the line's own characters, so its
 * output holds only its token spans; anything it cannot do falls back to plain text.
 */
export function highlightLine(line: unknown, language: string): { html: string } | { text: string } {
  if (line === undefined || line === null || line === "") return { text: "" };
  if (typeof line !== "string") {
    console.warn("Diff line is not a string:", line);
    return { text: String(line) };
  }
  const grammarName = lineGrammar(language);
  if (!grammarName || line.trim() === "") return { text: line };
  const grammar = Prism.languages[grammarName];
  if (!grammar) {
    console.warn(`No grammar for ${grammarName}; showing the line as plain text`);
    return { text: line };
  }
  try {
    return { html: Prism.highlight(line, grammar, grammarName) };
  } catch (e) {
    console.warn("Failed to highlight a diff line:", e);
    return { text: line };
  }
}

const ROW_TINT: Record<string, string> = {
  removed: "bg-destructive/10",
  added: "bg-success/10",
  unchanged: "",
};

const NUMBER_CELL = "w-10 select-none px-1 text-right align-top opacity-50";
const SIGN_CELL = "w-3 select-none align-top opacity-60";

function LineText({ text, language, tint }: { text: string | undefined; language: string; tint: string }) {
  const content = highlightLine(text, language);
  const className = cn("whitespace-pre-wrap break-all pr-2 align-top", tint);
  if ("html" in content) return <td className={className} dangerouslySetInnerHTML={{ __html: content.html }} />;
  return <td className={className}>{content.text}</td>;
}

function Cell({ cell, side, kind, language }: { cell?: LineCell; side: "left" | "right"; kind: DiffRow["kind"]; language: string }) {
  const tint = !cell ? "bg-muted/40" : kind === "unchanged" ? "" : side === "left" ? ROW_TINT.removed! : ROW_TINT.added!;
  const sign = !cell || kind === "unchanged" ? " " : side === "left" ? "-" : "+";
  return (
    <>
      <td className={cn(NUMBER_CELL, tint)}>{cell?.number ?? ""}</td>
      <td className={cn(SIGN_CELL, tint)}>{sign}</td>
      <LineText text={cell?.text} language={language} tint={tint} />
    </>
  );
}

function UnifiedRow({ row, language }: { row: DiffRow; language: string }) {
  const tint = ROW_TINT[row.kind] ?? "";
  const sign = row.kind === "removed" ? "-" : row.kind === "added" ? "+" : " ";
  return (
    <tr data-kind={row.kind}>
      <td className={cn(NUMBER_CELL, tint)}>{row.left?.number ?? ""}</td>
      <td className={cn(NUMBER_CELL, tint)}>{row.right?.number ?? ""}</td>
      <td className={cn(SIGN_CELL, tint)}>{sign}</td>
      <LineText text={(row.left ?? row.right)?.text} language={language} tint={tint} />
    </tr>
  );
}

function LineDiff({ oldText, newText, split, language }: { oldText: string; newText: string; split: boolean; language: string }) {
  const { t } = useTranslation();
  const rows = useMemo(() => lineDiffRows(oldText, newText, split), [oldText, newText, split]);
  return (
    <table className="w-full border-collapse font-mono" style={{ fontSize: "calc(13px * var(--app-font-scale, 1))" }} data-layout={split ? "split" : "unified"}>
      <thead>
        <tr className="text-left text-muted-foreground">
          {split ? (
            <>
              <th colSpan={3} className="px-1 font-medium">{t("diffViewer.before")}</th>
              <th colSpan={3} className="px-1 font-medium">{t("diffViewer.after")}</th>
            </>
          ) : (
            <th colSpan={4} className="px-1 font-medium">
              {t("diffViewer.before")} → {t("diffViewer.after")}
            </th>
          )}
        </tr>
      </thead>
      <tbody>
        {rows.map((row, i) =>
          split ? (
            <tr key={i} data-kind={row.kind}>
              <Cell cell={row.left} side="left" kind={row.kind} language={language} />
              <Cell cell={row.right} side="right" kind={row.kind} language={language} />
            </tr>
          ) : (
            <UnifiedRow key={i} row={row} language={language} />
          ),
        )}
      </tbody>
    </table>
  );
}

export function DiffViewer({ oldText, newText, filePath = "", showAdvancedDiff = false, defaultMode = "advanced" }: DiffViewerProps) {
  const { t } = useTranslation();
  const { button } = useCopyToClipboard();
  const [mode, setMode] = useState(defaultMode);
  const [split, setSplit] = useState(true);
  const language = diffLanguage(filePath);
  const modeButton = (m: "visual" | "advanced", label: string) => (
    <button
      type="button"
      aria-pressed={mode === m}
      onClick={() => setMode(m)}
      className={cn("rounded px-1.5 py-0.5", mode === m ? "bg-primary text-primary-foreground" : "hover:bg-muted")}
    >
      {label}
    </button>
  );
  return (
    <div className="space-y-1.5 text-px12">
      <div className="flex flex-wrap items-center gap-1.5">
        <span className="font-medium">{t("diffViewer.changes")}</span>
        {button(newText, `diff-new-${filePath || "content"}`, t("diffViewer.copyAfter"))}
        <div className="ml-auto flex items-center gap-1">
          {showAdvancedDiff && (
            <>
              {modeButton("visual", t("diffViewer.visual"))}
              {modeButton("advanced", t("diffViewer.advanced"))}
            </>
          )}
          {mode === "visual" && (
            <TooltipButton
              content={split ? t("diffViewer.toUnified") : t("diffViewer.toSplit")}
              onClick={() => setSplit((v) => !v)}
              className="rounded border border-border px-1.5 py-0.5 hover:bg-muted"
            >
              {split ? t("diffViewer.unified") : t("diffViewer.split")}
            </TooltipButton>
          )}
        </div>
      </div>
      {mode === "visual" ? (
        <div className="max-h-96 overflow-auto rounded-md border border-border">
          <LineDiff oldText={oldText} newText={newText} split={split} language={language} />
        </div>
      ) : (
        <AdvancedTextDiff oldText={oldText} newText={newText} title={t("diffViewer.advancedTitle")} />
      )}
    </div>
  );
}
