// The assistant's reasoning, closed to a one-line preview until opened.
import { Bot, ChevronRight, Lock } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { ResultCard } from "../cards/ResultCard";
import { VARIANTS } from "../cards/variants";
import { useCaptureExpandState } from "../expand/expandState";
import { HighlightedText, type SearchState } from "../text/HighlightedText";
import { cutText, includesQuery } from "../text/textUtils";

export const PREVIEW_CHARS = 100;

/** The closed bar's preview: the first line, cut, with "..." when anything was left out. */
export function thinkingPreview(text: string): string {
  const lines = text.split("\n");
  const first = lines[0] ?? "";
  const more = first.length > PREVIEW_CHARS || lines.length > 1;
  return first.slice(0, PREVIEW_CHARS) + (more ? "..." : "");
}

export interface ThinkingRendererProps extends SearchState {
  thinking: string;
  index: number;
}

export function ThinkingRenderer({ thinking, searchQuery = "", isCurrentMatch, currentMatchIndex, index }: ThinkingRendererProps) {
  const { t } = useTranslation();
  const [flag, setFlag] = useCaptureExpandState(`thinking-${index}`, false);
  if (!thinking) return null;
  const open = flag || includesQuery(thinking, searchQuery);
  const v = VARIANTS.thinking;
  return (
    <div className={cn("mt-1 overflow-hidden rounded-md border", v.frame)}>
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setFlag(!open)}
        className={cn("flex w-full min-w-0 items-center gap-1.5 px-2.5 py-1.5 text-left text-px12", v.title)}
      >
        <ChevronRight className={cn("size-3 shrink-0 transition-transform", open && "rotate-90")} aria-hidden />
        <Bot className={cn("size-4 shrink-0", v.icon)} aria-hidden />
        <span className="font-medium">{t("thinkingRenderer.title")}</span>
        {!open && <span className="min-w-0 truncate italic opacity-80">{thinkingPreview(thinking)}</span>}
      </button>
      {open && (
        <div className={cn("whitespace-pre-wrap break-words px-2.5 pb-2.5 text-px12", v.accent)}>
          <HighlightedText text={thinking} searchQuery={searchQuery} isCurrentMatch={isCurrentMatch} currentMatchIndex={currentMatchIndex} />
        </div>
      )}
    </div>
  );
}

export function RedactedThinkingRenderer({ data }: { data: string }) {
  const { t } = useTranslation();
  const shown = cutText(data, PREVIEW_CHARS);
  return (
    <ResultCard title={t("thinkingRenderer.redactedTitle")} icon={<Lock className="size-4" aria-hidden />} variant="neutral">
      <p className="italic">{t("thinkingRenderer.redactedNote")}</p>
      {/* Opaque data: shown as text, never decoded. */}
      <p className="mt-1 break-all font-mono text-px10 opacity-60">{shown}</p>
    </ResultCard>
  );
}
