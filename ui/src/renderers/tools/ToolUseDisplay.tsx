// A tool call standing alone (no result paired with it), the MCP and server-side calls, and
// the `toolUse` field some providers write beside the content.
import type { ReactNode } from "react";
import { CheckCircle2, CheckSquare, Circle, Globe, Server } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { isObject, toolCategory } from "../content/model";
import { LabeledRow, ToolIcon, ToolUseCard, VARIANTS, prettyJson, prettyJsonLenient, variantOf } from "../cards";
import { HighlightedText } from "../text/HighlightedText";
import { languageFromPath } from "../text/textUtils";
import {
  editEntries,
  fallbackLayout,
  grepFlags,
  legacyToolUse,
  lineCount,
  readToolCall,
  splitMcpName,
  str,
  taskStatus,
  timeoutSeconds,
  type JsonObject,
  type Question,
  type ToolCall,
} from "./callLogic";
import { FileEditBlock, SizeGuarded } from "./fileViews";
import { Chip, CodeBox, Disclosure, TaskStatusIcon, TaskStatusLabel, TodoEntryRow, type SearchState } from "./widgets";

export interface ToolUseDisplayProps extends SearchState {
  toolUse: Record<string, unknown>;
}

const has = (v: unknown) => v !== undefined && v !== null && v !== "";
const text = (v: unknown) => (typeof v === "string" ? v : prettyJsonLenient(v));

function Box({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="mt-1 rounded border border-border">
      <div className="border-b border-border px-2 py-0.5 text-px12 font-medium">{label}</div>
      <div className="whitespace-pre-wrap break-words p-2 text-px12">{children}</div>
    </div>
  );
}

export function AskUserQuestionBody({ questions, search }: { questions: Question[]; search: SearchState }) {
  return (
    <div className="space-y-2">
      {questions.map((q, i) => (
        <div key={i} className="border-l-2 border-border pl-2">
          {q.header && (
            <Chip>
              <HighlightedText text={q.header} {...search} />
            </Chip>
          )}
          <div className="whitespace-pre-wrap text-px12 font-semibold">
            <HighlightedText text={q.question} {...search} />
          </div>
          <ul className="mt-0.5 space-y-0.5">
            {q.options.map((o, j) => (
              <li key={j} className="flex items-start gap-1.5 text-px12">
                {q.multiSelect ? <CheckSquare className="mt-0.5 size-3.5 shrink-0" aria-hidden /> : <Circle className="mt-0.5 size-3.5 shrink-0" aria-hidden />}
                <div>
                  <HighlightedText text={o.label} {...search} />
                  {o.description && (
                    <div className="text-muted-foreground">
                      <HighlightedText text={o.description} {...search} />
                    </div>
                  )}
                </div>
              </li>
            ))}
          </ul>
        </div>
      ))}
    </div>
  );
}

export function ToolUseDisplay({ toolUse, searchQuery, isCurrentMatch, currentMatchIndex }: ToolUseDisplayProps) {
  const { t } = useTranslation();
  const search: SearchState = { searchQuery, isCurrentMatch, currentMatchIndex };
  const call = readToolCall(toolUse);
  const name = call.name || t("tools.unknownTool");
  const layout = dedicatedLayout({ ...call, name }, t);
  if (layout) {
    return (
      <ToolUseCard title={layout.title} icon={<ToolIcon toolName={name} />} variant={layout.variant} toolId={call.id} rightContent={layout.right} {...search}>
        <IdLine id={call.id} search={search} />
        {layout.body}
      </ToolUseCard>
    );
  }
  const mcp = splitMcpName(name);
  if (mcp) return <McpToolUseRenderer id={call.id} serverName={mcp.server} toolName={mcp.tool} input={call.input} />;
  return <FallbackLayout call={{ ...call, name }} search={search} />;
}

function IdLine({ id, search }: { id: string; search: SearchState }) {
  const { t } = useTranslation();
  if (!id) return null;
  return (
    <div className="mb-1 font-mono text-[11px] text-muted-foreground">
      {`${t("toolIdBadge.id")}: `}
      <HighlightedText text={id} {...search} />
    </div>
  );
}

function DomainRow({ label, domains, className }: { label: string; domains: unknown[]; className: string }) {
  if (domains.length === 0) return null;
  return (
    <LabeledRow label={label}>
      {domains.map((d, i) => (
        <Chip key={i} className={className}>
          {text(d)}
        </Chip>
      ))}
    </LabeledRow>
  );
}

type T = (key: string, options?: Record<string, unknown>) => string;
type Layout = { title: string; variant: Parameters<typeof ToolUseCard>[0]["variant"]; right?: ReactNode; body: ReactNode };

function dedicatedLayout({ name, input }: ToolCall, t: T): Layout | null {
  switch (name) {
    case "Read":
      return {
        title: t("tools.use.readFile"),
        variant: "code",
        body: (
          <>
            <div className="font-mono text-px12 text-info">{str(input.file_path)}</div>
            {has(input.offset) && <LabeledRow label="offset">{text(input.offset)}</LabeledRow>}
            {has(input.limit) && <LabeledRow label="limit">{text(input.limit)}</LabeledRow>}
          </>
        ),
      };
    case "Bash": {
      const timeout = timeoutSeconds(input.timeout);
      return {
        title: t("tools.call.terminal"),
        variant: "terminal",
        right: (
          <>
            {input.run_in_background === true && <Chip>{t("tools.background")}</Chip>}
            {timeout && <span className="font-mono text-px12">{timeout}</span>}
          </>
        ),
        body: (
          <>
            {str(input.description) && <div className="text-px12 text-muted-foreground">{str(input.description)}</div>}
            <div className="mt-1 rounded-t bg-muted px-2 py-0.5 text-px12">command</div>
            <CodeBox code={str(input.command)} language="bash" />
          </>
        ),
      };
    }
    case "Glob":
      return {
        title: "Glob",
        variant: "file",
        body: (
          <>
            <LabeledRow label="pattern">{text(input.pattern)}</LabeledRow>
            {has(input.path) && <LabeledRow label="path">{text(input.path)}</LabeledRow>}
          </>
        ),
      };
    case "Grep": {
      const flags = grepFlags(input);
      return {
        title: "Grep",
        variant: "search",
        right: has(input.output_mode) && <Chip>{text(input.output_mode)}</Chip>,
        body: (
          <>
            <LabeledRow label="pattern">{text(input.pattern ?? "")}</LabeledRow>
            {has(input.path) && <LabeledRow label="path">{text(input.path)}</LabeledRow>}
            {has(input.glob) && <LabeledRow label="glob">{text(input.glob)}</LabeledRow>}
            {has(input.type) && <LabeledRow label="type">{text(input.type)}</LabeledRow>}
            {flags.length > 0 && (
              <LabeledRow label="flags">
                <span className="flex flex-wrap gap-1">
                  {flags.map((f) => (
                    <Chip key={f}>{f}</Chip>
                  ))}
                </span>
              </LabeledRow>
            )}
            {has(input.head_limit) && <LabeledRow label="limit">{text(input.head_limit)}</LabeledRow>}
          </>
        ),
      };
    }
    case "WebFetch":
      return {
        title: t("tools.use.webFetch"),
        variant: "web",
        body: (
          <>
            <Box label="URL">{str(input.url)}</Box>
            <Box label="Prompt">{str(input.prompt)}</Box>
          </>
        ),
      };
    case "WebSearch": {
      const allow = Array.isArray(input.allowed_domains) ? input.allowed_domains : [];
      const block = Array.isArray(input.blocked_domains) ? input.blocked_domains : [];
      return {
        title: t("tools.use.webSearch"),
        variant: "web",
        body: (
          <>
            <LabeledRow label="query">{text(input.query ?? "")}</LabeledRow>
            <DomainRow label="allow" domains={allow} className="mr-1 bg-success/20 text-success" />
            <DomainRow label="block" domains={block} className="mr-1 bg-destructive/20 text-destructive" />
          </>
        ),
      };
    }
    case "MultiEdit": {
      const edits = editEntries("MultiEdit", input);
      return {
        title: t("tools.use.multiEdit"),
        variant: "code",
        right: <span className="text-px12">{t("tools.use.edits", { count: edits.length })}</span>,
        body: (
          <>
            <div className="break-all font-mono text-px12">{str(input.file_path)}</div>
            {edits.map((e, i) => (
              <FileEditBlock key={i} edit={e} />
            ))}
          </>
        ),
      };
    }
    case "TodoWrite": {
      const todos = Array.isArray(input.todos) ? input.todos : [];
      return {
        title: t("tools.use.todoWrite"),
        variant: "task",
        right: <span className="text-px12">{t("tools.use.items", { count: todos.length })}</span>,
        body: (
          <div className="space-y-0.5">
            {todos.map((item, i) => (
              <TodoEntryRow key={i} entry={item} />
            ))}
          </div>
        ),
      };
    }
    case "NotebookEdit": {
      const markdown = input.cell_type === "markdown";
      return {
        title: t("tools.use.notebookEdit"),
        variant: "code",
        right: (
          <>
            {has(input.edit_mode) && <Chip>{text(input.edit_mode)}</Chip>}
            {has(input.cell_type) && <Chip>{text(input.cell_type)}</Chip>}
          </>
        ),
        body: (
          <>
            <div className="break-all font-mono text-px12">{str(input.notebook_path)}</div>
            <div className="flex gap-2 text-px12">
              {has(input.cell_number) && <span>{`Cell #${text(input.cell_number)}`}</span>}
              {has(input.cell_id) && <span>{`ID: ${text(input.cell_id)}`}</span>}
            </div>
            <CodeBox code={str(input.new_source)} language={markdown ? "markdown" : "python"} />
          </>
        ),
      };
    }
    case "TaskCreate":
      return {
        title: t("tools.use.taskCreate"),
        variant: "task",
        body: (
          <>
            <Box label={t("tools.use.subject")}>{str(input.subject)}</Box>
            <Box label={t("tools.use.description")}>{str(input.description)}</Box>
            {has(input.activeForm) && (
              <div className="mt-1 text-px12">
                {`${t("tools.use.activeForm")} `}
                <Chip>{text(input.activeForm)}</Chip>
              </div>
            )}
          </>
        ),
      };
    case "TaskUpdate": {
      const ids = (v: unknown) => (Array.isArray(v) ? v.map((id, i) => <Chip key={i} className="mr-1">{`#${text(id)}`}</Chip>) : null);
      return {
        title: t("tools.use.taskUpdate"),
        variant: "task",
        right: has(input.taskId) && <span className="text-px12">{`${t("tools.use.task")} #${text(input.taskId)}`}</span>,
        body: (
          <>
            {has(input.status) && (
              <LabeledRow label="status">
                <span className="flex items-center gap-1">
                  <TaskStatusIcon status={taskStatus(input.status)} />
                  <TaskStatusLabel status={taskStatus(input.status)} />
                </span>
              </LabeledRow>
            )}
            {has(input.subject) && <LabeledRow label="subject">{text(input.subject)}</LabeledRow>}
            {has(input.owner) && <LabeledRow label="owner">{text(input.owner)}</LabeledRow>}
            {Array.isArray(input.addBlocks) && <LabeledRow label="blocks">{ids(input.addBlocks)}</LabeledRow>}
            {Array.isArray(input.addBlockedBy) && <LabeledRow label="blocked by">{ids(input.addBlockedBy)}</LabeledRow>}
          </>
        ),
      };
    }
    case "TaskOutput": {
      const timeout = timeoutSeconds(input.timeout);
      return {
        title: t("tools.use.taskOutput"),
        variant: "task",
        right: <span className="text-px12">{`${t("tools.use.task")} ${text(input.task_id ?? "")}`}</span>,
        body: (
          <div className="text-px12">
            {has(input.block) && <div>{`block: ${text(input.block)}`}</div>}
            {timeout && <div>{`timeout: ${timeout}`}</div>}
          </div>
        ),
      };
    }
    case "Task": {
      const keys = ["subagent_type", "run_in_background", "description", "prompt"];
      const any = keys.some((k) => input[k] !== undefined);
      return {
        title: "Task",
        variant: "task",
        body: any ? (
          <>
            {has(input.subagent_type) && <LabeledRow label="Subagent">{text(input.subagent_type)}</LabeledRow>}
            {input.run_in_background !== undefined && <LabeledRow label="background">{String(input.run_in_background)}</LabeledRow>}
            {has(input.description) && <Box label={t("tools.use.description")}>{text(input.description)}</Box>}
            {has(input.prompt) && <Box label={t("tools.agent.prompt")}>{text(input.prompt)}</Box>}
          </>
        ) : (
          <pre className="whitespace-pre-wrap break-words font-mono text-px12">{prettyJsonLenient(input)}</pre>
        ),
      };
    }
    case "apply_patch": {
      const patch = str(input.patch);
      return {
        title: t("tools.use.fileEdit"),
        variant: "code",
        right: <span className="text-px12">{`${lineCount(patch)} ${t("tools.lines")}`}</span>,
        body: (
          <>
            <div className="text-px12 font-medium">{t("tools.use.parameters")}</div>
            <CodeBox code={patch} language="diff" maxHeight="28rem" />
          </>
        ),
      };
    }
    case "update_plan": {
      const plan = Array.isArray(input.plan) ? input.plan : [];
      return {
        title: t("tools.use.taskUpdate"),
        variant: "task",
        right: <span className="text-px12">{t("tools.use.tasks", { count: plan.length })}</span>,
        body: (
          <>
            {has(input.explanation) && <Box label={t("tools.use.explanation")}>{text(input.explanation)}</Box>}
            {plan.map((step, i) => {
              const o = isObject(step) ? step : {};
              const status = taskStatus(o.status ?? "pending");
              return (
                <div key={i} className="mt-1 flex items-center gap-1.5 rounded border border-border p-1.5 text-px12">
                  <TaskStatusIcon status={status} />
                  <span className="text-muted-foreground">
                    <TaskStatusLabel status={status} />
                  </span>
                  <span>{str(o.step)}</span>
                </div>
              );
            })}
          </>
        ),
      };
    }
  }
  return null;
}

function FallbackLayout({ call, search }: { call: ToolCall; search: SearchState }) {
  const { t } = useTranslation();
  const { input } = call;
  const kind = fallbackLayout(call.name, input);
  if (kind === "fileEdit") {
    const [edit] = editEntries("Edit", input);
    return <FileEditBlock edit={edit!} searchQuery={search.searchQuery} />;
  }
  const variant = kind === "fileCreation" ? "success" : kind === "task" ? "info" : variantOf(toolCategory(call.name));
  const title = kind === "fileCreation" ? t("tools.use.fileCreation") : kind === "task" ? t("tools.use.task") : call.name;
  const path = str(input.file_path);
  return (
    <ToolUseCard title={<span className={cn(kind === "task" && "font-bold")}>{title}</span>} icon={<ToolIcon toolName={call.name} />} variant={variant} toolId={call.id} {...search}>
      <IdLine id={call.id} search={search} />
      {kind === "fileCreation" && (
        <>
          <div className={cn("rounded border p-1.5 font-mono text-px12", VARIANTS.info.frame)}>{path}</div>
          <div className="mt-1 flex items-center gap-1 text-px12 font-medium">
            <CheckCircle2 className="size-3.5 text-success" aria-hidden />
            {t("tools.use.createdContent")}
          </div>
          <CodeBox code={str(input.content)} language={languageFromPath(path)} />
        </>
      )}
      {kind === "task" && (
        <>
          <Box label={t("tools.use.taskDescription")}>{str(input.description)}</Box>
          <Box label={t("tools.use.instructions")}>{str(input.prompt)}</Box>
        </>
      )}
      {kind === "generic" && (
        <>
          <div className="text-px12 font-medium">{t("tools.use.parameters")}</div>
          <CodeBox code={prettyJsonLenient(input)} language="json" />
        </>
      )}
    </ToolUseCard>
  );
}

function InputToggle({ expandKey, input }: { expandKey: string; input: JsonObject }) {
  const { t } = useTranslation();
  return (
    <Disclosure expandKey={expandKey} label={t("tools.use.showInput")}>
      <SizeGuarded content={prettyJson(input)} />
    </Disclosure>
  );
}

export interface McpToolUseRendererProps {
  id: string;
  serverName: string;
  toolName: string;
  input: JsonObject;
}

export function McpToolUseRenderer({ id, serverName, toolName, input }: McpToolUseRendererProps) {
  const { t } = useTranslation();
  return (
    <ToolUseCard title={t("tools.use.mcpTool")} icon={<Server className="size-4" aria-hidden />} variant="mcp" toolId={id}>
      <div className="text-px12">
        <span className="font-semibold">{serverName}</span>
        {` / ${toolName}`}
      </div>
      {Object.keys(input).length > 0 && <InputToggle expandKey={`mcp-input-${id}`} input={input} />}
    </ToolUseCard>
  );
}

export interface ServerToolUseRendererProps {
  id: string;
  name: string;
  input: JsonObject;
}

export function ServerToolUseRenderer({ id, name, input }: ServerToolUseRendererProps) {
  const { t } = useTranslation();
  const webSearch = name === "web_search";
  const keys = Object.keys(input).length;
  const offerInput = keys > 0 && !(webSearch && keys === 1);
  return (
    <ToolUseCard
      title={webSearch ? t("tools.use.webSearch") : t("tools.use.serverTool", { name })}
      icon={webSearch ? <Globe className="size-4" aria-hidden /> : <Server className="size-4" aria-hidden />}
      variant={webSearch ? "web" : "mcp"}
      toolId={id}
    >
      {webSearch && has(input.query) && <div className="text-px12">{`${t("tools.use.query")}: ${text(input.query)}`}</div>}
      {offerInput && <InputToggle expandKey={`server-input-${id}`} input={input} />}
    </ToolUseCard>
  );
}

export function LegacyToolUseDisplay({ toolUse }: { toolUse: unknown }) {
  const { t } = useTranslation();
  const legacy = legacyToolUse(toolUse);
  const name = legacy.name ?? t("tools.unknownTool");
  return (
    <div className="mt-1 rounded-md border border-border bg-muted/50 p-2.5">
      <div className="flex items-center gap-1.5 text-px12 font-medium">
        <ToolIcon toolName={name} />
        {name}
        {legacy.description !== null && <span className="font-normal text-muted-foreground">{` - ${legacy.description}`}</span>}
      </div>
      <CodeBox code={prettyJsonLenient(legacy.body)} language="json" className="mt-1" />
    </div>
  );
}

