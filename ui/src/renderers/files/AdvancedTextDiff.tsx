// Word-, line-, character- or sentence-level analysis of the change between two texts.
import { useMemo, useState } from "react";
import { Code } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { useCaptureExpandState } from "../expand/expandState";
import { DIFF_MODES, countParts, diffParts, isLargeDiff, type DiffPart } from "./fileUtils";

export interface AdvancedTextDiffProps {
  oldText: string;
  newText: string;
  diffMode?: string;
  title?: string;
}

const PART_STYLE: Record<DiffPart["kind"], string> = {
  added: "bg-success/15 text-success border-l-2 border-success",
  removed: "bg-destructive/15 text-destructive border-l-2 border-destructive",
  unchanged: "",
};

export function AdvancedTextDiff({ oldText, newText, diffMode = "lines", title }: AdvancedTextDiffProps) {
  const { t } = useTranslation();
  const [mode, setMode] = useState(diffMode);
  const [expanded, setExpanded] = useCaptureExpandState("diff", false);
  const parts = useMemo(() => diffParts(oldText, newText, mode), [oldText, newText, mode]);
  const counts = countParts(parts);
  const large = isLargeDiff(parts, oldText, newText);
  const partTitle = { added: t("advancedTextDiff.added"), removed: t("advancedTextDiff.removed"), unchanged: t("advancedTextDiff.unchanged") };

  return (
    <div className="space-y-2 rounded-md border border-border bg-muted/40 p-2.5 text-px12">
      <div className="flex items-center gap-1.5">
        <Code className="size-4 shrink-0" aria-hidden />
        <span className="font-medium">{title ?? t("advancedTextDiff.title")}</span>
        {large && (
          <button type="button" className="ml-auto rounded px-1.5 py-0.5 hover:bg-muted" onClick={() => setExpanded((v) => !v)}>
            {expanded ? t("advancedTextDiff.collapse") : t("advancedTextDiff.expand")}
          </button>
        )}
      </div>
      <div className="flex flex-wrap items-center gap-1">
        <span className="text-muted-foreground">{t("advancedTextDiff.method")}</span>
        {DIFF_MODES.map((m) => (
          <button
            key={m}
            type="button"
            aria-pressed={m === mode}
            onClick={() => setMode(m)}
            className={cn("rounded border px-1.5 py-0.5", m === mode ? "border-primary bg-primary text-primary-foreground" : "border-border hover:bg-muted")}
          >
            {t(`advancedTextDiff.modes.${m}`, { defaultValue: m })}
          </button>
        ))}
      </div>
      <div className="grid grid-cols-3 gap-2 text-center">
        <Figure label={t("advancedTextDiff.additions")} value={`+${counts.added}`} className="text-success" />
        <Figure label={t("advancedTextDiff.deletions")} value={`-${counts.removed}`} className="text-destructive" />
        <Figure label={t("advancedTextDiff.unchangedCount")} value={String(counts.unchanged)} />
      </div>
      {!large || expanded ? (
        <div className="max-h-96 overflow-auto rounded-md border border-border bg-card p-2 font-mono whitespace-pre-wrap break-words" data-testid="diff-parts">
          {parts.map((p, i) => (
            <span key={i} className={PART_STYLE[p.kind]} title={partTitle[p.kind]} data-kind={p.kind}>
              {p.value}
            </span>
          ))}
        </div>
      ) : (
        <div className="rounded-md border border-dashed border-border p-3 text-center text-muted-foreground">
          <p>{t("advancedTextDiff.manyChanges")}</p>
          <p>{t("advancedTextDiff.summary", { count: parts.length, chars: oldText.length + newText.length })}</p>
        </div>
      )}
    </div>
  );
}

function Figure({ label, value, className }: { label: string; value: string; className?: string }) {
  return (
    <div className="rounded border border-border bg-card p-1">
      <div className="text-muted-foreground">{label}</div>
      <div className={cn("font-mono font-medium", className)}>{value}</div>
    </div>
  );
}
