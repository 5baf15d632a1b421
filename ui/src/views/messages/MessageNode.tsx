// One row of the message list: the header, the text and the content blocks of a message,
// or the card of a group, summary or system record it stands for.
import { ChevronRight, EyeOff, FileText, Info } from "lucide-react";
import { memo, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { formatFullDateTime, formatNumber, formatShortTime } from "../../lib/format";
import { cn } from "../../lib/cn";
import { PRIMARY_PROVIDER, providerDisplayName } from "../../lib/providers";
import { ExpandKeyProvider, useCaptureExpandState } from "../../renderers/expand/expandState";
import { ImageRenderer } from "../../renderers/image/ImageRenderer";
import { MessageContentDisplay } from "../../renderers/message/MessageContentDisplay";
import { AgentProgressGroup, AgentTaskGroup, ContentArrayProvider, FileHistorySnapshotRenderer, ProgressRenderer, SystemMessageRenderer, TaskOperationGroup } from "../../renderers/system";
import type { FileHistorySnapshot, ProgressData, SystemMessageFields } from "../../renderers/system";
import type { SearchState } from "../../renderers/text/HighlightedText";
import { ThinkingRenderer } from "../../renderers/thinking/ThinkingRenderer";
import { isServerBlockType, McpToolUseRenderer, ServerBlockRenderer, ServerToolUseRenderer, ToolResultDisplay, ToolUseResultDisplay, UnifiedToolExecution } from "../../renderers/tools";
import { ModelLifecycleBadge } from "../../renderers/pricing/ModelLifecycleBadge";
import { HighlightedText } from "../../renderers/text/HighlightedText";
import { groupContentBlocks, hasCommandTags, isBlock, isEmptyMessage, isObject, messageText, type ContentBlock, type QuorelMessage } from "../../renderers/content/model";
import { defaultMessageFilter, type MessageFilter } from "../../store/slices/messageFilters";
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

function searchProps(search: RowSearch | null): SearchState {
  if (!search || search.query === "") return {};
  return { searchQuery: search.query, isCurrentMatch: search.currentMatchIndex !== null, currentMatchIndex: search.currentMatchIndex ?? 0 };
}

function MessageText({ text, type, search }: { text: string; type: string; search: RowSearch | null }) {
  return <MessageContentDisplay content={text} messageType={type} {...searchProps(search)} />;
}

function imageUrlOf(b: ContentBlock): string | null {
  const src = isObject(b.source) ? b.source : null;
  if (!src) return null;
  if (src.type === "base64" && typeof src.media_type === "string" && typeof src.data === "string") return `data:${src.media_type};base64,${src.data}`;
  return typeof src.url === "string" ? src.url : null;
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
  const type = m.type ?? "";
  const c = filter.contentTypes;
  const sp = searchProps(search);
  let firstTextSkipped = !skipFirstText;
  const out: ReactNode[] = [];
  for (const entry of groupContentBlocks(content)) {
    if (entry.kind === "tool") {
      if (isAssistant && !c.toolCalls) continue;
      out.push(
        <UnifiedToolExecution key={entry.key} toolUse={entry.toolUse} toolResults={skipToolResults ? [] : entry.results} {...sp} {...(onOpenSubagent ? { onViewSubagent: onOpenSubagent } : {})} />,
      );
      continue;
    }
    const b = entry.block;
    const key = entry.key;
    if (typeof b === "string") {
      out.push(<MessageText key={key} text={b} type={type} search={search} />);
      continue;
    }
    if (!isBlock(b)) continue;
    if (b.type === "text") {
      if (!firstTextSkipped && typeof b.text === "string" && b.text !== "") {
        firstTextSkipped = true;
        continue;
      }
      if (isAssistant && !c.text) continue;
      if (typeof b.text === "string" && b.text.trim() !== "") out.push(<MessageText key={key} text={b.text} type={type} search={search} />);
      continue;
    }
    if (b.type === "thinking" || b.type === "redacted_thinking") {
      if (isAssistant && !c.thinking) continue;
      const text = typeof b.thinking === "string" ? b.thinking : t("messageViewer.thinking");
      out.push(<ThinkingRenderer key={key} thinking={text} index={entry.index} {...sp} />);
      continue;
    }
    if (b.type === "command" && isAssistant && !c.commands) continue;
    if (b.type === "tool_use" || b.type === "server_tool_use" || b.type === "mcp_tool_use") {
      if (isAssistant && !c.toolCalls) continue;
      const id = typeof b.id === "string" ? b.id : "";
      if (b.type === "mcp_tool_use") out.push(<McpToolUseRenderer key={key} id={id} serverName={String(b.server_name ?? "")} toolName={String(b.name ?? "")} input={isObject(b.input) ? b.input : {}} />);
      else if (b.type === "server_tool_use") out.push(<ServerToolUseRenderer key={key} id={id} name={String(b.name ?? "")} input={isObject(b.input) ? b.input : {}} />);
      else out.push(<UnifiedToolExecution key={key} toolUse={b} toolResults={[]} {...sp} {...(onOpenSubagent ? { onViewSubagent: onOpenSubagent } : {})} />);
      continue;
    }
    if (b.type === "tool_result") {
      if (skipToolResults || (isAssistant && !c.toolCalls)) continue;
      out.push(<ToolResultDisplay key={key} toolResult={b} index={entry.index} {...sp} />);
      continue;
    }
    if (isServerBlockType(b.type)) {
      if (isAssistant && !c.toolCalls) continue;
      out.push(<ServerBlockRenderer key={key} block={b} />);
      continue;
    }
    if (b.type === "image") {
      const url = imageUrlOf(b);
      if (url) out.push(<ImageRenderer key={key} imageUrl={url} />);
      continue;
    }
    out.push(<PlainBlock key={key} label={b.type} text={json(b)} search={search} />);
  }
  return <>{out}</>;
}

const SHOW_ALL: MessageFilter = defaultMessageFilter();

/** The content-array renderer handed to renderers that draw nested content (system records). */
function NestedContent({ content, searchQuery }: { content: unknown[] } & SearchState) {
  return <ContentBlocks m={{ type: "system", content }} skipFirstText={false} filter={SHOW_ALL} skipToolResults={false} search={searchQuery ? { query: searchQuery, currentMatchIndex: null } : null} onOpenSubagent={null} />;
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
  const rows: [string, string][] = [
    [t("assistantMessageDetails.model"), String(m.model)],
    [t("messageViewer.time"), m.timestamp ? formatFullDateTime(m.timestamp, i18n.language) : ""],
  ];
  const count = (key: string, label: string) => {
    const v = usage[key];
    if (typeof v === "number" && v !== 0) rows.push([label, formatNumber(v, i18n.language)]);
  };
  count("input_tokens", t("assistantMessageDetails.input"));
  count("output_tokens", t("assistantMessageDetails.output"));
  count("cache_creation_input_tokens", t("assistantMessageDetails.cacheCreation"));
  count("cache_read_input_tokens", t("assistantMessageDetails.cacheRead"));
  if (typeof usage.reasoning_tokens === "number") rows.push([t("analytics.reasoning", { defaultValue: "Reasoning" }), formatNumber(usage.reasoning_tokens, i18n.language)]);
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

function roleLabel(m: QuorelMessage, t: (k: string, o?: Record<string, unknown>) => string): string {
  const hasResult = m.toolUseResult !== undefined && m.toolUseResult !== null;
  if ((m.type === "user" || m.type === "assistant") && hasResult) return toolNameOfResult(m);
  if (hasCommandTags(m)) return t("messageViewer.system");
  if (m.type === "user") return t("messageViewer.user");
  if (m.type === "assistant") return m.provider && m.provider !== PRIMARY_PROVIDER ? providerDisplayName(t, m.provider) : t("messageViewer.quorel");
  return t("messageViewer.system");
}

function MessageHeader({ m }: { m: QuorelMessage }) {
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

function RowBody({ item, insideSubagent, filter, search, onOpenSubagent }: MessageNodeProps): ReactNode {
  const m = item.message;
  if (m.isSidechain && !insideSubagent) return null;
  if (item.isGroupMember || item.isProgressGroupMember || item.isTaskOperationGroupMember) return null;
  if (isEmptyMessage(m)) return null;
  if (item.isGroupLeader && item.agentTaskGroup) return <AgentTaskGroup tasks={item.agentTaskGroup} />;
  if (item.isProgressGroupLeader && item.agentProgressGroup) {
    return <AgentProgressGroup entries={item.agentProgressGroup.entries as { uuid: string; timestamp?: string; data?: Record<string, unknown> }[]} agentId={item.agentProgressGroup.agentId} />;
  }
  if (item.isTaskOperationGroupLeader && item.taskOperationGroup) return <TaskOperationGroup operations={item.taskOperationGroup} taskRegistry={item.taskRegistry} />;
  if (m.type === "summary") return <SummaryMessage m={m} />;
  if (m.type === "file-history-snapshot") {
    if (!m.snapshot) return null;
    return <FileHistorySnapshotRenderer messageId={typeof m.messageId === "string" ? m.messageId : m.uuid} snapshot={m.snapshot as FileHistorySnapshot} isSnapshotUpdate={m.isSnapshotUpdate === true} />;
  }
  if (m.type === "progress" && m.data) return <ProgressRenderer data={m.data as ProgressData} {...(typeof m.toolUseID === "string" ? { toolUseID: m.toolUseID } : {})} />;
  if (m.type === "system") {
    const fields = m as unknown as SystemMessageFields;
    return (
      <SystemMessageRenderer
        {...fields}
        content={Array.isArray(m.content) ? m.content : (messageText(m) ?? undefined)}
        expandKey={m.uuid}
        {...searchProps(search)}
      />
    );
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
      {drawText && <MessageText text={text} type={m.type ?? ""} search={search} />}
      {blocks.length > 0 && <ContentBlocks m={m} skipFirstText={drawText && typeof m.content !== "string"} filter={filter} skipToolResults={drawStructuredResult} search={search} onOpenSubagent={onOpenSubagent} />}
      {isAssistant && toolUse && !hasToolUseBlock && c.toolCalls && (
        <UnifiedToolExecution toolUse={{ type: "tool_use", id: typeof toolUse.id === "string" ? toolUse.id : "", name: String(toolUse.name ?? ""), input: toolUse.input ?? {} }} toolResults={[]} {...searchProps(search)} {...(onOpenSubagent ? { onViewSubagent: onOpenSubagent } : {})} />
      )}
      {drawStructuredResult && <ToolUseResultDisplay toolResult={m.toolUseResult} {...searchProps(search)} />}
    </>
  );
}

/** A row's part in capture mode: hidden with its button, selected with a click elsewhere. */
export interface CaptureRow {
  selected: boolean;
  onSelect(uuid: string, e: ReactMouseEvent): void;
  onHide(uuid: string): void;
}

type NodeProps = MessageNodeProps & { isCurrent: boolean; isMatch: boolean; capture?: CaptureRow | null };

// Clicks on the row's own controls keep their meaning and select nothing.
const INTERACTIVE = "button, a, summary, input, select, textarea, [role='button']";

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
    a.isMatch === b.isMatch &&
    !a.capture === !b.capture &&
    a.capture?.selected === b.capture?.selected
  );
}

/** The row block: always present with its uuid so that scrolling and measuring find it. */
export const QuorelMessageNode = memo(function QuorelMessageNode(props: NodeProps) {
  const { item, isCurrent, isMatch } = props;
  const { t } = useTranslation();
  const uuid = item.message.uuid ?? "";
  const body = RowBody(props);
  const undrawn = body === null;
  const capture = undrawn || uuid === "" ? null : (props.capture ?? null);
  return (
    <ExpandKeyProvider value={uuid}>
      <ContentArrayProvider value={NestedContent}>
      <div
        data-message-uuid={uuid}
        className={cn(
          undrawn ? "hidden" : "rounded px-4",
          !undrawn && !item.isContinuation && "pt-3",
          isMatch && "bg-highlight/20",
          isCurrent && "outline outline-2 outline-ring",
          capture && "group/capture relative cursor-crosshair select-none hover:bg-red-500/5",
          capture?.selected && "bg-blue-500/15 hover:bg-blue-500/20",
        )}
        data-testid={undrawn ? undefined : "message-row"}
        data-selected={capture?.selected ? "true" : undefined}
        onClick={capture ? (e) => !(e.target as Element).closest(INTERACTIVE) && capture.onSelect(uuid, e) : undefined}
        aria-current={isCurrent ? "true" : undefined}
      >
        {capture && (
          <button
            type="button"
            title={t("captureMode.hide")}
            aria-label={t("captureMode.hide")}
            onClick={() => capture.onHide(uuid)}
            className="absolute right-2 top-2 z-10 flex h-6 w-6 items-center justify-center rounded-full bg-background text-muted-foreground opacity-0 shadow ring-1 ring-border hover:text-destructive focus-visible:opacity-100 group-hover/capture:opacity-100"
          >
            <EyeOff className="h-3.5 w-3.5" aria-hidden />
          </button>
        )}
        {body}
      </div>
      </ContentArrayProvider>
    </ExpandKeyProvider>
  );
}, sameRow);
