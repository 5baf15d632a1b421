// The layouts of a tool call drawn alone, without results: one function per tool, each
// giving the card's title, colours, header right and body. The registry names which is whose.
import type { ReactNode } from "react";
import { CheckSquare, Circle } from "lucide-react";
import { isObject } from "../content/model";
import { LabeledRow, prettyJsonLenient } from "../cards";
import { HighlightedText } from "../text/HighlightedText";
import { editEntries, grepFlags, lineCount, str, taskStatus, timeoutMs, type Question, type ToolCall } from "./callLogic";
import { FileEditBlock } from "./fileViews";
import type { CallLayout, T } from "./registry";
import { Chip, CodeBox, TaskStatusIcon, TaskStatusLabel, TodoEntryRow, type SearchState } from "./widgets";
import { Elapsed } from "../../lib/ui/elapsed";

const has = (v: unknown) => v !== undefined && v !== null && v !== "";
const text = (v: unknown) => (typeof v === "string" ? v : prettyJsonLenient(v));

/** A labelled box of text with its line breaks kept. */
export function Box({ label, children }: { label: string; children: ReactNode }) {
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

export function readCall({ input }: ToolCall, t: T): CallLayout {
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
}

export function bashCall({ input }: ToolCall, t: T): CallLayout {
  const timeout = timeoutMs(input.timeout);
  return {
    title: t("tools.call.terminal"),
    variant: "terminal",
    right: (
      <>
        {input.run_in_background === true && <Chip>{t("tools.background")}</Chip>}
        {timeout !== null && <span className="font-mono text-px12"><Elapsed ms={timeout} digits={0} millis={false} /></span>}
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

export function globCall({ input }: ToolCall, _t: T): CallLayout {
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
}

export function grepCall({ input }: ToolCall, _t: T): CallLayout {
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

export function webFetchCall({ input }: ToolCall, t: T): CallLayout {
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
}

export function webSearchCall({ input }: ToolCall, t: T): CallLayout {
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

export function multiEditCall({ input }: ToolCall, t: T): CallLayout {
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

export function todoWriteCall({ input }: ToolCall, t: T): CallLayout {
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

export function notebookEditCall({ input }: ToolCall, t: T): CallLayout {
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

export function taskCreateCall({ input }: ToolCall, t: T): CallLayout {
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
}

export function taskUpdateCall({ input }: ToolCall, t: T): CallLayout {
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

export function taskOutputCall({ input }: ToolCall, t: T): CallLayout {
  const timeout = timeoutMs(input.timeout);
  return {
    title: t("tools.use.taskOutput"),
    variant: "task",
    right: <span className="text-px12">{`${t("tools.use.task")} ${text(input.task_id ?? "")}`}</span>,
    body: (
      <div className="text-px12">
        {has(input.block) && <div>{`block: ${text(input.block)}`}</div>}
        {timeout !== null && <div>timeout: <Elapsed ms={timeout} digits={0} millis={false} /></div>}
      </div>
    ),
  };
}

export function taskCall({ input }: ToolCall, t: T): CallLayout {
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

export function applyPatchCall({ input }: ToolCall, t: T): CallLayout {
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

export function updatePlanCall({ input }: ToolCall, t: T): CallLayout {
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
