// Cards of the recognised structured results; every text in them marks search hits.
import { Component, useMemo, useState, type ReactNode } from "react";
import { AlertTriangle, Bot, CheckCircle2, Circle, FileText, GitBranch, Globe, Layers, ListTodo, PlayCircle, Server, Terminal, User, Wrench, XCircle } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { isObject } from "../content/model";
import { CollapsibleCard, CollapsibleCardBody, CollapsibleCardHeader, ResultCard, VARIANTS, layout, prettyJson } from "../cards";
import { useCaptureExpandState } from "../expand/expandState";
import { MarkdownBlock } from "../markdown/MarkdownBlock";
import { AnsiText } from "../text/AnsiText";
import { HighlightedText } from "../text/HighlightedText";
import { isSearching, stripAnsi } from "../text/textUtils";
import { formatFullDateTime, formatShortTime } from "../../lib/format";
import { Elapsed } from "../../lib/ui/elapsed";
import { num, str, taskStatus, type JsonObject } from "./callLogic";
import {
  RELEVANT_FILES_SHOWN,
  codebaseContext,
  errorText,
  mcpCallLabel,
  parseChatEntries,
  shortenUrl,
  splitPath,
  taskResultView,
  todoIcon,
  webSearchItem,
  type ChatEntry,
  type TaskRow as TaskRowData,
} from "./structuredLogic";
import { SizeGuarded } from "./fileViews";
import { Chip, ExternalLink, TaskStatusIcon, TaskStatusLabel, type SearchState } from "./widgets";

/** A closed-by-default disclosure whose state lives in the expand-state map. */
function Toggle({ expandKey, label, children }: { expandKey: string; label: ReactNode; children: ReactNode }) {
  const [open, setOpen] = useCaptureExpandState(expandKey, false);
  return (
    <div className="mt-1">
      <button type="button" aria-expanded={open} className="text-px12 font-medium text-info hover:underline" onClick={() => setOpen(!open)}>
        {open ? "▼ " : "▶ "}
        {label}
      </button>
      {open && <div className="mt-1">{children}</div>}
    </div>
  );
}

// ---- chat history ---------------------------------------------------------------------

class ChatBoundary extends Component<{ fallback: ReactNode; children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  override render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

export function ChatHistory({ text, search }: { text: string; search: SearchState }) {
  return (
    <ChatBoundary fallback={<ChatHistoryError text={text} />}>
      <ChatHistoryBody text={text} search={search} />
    </ChatBoundary>
  );
}

function ChatHistoryError({ text }: { text: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <div className={cn("mt-1 rounded-md border p-2.5 text-px12", VARIANTS.error.frame)}>
      <div className="font-medium text-destructive">{t("tools.chat.errorTitle")}</div>
      <div>{t("tools.chat.errorText")}</div>
      <button type="button" className="mt-1 text-info hover:underline" onClick={() => setOpen(!open)}>
        {t("tools.chat.viewOriginal")}
      </button>
      {open && <pre className="mt-1 max-h-64 overflow-auto whitespace-pre-wrap break-words font-mono">{text}</pre>}
    </div>
  );
}

function ChatHistoryBody({ text, search }: { text: string; search: SearchState }) {
  const { t } = useTranslation();
  const entries = useMemo(() => parseChatEntries(text), [text]);
  if (entries.length === 0) {
    return (
      <div className="mt-1 rounded-md border border-border bg-muted/50 p-2.5 text-px12">
        <div className="font-medium">{t("tools.chat.title")}</div>
        <div className="text-muted-foreground">{t("tools.chat.none")}</div>
      </div>
    );
  }
  return (
    <div className={cn("mt-1 rounded-md border p-2.5", VARIANTS.mcp.frame)}>
      <div className="text-px12 font-medium">{t("tools.chat.heading", { count: entries.length })}</div>
      <div className="mt-1 max-h-80 space-y-1.5 overflow-auto">
        {entries.map((e, i) => (
          <ChatEntryView key={i} entry={e} search={search} />
        ))}
      </div>
    </div>
  );
}

function ChatEntryView({ entry, search }: { entry: ChatEntry; search: SearchState }) {
  const { t, i18n } = useTranslation();
  const user = entry.role === "user";
  return (
    <div className={cn("border-l-2 pl-2", user ? "border-info" : "border-success")} data-chat-role={entry.role}>
      <div className="flex items-center gap-1.5 text-px12">
        {user ? <User className="size-3.5" aria-hidden /> : <Bot className="size-3.5" aria-hidden />}
        <span className="font-medium">{user ? t("quorelSessionHistoryRenderer.user") : t("quorelSessionHistoryRenderer.quorel")}</span>
        {entry.timestamp && <span className="text-muted-foreground">{formatFullDateTime(entry.timestamp, i18n.language)}</span>}
      </div>
      <div className="text-px12">
        <ChatContent entry={entry} search={search} />
      </div>
      {entry.usage && (
        <div className="text-[11px] text-muted-foreground">
          {`${t("tools.chat.tokens")}: ${entry.usage.input}→${entry.usage.output}`}
          {entry.model && ` ${t("tools.chat.model")}: ${entry.model}`}
        </div>
      )}
    </div>
  );
}

function ChatContent({ entry, search }: { entry: ChatEntry; search: SearchState }) {
  const { t } = useTranslation();
  if (!entry.hasContent) return <span className="italic text-muted-foreground">{t("tools.chat.noContent")}</span>;
  const c = entry.content;
  if (typeof c === "string") return isSearching(search.searchQuery) ? <HighlightedText text={c} {...search} /> : <MarkdownBlock text={c} />;
  if (Array.isArray(c)) {
    return (
      <>
        {c.map((b, i) => {
          if (isObject(b) && b.type === "text" && typeof b.text === "string") return <MarkdownBlock key={i} text={b.text} />;
          if (isObject(b) && b.type === "tool_use") {
            return (
              <div key={i} className="rounded bg-muted p-1.5">
                <div className="flex items-center gap-1 font-medium">
                  <Wrench className="size-3" aria-hidden />
                  {str(b.name) || t("tools.unknownTool")}
                </div>
                <pre className="whitespace-pre-wrap break-words font-mono">{prettyJson(b.input)}</pre>
              </div>
            );
          }
          return null;
        })}
      </>
    );
  }
  if (c === undefined || c === null || c === "") return null;
  return <pre className="whitespace-pre-wrap break-words font-mono">{prettyJson(c)}</pre>;
}

// ---- MCP call -------------------------------------------------------------------------

export function McpCallCard({ value, search }: { value: JsonObject; search: SearchState }) {
  const { t } = useTranslation();
  const label = mcpCallLabel(value);
  return (
    <CollapsibleCard enableToggle={false} expandKey={`mcp-renderer-${label}`} className={VARIANTS.mcp.frame}>
      <CollapsibleCardHeader
        title={t("tools.mcpCall.title")}
        icon={<Server className={cn(layout.icon, VARIANTS.mcp.icon)} aria-hidden />}
        rightContent={<span className="font-mono text-px12">{label}</span>}
      />
      <CollapsibleCardBody>
        <Toggle expandKey={`mcp-${label}:params`} label={t("tools.mcpCall.parameters")}>
          <SizeGuarded content={prettyJson(value.params)} />
        </Toggle>
        {value.error != null && value.error !== false && value.error !== "" ? (
          <div className={cn("mt-1 rounded border p-1.5 text-px12", VARIANTS.error.frame)}>
            <span className="font-medium text-destructive">{t("tools.command.error")} </span>
            <HighlightedText text={errorText(value.error)} {...search} />
          </div>
        ) : (
          <Toggle expandKey={`mcp-${label}:result`} label={t("tools.mcpCall.result")}>
            <SizeGuarded content={prettyJson(value.result)} />
          </Toggle>
        )}
      </CollapsibleCardBody>
    </CollapsibleCard>
  );
}

// ---- codebase context -----------------------------------------------------------------

export function CodebaseContextCard({ value }: { value: JsonObject }) {
  const { t } = useTranslation();
  const c = codebaseContext(value);
  return (
    <ResultCard title={t("tools.codebase.title")} variant="info" icon={<Layers className="size-4" aria-hidden />}>
      <div className="space-y-0.5 text-px12">
        <div>
          {t("tools.codebase.analyzed")} {t("tools.files", { count: c.analyzed })}
        </div>
        <div>
          {t("tools.codebase.window")} {c.contextWindow}
        </div>
        {c.files.length > 0 && (
          <Toggle expandKey="codebase-files" label={t("tools.codebase.relevant", { count: c.files.length })}>
            <div className="flex flex-wrap gap-1">
              {c.files.slice(0, RELEVANT_FILES_SHOWN).map((f, i) => (
                <Chip key={i}>{f}</Chip>
              ))}
            </div>
            {c.more > 0 && <div className="mt-1 text-muted-foreground">{t("tools.codebase.more", { count: c.more })}</div>}
          </Toggle>
        )}
      </div>
    </ResultCard>
  );
}

// ---- terminal stream ------------------------------------------------------------------

export function TerminalStreamCard({ value, search }: { value: JsonObject; search: SearchState }) {
  const { t, i18n } = useTranslation();
  const stream = str(value.stream);
  const exitCode = value.exitCode;
  const output = str(value.output);
  return (
    <ResultCard
      title={t("tools.terminal.title")}
      variant="terminal"
      icon={<Terminal className="size-4" aria-hidden />}
      rightContent={
        <>
          {str(value.command) && <span className="max-w-[280px] overflow-x-auto whitespace-nowrap font-mono text-px12">{str(value.command)}</span>}
          {typeof value.timestamp === "string" && <span className="text-px12 text-muted-foreground">{formatShortTime(value.timestamp, i18n.language)}</span>}
        </>
      }
    >
      <div className="mb-1 flex gap-1">
        {stream && <Chip className={stream === "stderr" ? "bg-destructive/20 text-destructive" : undefined}>{stream}</Chip>}
        {exitCode !== undefined && exitCode !== null && (
          <Chip className={exitCode === 0 ? "bg-success/20 text-success" : "bg-destructive/20 text-destructive"}>
            {`${t("terminalStreamRenderer.exitCode")}: ${String(exitCode)}`}
          </Chip>
        )}
      </div>
      <div className="max-h-80 overflow-auto whitespace-pre-wrap font-mono text-px12">
        {isSearching(search.searchQuery) ? <HighlightedText text={stripAnsi(output)} {...search} /> : <AnsiText text={output} />}
      </div>
    </ResultCard>
  );
}

// ---- git workflow ---------------------------------------------------------------------

export function GitWorkflowCard({ value, search }: { value: JsonObject; search: SearchState }) {
  const { t } = useTranslation();
  const command = value.command != null && value.command !== "" ? String(value.command) : null;
  const files = Array.isArray(value.files) ? value.files : [];
  const text = (v: unknown) => (typeof v === "string" ? v : prettyJson(v));
  return (
    <ResultCard
      title={t("tools.git.title")}
      variant="git"
      icon={<GitBranch className="size-4" aria-hidden />}
      rightContent={command && <span className="font-mono text-px12"><HighlightedText text={command.startsWith("git ") ? command : `git ${command}`} {...search} /></span>}
    >
      <div className="text-px12">
        {value.status != null && (
          <div>
            {t("tools.git.status")} <HighlightedText text={text(value.status)} {...search} />
          </div>
        )}
        {files.length > 0 && (
          <Toggle expandKey="git-files" label={t("tools.git.changedFiles", { count: files.length })}>
            {files.map((f, i) => (
              <div key={i} className="font-mono">
                <HighlightedText text={text(f)} {...search} />
              </div>
            ))}
          </Toggle>
        )}
        {Boolean(value.diff) && (
          <Toggle expandKey="git-diff" label={t("tools.git.viewDiff")}>
            <pre className="max-h-48 overflow-auto whitespace-pre-wrap font-mono">
              <HighlightedText text={text(value.diff)} {...search} />
            </pre>
          </Toggle>
        )}
      </div>
    </ResultCard>
  );
}

// ---- web search -----------------------------------------------------------------------

function LinkCard({ title, url, description }: { title: string | null; url: string | null; description: string | null }) {
  return (
    <div>
      {title && <div className="text-px12 font-semibold">{title}</div>}
      {url && (
        <ExternalLink href={url} title={url} className="flex items-center gap-1 text-px12 text-info hover:underline">
          <Globe className="size-3" aria-hidden />
          {shortenUrl(url)}
        </ExternalLink>
      )}
      {description && <MarkdownBlock text={description} />}
    </div>
  );
}

export function WebSearchCard({ value, search }: { value: JsonObject; search: SearchState }) {
  const { t } = useTranslation();
  const seconds = num(value.durationSeconds);
  const results = Array.isArray(value.results) ? value.results : [];
  return (
    <ResultCard
      title={t("tools.webSearch.title")}
      variant="web"
      icon={<Globe className="size-4" aria-hidden />}
      rightContent={seconds ? <span className="text-px12"><Elapsed ms={seconds * 1000} millis={false} /></span> : null}
    >
      <div className="text-px12 font-medium">{t("tools.webSearch.query")}</div>
      <code className="block rounded bg-muted p-1 font-mono text-px12">
        <HighlightedText text={str(value.query)} {...search} />
      </code>
      <div className="mt-1 text-px12 font-medium">{t("tools.webSearch.results")}</div>
      <div className="max-h-80 space-y-1 overflow-auto">
        {results.map((r, i) => {
          const item = webSearchItem(r);
          return (
            <div key={i} className="rounded border border-border p-1.5">
              {item.kind === "link" && <LinkCard {...item} />}
              {item.kind === "markdown" && <MarkdownBlock text={item.text} />}
              {item.kind === "contents" &&
                item.parts.map((p, j) => ("text" in p ? <MarkdownBlock key={j} text={p.text} /> : <SizeGuarded key={j} content={prettyJson(p.json)} />))}
              {item.kind === "json" && <SizeGuarded content={prettyJson(item.value)} />}
              {item.kind === "unknown" && <span className="text-px12 italic text-muted-foreground">{t("tools.webSearch.unknownFormat")}</span>}
            </div>
          );
        })}
      </div>
    </ResultCard>
  );
}

// ---- todo and task lists --------------------------------------------------------------

const TODO_ICONS = {
  completed: <CheckCircle2 className="size-3.5 text-success" aria-hidden />,
  in_progress: <PlayCircle className="size-3.5 text-warning" aria-hidden />,
  pending: <Circle className="size-3.5 text-muted-foreground" aria-hidden />,
  other: <XCircle className="size-3.5 text-destructive" aria-hidden />,
};

export function TodoUpdateCard({ value, search }: { value: JsonObject; search: SearchState }) {
  const { t } = useTranslation();
  const todos = Array.isArray(value.newTodos) ? value.newTodos : [];
  return (
    <ResultCard title={t("tools.todo.title")} variant="task" icon={<ListTodo className="size-4" aria-hidden />}>
      {todos.length > 0 && (
        <div className="text-px12">
          <div className="font-medium">{t("tools.todo.current")}</div>
          {todos.map((item, i) => {
            const o = isObject(item) ? item : {};
            const icon = todoIcon(o.status);
            return (
              <div key={i} className="flex items-center gap-1.5" data-todo-status={icon}>
                {TODO_ICONS[icon]}
                <span className={cn(icon === "completed" && "line-through")}>
                  <HighlightedText text={str(o.content)} {...search} />
                </span>
                {o.priority != null && <span className="text-muted-foreground">{`(${String(o.priority)})`}</span>}
              </div>
            );
          })}
        </div>
      )}
    </ResultCard>
  );
}

function TaskRow({ task }: { task: TaskRowData }) {
  return (
    <div className="flex items-center gap-1.5 text-px12">
      <TaskStatusIcon status={task.status} />
      {task.id && <span className="font-mono">{`#${task.id}`}</span>}
      <span>{task.subject ?? "—"}</span>
      {task.owner && <span className="text-muted-foreground">{`@${task.owner}`}</span>}
      {task.blockedBy.length > 0 && (
        <span className="flex items-center gap-0.5 text-warning">
          <AlertTriangle className="size-3" aria-hidden />
          {task.blockedBy.join(", ")}
        </span>
      )}
    </div>
  );
}

export function TaskResultCard({ value }: { value: JsonObject }) {
  const { t } = useTranslation();
  const view = taskResultView(value);
  const icon = <ListTodo className="size-4" aria-hidden />;
  const card = (title: string, body: ReactNode, right?: ReactNode) => (
    <ResultCard title={title} variant="task" icon={icon} rightContent={right && <span className="text-px12">{right}</span>}>
      {body}
    </ResultCard>
  );
  switch (view.kind) {
    case "single":
      return card(
        t("tools.task.result"),
        <TaskRow task={view.task} />,
        <>
          {view.task.id && `#${view.task.id} `}
          <TaskStatusLabel status={view.task.status} />
        </>,
      );
    case "updated":
      return card(
        t("tools.task.updated"),
        <div className="flex items-center gap-1.5 text-px12">
          <TaskStatusIcon status={view.icon} />
          <span className="font-mono">{`#${view.taskId}`}</span>
          {view.from && view.to && <span>{`${view.from} → ${view.to}`}</span>}
          {view.fields && <span className="text-muted-foreground">{`[${view.fields.join(", ")}]`}</span>}
        </div>,
        <>
          {`#${view.taskId}`}
          {view.to && (
            <>
              {" "}
              <TaskStatusLabel status={taskStatus(view.to)} />
            </>
          )}
        </>,
      );
    case "list":
      return (
        <CollapsibleCard className={VARIANTS.task.frame}>
          <CollapsibleCardHeader
            title={t("tools.task.list")}
            icon={<span className={VARIANTS.task.icon}>{icon}</span>}
            rightContent={
              <span className={cn("rounded px-1.5 text-px12", view.allCompleted ? "bg-success/20 text-success" : "bg-info/20 text-info")}>
                {`${view.completed}/${view.tasks.length}`}
              </span>
            }
          />
          <CollapsibleCardBody>
            {view.tasks.map((task, i) => (
              <TaskRow key={i} task={task} />
            ))}
          </CollapsibleCardBody>
        </CollapsibleCard>
      );
    case "message":
      return card(t("tools.task.result"), <div className="text-px12">{view.message}</div>);
    case "none":
      return null;
  }
}

// ---- file list ------------------------------------------------------------------------

export function FileListCard({ value, search }: { value: JsonObject; search: SearchState }) {
  const { t } = useTranslation();
  const names = Array.isArray(value.filenames) ? value.filenames : [];
  return (
    <ResultCard title={t("tools.fileList.title", { count: num(value.numFiles) ?? 0 })} variant="file" icon={<FileText className="size-4" aria-hidden />}>
      {names.map((p, i) => {
        const { name, folder } = splitPath(String(p));
        return (
          <div key={i} className="flex items-start gap-1.5 py-0.5 font-mono text-px12">
            <FileText className="mt-0.5 size-3.5 shrink-0" aria-hidden />
            <div className="min-w-0">
              <div>
                <HighlightedText text={name} {...search} />
              </div>
              {folder && (
                <div className="truncate text-[11px] text-muted-foreground">
                  <HighlightedText text={folder} {...search} />
                </div>
              )}
            </div>
          </div>
        );
      })}
    </ResultCard>
  );
}
