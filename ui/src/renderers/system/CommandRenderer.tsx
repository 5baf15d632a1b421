// Slash commands and local command output written into a message as tagged text.
import { useMemo } from "react";
import { AlertCircle, CheckCircle2, ChevronRight, Info, Terminal } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { useCaptureExpandState } from "../expand/expandState";
import { MarkdownBlock } from "../markdown/MarkdownBlock";
import { AnsiText } from "../text/AnsiText";
import { HighlightedText, type SearchState } from "../text/HighlightedText";
import { includesQuery, isSearching, stripAnsi } from "../text/textUtils";
import { isEmptyCommand, parseCommandText } from "./systemUtils";

export interface CommandRendererProps extends SearchState {
  text: string;
  variant?: "accent" | "system";
}

function TerminalText({ text, searchQuery = "" }: { text: string; searchQuery?: string }) {
  if (isSearching(searchQuery)) return <HighlightedText text={stripAnsi(text)} searchQuery={searchQuery} className="whitespace-pre-wrap break-words" />;
  return <AnsiText text={text} />;
}

function Toggle({ open, label, onClick, className, children }: { open: boolean; label: string; onClick(): void; className?: string; children: React.ReactNode }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      aria-expanded={open}
      aria-label={`${open ? t("commandRenderer.collapse") : t("commandRenderer.expand")} ${label}`}
      onClick={onClick}
      className={cn("flex w-full min-w-0 items-center gap-1.5 text-left", className)}
    >
      <ChevronRight className={cn("size-3 shrink-0 transition-transform", open && "rotate-90")} aria-hidden />
      {children}
    </button>
  );
}

function Note({ text, searchQuery = "" }: { text: string; searchQuery?: string }) {
  const { t } = useTranslation();
  const [flag, setFlag] = useCaptureExpandState("caveat", false);
  const open = flag || includesQuery(text, searchQuery);
  const label = t("commandRenderer.systemNote");
  return (
    <div className="rounded-md border border-info/30 bg-info/10 px-2.5 py-1.5 text-px12">
      <Toggle open={open} label={label} onClick={() => setFlag(!open)} className="text-info">
        <Info className="size-4 shrink-0" aria-hidden />
        <span className="font-medium">{label}</span>
      </Toggle>
      {open && (
        <div className="mt-1 whitespace-pre-wrap break-words">
          <HighlightedText text={text} searchQuery={searchQuery} />
        </div>
      )}
    </div>
  );
}

export function CommandRenderer({ text, searchQuery = "", variant = "accent" }: CommandRendererProps) {
  const { t } = useTranslation();
  const parsed = useMemo(() => parseCommandText(text), [text]);
  const [flag, setFlag] = useCaptureExpandState("command", false);
  if (isEmptyCommand(parsed)) return null;

  const hasHead = Boolean(parsed.name || parsed.message || parsed.args);
  const headLabel = parsed.name ?? t("commandRenderer.execution");
  const toggles = Boolean(parsed.args || parsed.message || parsed.localOutputs.length > 0);
  const open = flag || includesQuery(text, searchQuery);
  const headColours = variant === "system" ? "border-warning/30 bg-warning/10 text-warning" : "border-accent bg-accent text-accent-foreground";
  const headTitle = (
    <>
      <Terminal className="size-4 shrink-0" aria-hidden />
      <span className="truncate font-mono font-medium">{headLabel}</span>
    </>
  );

  return (
    <div className="space-y-1.5 text-px12">
      {hasHead && (
        <div className={cn("rounded-md border px-2.5 py-1.5", headColours)}>
          {toggles ? (
            <Toggle open={open} label={headLabel} onClick={() => setFlag(!open)}>
              {headTitle}
            </Toggle>
          ) : (
            <div className="flex min-w-0 items-center gap-1.5">{headTitle}</div>
          )}
          {toggles && open && (
            <div className="mt-1.5 space-y-1">
              {parsed.args && (
                <div className="flex items-start gap-1.5">
                  <span className="opacity-70">{t("commandRenderer.arguments")}</span>
                  <code className="break-all rounded bg-muted px-1 font-mono text-foreground">{parsed.args}</code>
                </div>
              )}
              {parsed.message && (
                <div className="flex items-start gap-1.5">
                  <span className="opacity-70">{t("commandRenderer.status")}</span>
                  <span className="italic">{parsed.message}</span>
                </div>
              )}
              {parsed.localOutputs.map((out, i) => (
                <div key={i} className="rounded bg-muted/60 p-1.5 font-mono text-foreground">
                  <TerminalText text={out} searchQuery={searchQuery} />
                </div>
              ))}
            </div>
          )}
        </div>
      )}
      {parsed.outputs.map((out, i) => (
        <div
          key={i}
          className={cn(
            "rounded-md border px-2.5 py-1.5",
            out.error ? "border-destructive/30 bg-destructive/10" : "border-success/30 bg-success/10",
          )}
        >
          <div className={cn("flex items-center gap-1.5 font-medium", out.error ? "text-destructive" : "text-success")}>
            {out.error ? <AlertCircle className="size-4 shrink-0" aria-hidden /> : <CheckCircle2 className="size-4 shrink-0" aria-hidden />}
            <span>
              {out.error ? t("commandRenderer.errorOutput") : t("commandRenderer.result")}
              {` (${out.tag})`}
            </span>
          </div>
          <div className="mt-1 max-h-80 overflow-auto">
            <MarkdownBlock text={out.content} />
          </div>
        </div>
      ))}
      {!hasHead &&
        parsed.localOutputs.map((out, i) => (
          <div key={i} className="rounded-md border border-border bg-muted/50 px-2.5 py-1.5">
            <div className="flex items-center gap-1.5 font-medium text-muted-foreground">
              <Terminal className="size-4 shrink-0" aria-hidden />
              <span>{t("commandRenderer.output")}</span>
            </div>
            <div className="mt-1 font-mono">
              <TerminalText text={out} searchQuery={searchQuery} />
            </div>
          </div>
        ))}
      {parsed.notes.map((note, i) => (
        <Note key={i} text={note} searchQuery={searchQuery} />
      ))}
      {parsed.remainder && <MarkdownBlock text={parsed.remainder} />}
    </div>
  );
}
