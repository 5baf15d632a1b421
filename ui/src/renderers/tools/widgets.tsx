// Small parts the tool cards share: status chips and icons, links through the opener,
// highlighted code boxes and search-marked text.
import type { CSSProperties, MouseEvent, ReactNode } from "react";
import { CheckCircle2, Circle, Loader2, XCircle } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { HighlightedCode } from "../code/HighlightedCode";
import { useIsDarkMode } from "../code/useIsDarkMode";
import { cardCodeStyle, prettyJson, prettyJsonLenient } from "../cards";
import { useCaptureExpandState } from "../expand/expandState";
import { safeLinkHref } from "../markdown/safeUrls";
import { useOpener } from "../opener";
import { HighlightedText, type SearchState } from "../text/HighlightedText";
import type { ResultStatus, TaskStatus } from "./callLogic";

export type { SearchState };

const STATUS_STYLE: Record<ResultStatus, string> = {
  error: "bg-destructive/20 text-destructive",
  completed: "bg-success/20 text-success",
  pending: "bg-warning/20 text-warning",
};

export function StatusChip({ status }: { status: ResultStatus }) {
  const { t } = useTranslation();
  return (
    <span className={cn("rounded px-1.5 py-0.5 text-px12 font-medium", STATUS_STYLE[status])} data-status={status}>
      {t(`tools.status.${status}`)}
    </span>
  );
}

export function Chip({ children, className, title }: { children: ReactNode; className?: string; title?: string }) {
  return (
    <span className={cn("inline-flex items-center gap-1 rounded bg-secondary px-1.5 py-0.5 font-mono text-px12 text-secondary-foreground", className)} title={title}>
      {children}
    </span>
  );
}

const TASK_ICON: Record<TaskStatus, ReactNode> = {
  pending: <Circle className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />,
  in_progress: <Loader2 className="size-3.5 shrink-0 animate-spin text-info" aria-hidden />,
  completed: <CheckCircle2 className="size-3.5 shrink-0 text-success" aria-hidden />,
  deleted: <XCircle className="size-3.5 shrink-0 text-destructive" aria-hidden />,
};

export function TaskStatusIcon({ status }: { status: TaskStatus }) {
  return <span data-task-status={status}>{TASK_ICON[status]}</span>;
}

/**
 * One entry of a to-do list as a TodoWrite call writes it: status icon (completed, in progress,
 * anything else pending), the content (else the entry as JSON) and a priority other than medium.
 */
export function TodoEntryRow({ entry, className }: { entry: unknown; className?: string }) {
  const o = entry !== null && typeof entry === "object" && !Array.isArray(entry) ? (entry as Record<string, unknown>) : {};
  const priority = o.priority;
  const status: TaskStatus = o.status === "completed" || o.status === "in_progress" ? o.status : "pending";
  return (
    <div className={cn("flex min-w-0 items-center gap-1.5 text-px12", className)} data-todo-status={status}>
      <TaskStatusIcon status={status} />
      <span className="min-w-0 break-words">{typeof o.content === "string" ? o.content : prettyJson(entry)}</span>
      {priority !== undefined && priority !== null && priority !== "" && priority !== "medium" && (
        <Chip className={priority === "high" ? "bg-destructive/20 text-destructive" : undefined}>
          {typeof priority === "string" ? priority : prettyJsonLenient(priority)}
        </Chip>
      )}
    </div>
  );
}

export function TaskStatusLabel({ status }: { status: TaskStatus }) {
  const { t } = useTranslation();
  return <>{t(`tools.taskStatus.${status}`)}</>;
}

/**
 * Addresses from a log open through the platform opener, and only for http, https and
 * mailto; anything else is shown as plain text.
 */
export function ExternalLink({ href, children, className, title }: { href: string; children: ReactNode; className?: string; title?: string }) {
  const opener = useOpener();
  const target = safeLinkHref(href);
  if (!target) return <span className={className}>{children}</span>;
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    opener.openUrl(target);
  };
  return (
    <a href={target} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer" onClick={onClick} className={className} title={title}>
      {children}
    </a>
  );
}

export function CodeBox({
  code,
  language,
  maxHeight = "24rem",
  className,
  style,
}: {
  code: string;
  language: string;
  maxHeight?: string;
  className?: string;
  style?: CSSProperties;
}) {
  const isDarkMode = useIsDarkMode();
  return (
    <div className={cn("overflow-auto rounded border border-border", className)} style={{ maxHeight }}>
      <HighlightedCode code={code} language={language} isDarkMode={isDarkMode} style={{ ...cardCodeStyle, ...style }} />
    </div>
  );
}

/** Plain text with line breaks kept and search hits marked. */
export function MarkedPre({ text, search, className, maxHeight }: { text: string; search?: SearchState; className?: string; maxHeight?: string }) {
  return (
    <div className={cn("overflow-auto whitespace-pre-wrap break-words", className)} style={maxHeight ? { maxHeight } : undefined}>
      <HighlightedText text={text} {...search} />
    </div>
  );
}

/** A closed-by-default link button that shows its children; the flag lives in the expand-state map. */
export function Disclosure({ expandKey, label, children }: { expandKey: string; label: ReactNode; children: ReactNode }) {
  const [open, setOpen] = useCaptureExpandState(expandKey, false);
  return (
    <div className="mt-1">
      <button type="button" aria-expanded={open} className="text-px12 text-info hover:underline" onClick={() => setOpen(!open)}>
        {label}
      </button>
      {open && children}
    </div>
  );
}
