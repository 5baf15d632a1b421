// One row of the message list: the header, the text and the content blocks of a message,
// or the card of a group, summary or system record it stands for.
import { ChevronRight, FileText, Info } from "lucide-react";
import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { formatFullDateTime, formatShortTime } from "../../lib/format";
import { cn } from "../../lib/cn";
import { providerDisplayName } from "../../lib/providers";
import { ExpandKeyProvider, useCaptureExpandState } from "../../renderers/expand/expandState";
import { MarkdownBlock } from "../../renderers/markdown/MarkdownBlock";
import { ModelLifecycleBadge } from "../../renderers/pricing/ModelLifecycleBadge";
import { HighlightedText } from "../../renderers/text/HighlightedText";
import { hasCommandTags, isBlock, isEmptyMessage, isObject, messageText, type QuorelMessage } from "../../renderers/content/model";
import type { MessageFilter } from "../../store/slices/messageFilters";
import type { MessageItem } from "./assembly";
import { shortModelName, toolNameOfResult } from "./messageLabels";

export interface RowSearch {
  query: string;
  /** The occurrence inside this message that is current, or null when another row holds it. */
  currentMatchIndex: number | null;
}

export interface MessageNodeProps {
  item: MessageItem;
  insideSubagent: boolean;
  filter: MessageFilter;
  search: RowSearch | null;
  onOpenSubagent: ((toolUseId: string) => void) | null;
}

const TOOL_BLOCK_TYPES = new Set(["tool_use", "server_tool_use", "mcp_tool_use"]);
const RESULT_BLOCK_TYPES = new Set(["tool_result", "web_search_tool_result", "mcp_tool_result", "web_fetch_tool_result", "code_execution_tool_result", "bash_code_execution_tool_result", "text_editor_code_execution_tool_result", "tool_search_tool_result"]);

function json(v: unknown): string {
  try {
    return typeof v === "string" ? v : JSON.stringify(v, null, 2);
  } catch {
    return String(v);
  }
}

/** Content whose own renderer is not part of this view yet: its text, clearly marked. */
function PlainBlock({ label, text, search }: { label: string; text: string; search: RowSearch | null }) {
  const { t } = useTranslation();
  return (
    <div className="my-1 rounded border border-border bg-muted/40 p-2 text-px12" data-testid="plain-block">
      <div className="mb-1 text-px11 font-medium text-muted-foreground">
        {label} · {t("messageViewer.plainText")}
      </div>
      <pre className="max-h-96 overflow-auto whitespace-pre-wrap break-words font-mono scrollbar-thin">
        <HighlightedText text={text} searchQuery={search?.query ?? ""} />
      </pre>
    </div>
  );
}

function MessageText({ text, search }: { text: string; search: RowSearch | null }) {
  if (search && search.query !== "") {
    return (
      <div className="whitespace-pre-wrap break-words text-px14">
        <HighlightedText text={text} searchQuery={search.query} isCurrentMatch={search.currentMatchIndex !== null} currentMatchIndex={search.currentMatchIndex ?? 0} />
      </div>
    );
  }
  return <MarkdownBlock text={text} />;
}

function ContentBlocks({ m, skipFirstText, filter, skipToolResults, search, onOpenSubagent }: {
  m: QuorelMessage;
  skipFirstText: boolean;
  filter: MessageFilter;
  skipToolResults: boolean;
  search: RowSearch | null;
  onOpenSubagent: ((id: string) => void) | null;
}) {
  const { t } = useTranslation();
  const content = Array.isArray(m.content) ? m.content : [];
  const isAssistant = m.type === "assistant";
  const c = filter.contentTypes;
  let firstTextSkipped = !skipFirstText;
  const out: ReactNode[] = [];
  content.forEach((b, i) => {
    if (typeof b === "string") {
      out.push(<MessageText key={i} text={b} search={search} />);
      return;
    }
    if (!isBlock(b)) return;
    if (b.type === "text") {
      if (!firstTextSkipped && typeof b.text === "string" && b.text !== "") {
        firstTextSkipped = true;
        return;
      }
      if (isAssistant && !c.text) return;
      if (typeof b.text === "string" && b.text.trim() !== "") out.push(<MessageText key={i} text={b.text} search={search} />);
      return;
    }
    if (b.type === "thinking" || b.type === "redacted_thinking") {
      if (isAssistant && !c.thinking) return;
      out.push(<PlainBlock key={i} label={t("messageViewer.thinking")} text={typeof b.thinking === "string" ? b.thinking : ""} search={search} />);
      return;
    }
    if (b.type === "command") {
      if (isAssistant && !c.commands) return;
    }
    if (TOOL_BLOCK_TYPES.has(b.type)) {
      if (isAssistant && !c.toolCalls) return;
      const name = typeof b.name === "string" ? b.name : b.type;
      const isAgent = name === "Task" || name === "Agent";
      out.push(
        <div key={i}>
          <PlainBlock label={`${t("messageViewer.toolCall")}: ${name}`} text={json(b.input ?? {})} search={search} />
          {isAgent && onOpenSubagent && typeof b.id === "string" && (
            <button type="button" className="text-px12 text-info underline" onClick={() => onOpenSubagent(b.id as string)}>
              {t("messageViewer.viewConversation")}
            </button>
          )}
        </div>,
      );
      return;
    }
    if (RESULT_BLOCK_TYPES.has(b.type)) {
      if (skipToolResults || (isAssistant && !c.toolCalls)) return;
      out.push(<PlainBlock key={i} label={t("messageViewer.toolResult")} text={json(b.content ?? "")} search={search} />);
      return;
    }
    if (b.type === "image") return;
    out.push(<PlainBlock key={i} label={b.type} text={json(b)} search={search} />);
  });
  return <>{out}</>;
}

function InfoCard({ m }: { m: QuorelMessage }) {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [open]);
  const usage = isObject(m.usage) ? m.usage : {};
  const nf = new Intl.NumberFormat(i18n.language);
  const rows: [string, string][] = [
    [t("assistantMessageDetails.model"), String(m.model)],
    [t("messageViewer.time"), m.timestamp ? formatFullDateTime(m.timestamp, i18n.language) : ""],
  ];
  const count = (key: string, label: string) => {
    const v = usage[key];
    if (typeof v === "number" && v !== 0) rows.push([label, nf.format(v)]);
  };
  count("input_tokens", t("assistantMessageDetails.input"));
  count("output_tokens", t("assistantMessageDetails.output"));
  count("cache_creation_input_tokens", t("assistantMessageDetails.cacheCreation"));
  count("cache_read_input_tokens", t("assistantMessageDetails.cacheRead"));
  if (typeof usage.reasoning_tokens === "number") rows.push([t("analytics.reasoning", { defaultValue: "Reasoning" }), nf.format(usage.reasoning_tokens)]);
  return (
    <span ref={ref} className="relative" onMouseEnter={() => setOpen(true)} onMouseLeave={() => setOpen(false)}>
      <button type="button" aria-label={t("assistantMessageDetails.model")} aria-expanded={open} onClick={() => setOpen((o) => !o)} className="text-muted-foreground hover:text-foreground">
        <Info className="h-3.5 w-3.5" aria-hidden />
      </button>
      {open && (
        <span role="tooltip" className="absolute right-0 top-5 z-20 w-64 rounded border border-border bg-popover p-2 text-px11 shadow">
          {rows.map(([k, v]) => (
            <span key={k} className="flex justify-between gap-2">
              <span className="text-muted-foreground">{k}</span>
              <span className="truncate font-mono">{v}</span>
            </span>
          ))}
        </span>
      )}
    </span>
  );
}

export function roleLabel(m: QuorelMessage, t: (k: string, o?: Record<string, unknown>) => string): string {
  const hasResult = m.toolUseResult !== undefined && m.toolUseResult !== null;
  if ((m.type === "user" || m.type === "assistant") && hasResult) return toolNameOfResult(m);
  if (hasCommandTags(m)) return t("messageViewer.system");
  if (m.type === "user") return t("messageViewer.user");
  if (m.type === "assistant") return m.provider && m.provider !== "quorel" ? providerDisplayName(t, m.provider) : t("messageViewer.quorel");
  return t("messageViewer.system");
}

export function MessageHeader({ m }: { m: QuorelMessage }) {
  const { t, i18n } = useTranslation();
  const times = useMemo(
    () => (m.timestamp ? { full: formatFullDateTime(m.timestamp, i18n.language), short: formatShortTime(m.timestamp, i18n.language) } : null),
    [m.timestamp, i18n.language],
  );
  const hasResult = m.toolUseResult !== undefined && m.toolUseResult !== null;
  const plainPrompt = m.type === "user" && !hasResult && !hasCommandTags(m);
  return (
    <div className={cn("mb-1 flex items-center gap-2 text-px12 text-muted-foreground", plainPrompt ? "justify-end" : "justify-between")}>
      <span className="flex items-center gap-1.5">
        <span className="font-semibold text-foreground">{roleLabel(m, t)}</span>
        {m.timestamp && times && (
          <>
            <span aria-hidden>·</span>
            <time dateTime={m.timestamp} title={times.full}>
              {times.short}
            </time>
          </>
        )}
        {m.isSidechain && <span className="rounded bg-muted px-1 text-px10">{t("messageViewer.branch")}</span>}
      </span>
      {m.type === "assistant" && typeof m.model === "string" && m.model !== "" && (
        <span className="flex items-center gap-1.5">
          <span className="font-mono text-px11">{shortModelName(m.model)}</span>
          <ModelLifecycleBadge model={m.model} compact />
          {m.usage !== undefined && m.usage !== null && <InfoCard m={m} />}
        </span>
      )}
    </div>
  );
}

function SummaryMessage({ m }: { m: QuorelMessage }) {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useCaptureExpandState("summary");
  const text = typeof m.content === "string" ? m.content : typeof m.summary === "string" ? m.summary : "";
  return (
    <div className="rounded border border-border bg-card">
      <button type="button" className="flex w-full items-center gap-2 px-3 py-2 text-left text-px12" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <ChevronRight className={cn("h-3.5 w-3.5 transition-transform", open && "rotate-90")} aria-hidden />
        <FileText className="h-3.5 w-3.5" aria-hidden />
        <span className="flex-1 font-medium">{t("messageViewer.priorContext")}</span>
        {m.timestamp && <span className="text-muted-foreground">{formatShortTime(m.timestamp, i18n.language)}</span>}
      </button>
      {open && <div className="whitespace-pre-wrap px-3 pb-3 text-px13">{text}</div>}
    </div>
  );
}

function GroupCard({ label, count, detail }: { label: string; count: number; detail: string }) {
  return (
    <div className="rounded border border-border bg-card px-3 py-2 text-px12" data-testid="group-card">
      <div className="font-medium">
        {label} ({count})
      </div>
      <div className="whitespace-pre-wrap text-muted-foreground">{detail}</div>
    </div>
  );
}

function RowBody({ item, insideSubagent, filter, search, onOpenSubagent }: MessageNodeProps): ReactNode {
  const { t } = useTranslation();
  const m = item.message;
  if (m.isSidechain && !insideSubagent) return null;
  if (item.isGroupMember || item.isProgressGroupMember || item.isTaskOperationGroupMember) return null;
  if (isEmptyMessage(m)) return null;
  if (item.isGroupLeader && item.agentTaskGroup) {
    return <GroupCard label={t("messageViewer.agentTasks")} count={item.agentTaskGroup.length} detail={item.agentTaskGroup.map((task) => `${task.description || task.agentId} — ${task.status}`).join("\n")} />;
  }
  if (item.isProgressGroupLeader && item.agentProgressGroup) {
    return <GroupCard label={t("messageViewer.agentProgress", { agentId: item.agentProgressGroup.agentId })} count={item.agentProgressGroup.entries.length} detail="" />;
  }
  if (item.isTaskOperationGroupLeader && item.taskOperationGroup) {
    return <GroupCard label={t("messageViewer.taskOperations")} count={item.taskOperationGroup.length} detail={item.taskOperationGroup.map((op) => `${op.toolName}${op.task?.subject ? `: ${op.task.subject}` : ""}${op.task?.status ? ` (${op.task.status})` : ""}`).join("\n")} />;
  }
  if (m.type === "summary") return <SummaryMessage m={m} />;
  if (m.type === "file-history-snapshot") return m.snapshot ? <PlainBlock label={m.type} text={json(m.snapshot)} search={search} /> : null;
  if (m.type === "progress" && m.data) return <PlainBlock label={t("messageViewer.progress")} text={json(m.data)} search={search} />;
  if (m.type === "system") {
    const text = messageText(m) ?? (typeof m.subtype === "string" ? m.subtype : "");
    return <PlainBlock label={t("messageViewer.system")} text={text} search={search} />;
  }

  const isAssistant = m.type === "assistant";
  const c = filter.contentTypes;
  const text = messageText(m);
  const drawText = text !== null && !(isAssistant && !c.text);
  const blocks = Array.isArray(m.content) ? m.content : [];
  const hasToolUseBlock = blocks.some((b) => isBlock(b) && b.type === "tool_use");
  const hasResultBlock = blocks.some((b) => isBlock(b) && b.type === "tool_result");
  const hasResult = m.toolUseResult !== undefined && m.toolUseResult !== null;
  const drawStructuredResult = (m.type === "user" || isAssistant) && hasResult && !hasResultBlock && (!isAssistant || c.toolCalls);
  const toolUse = isObject(m.toolUse) ? m.toolUse : null;
  return (
    <>
      {!item.isContinuation && <MessageHeader m={m} />}
      {drawText && <MessageText text={text} search={search} />}
      {blocks.length > 0 && <ContentBlocks m={m} skipFirstText={drawText && typeof m.content !== "string"} filter={filter} skipToolResults={drawStructuredResult} search={search} onOpenSubagent={onOpenSubagent} />}
      {isAssistant && toolUse && !hasToolUseBlock && c.toolCalls && (
        <PlainBlock label={`${t("messageViewer.toolCall")}: ${String(toolUse.name ?? "")}`} text={json(toolUse.input ?? {})} search={search} />
      )}
      {drawStructuredResult && <PlainBlock label={t("messageViewer.toolResult")} text={json(m.toolUseResult)} search={search} />}
    </>
  );
}

type NodeProps = MessageNodeProps & { isCurrent: boolean; isMatch: boolean };

// Items are rebuilt whenever a page arrives; a row redraws only when what it shows changed.
function sameRow(a: NodeProps, b: NodeProps): boolean {
  const x = a.item;
  const y = b.item;
  return (
    x.message === y.message &&
    x.isContinuation === y.isContinuation &&
    x.isGroupLeader === y.isGroupLeader &&
    x.isGroupMember === y.isGroupMember &&
    x.isProgressGroupLeader === y.isProgressGroupLeader &&
    x.isProgressGroupMember === y.isProgressGroupMember &&
    x.isTaskOperationGroupLeader === y.isTaskOperationGroupLeader &&
    x.isTaskOperationGroupMember === y.isTaskOperationGroupMember &&
    // Group leaders are few and their groups are rebuilt each time: always redraw them.
    !(x.isGroupLeader || x.isProgressGroupLeader || x.isTaskOperationGroupLeader) &&
    a.insideSubagent === b.insideSubagent &&
    a.filter === b.filter &&
    a.search?.query === b.search?.query &&
    a.search?.currentMatchIndex === b.search?.currentMatchIndex &&
    a.onOpenSubagent === b.onOpenSubagent &&
    a.isCurrent === b.isCurrent &&
    a.isMatch === b.isMatch
  );
}

/** The row block: always present with its uuid so that scrolling and measuring find it. */
export const QuorelMessageNode = memo(function QuorelMessageNode(props: NodeProps) {
  const { item, isCurrent, isMatch } = props;
  const uuid = item.message.uuid ?? "";
  const body = RowBody(props);
  const undrawn = body === null;
  return (
    <ExpandKeyProvider value={uuid}>
      <div
        data-message-uuid={uuid}
        className={cn(
          undrawn ? "hidden" : "rounded px-4",
          !undrawn && !item.isContinuation && "pt-3",
          isMatch && "bg-highlight/20",
          isCurrent && "outline outline-2 outline-ring",
        )}
        data-testid={undrawn ? undefined : "message-row"}
      >
        {body}
      </div>
    </ExpandKeyProvider>
  );
}, sameRow);
