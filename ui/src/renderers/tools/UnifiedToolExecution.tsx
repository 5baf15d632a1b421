// A tool call drawn together with its results: one collapsible card per call, with a layout
// chosen by the tool's name after the alias table.
import { useState, type ReactNode } from "react";
import { Bot, CheckCircle2, FileText, Folder, Search, Workflow } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { isObject, toolCategory, type ContentBlock } from "../content/model";
import { CollapsibleCard, CollapsibleCardBody, CollapsibleCardHeader, ToolIcon, ToolIdBadge, VARIANTS, layout, prettyJsonLenient, variantOf, type RendererVariant } from "../cards";
import { MarkdownBlock } from "../markdown/MarkdownBlock";
import { AnsiText } from "../text/AnsiText";
import { HighlightedText } from "../text/HighlightedText";
import { includesQuery } from "../text/textUtils";
import {
  agentResultFigures,
  agentTypeStyle,
  cutLine,
  editEntries,
  firstResultText,
  formatAgentCount,
  formatAgentDuration,
  isErrorResult,
  lineCount,
  normalizeToolName,
  parseQuestions,
  questionTexts,
  readRangeSuffix,
  readToolCall,
  resultStatus,
  str,
  timeoutSeconds,
  toolInputSummary,
  truncateForDisplay,
  workflowRunId,
  workflowScriptName,
  type AgentType,
  type ToolCall,
} from "./callLogic";
import { ToolResultList } from "./ToolUseResultDisplay";
import { AskUserQuestionBody } from "./ToolUseDisplay";
import { FileEditBlock } from "./fileViews";
import { Chip, StatusChip, type SearchState } from "./widgets";

export interface SubagentSessionRow {
  workflow_run_id?: string | null;
  summary?: string | null;
  agent_id?: string | null;
  message_count?: number;
  file_path: string;
}

export interface UnifiedToolExecutionProps extends SearchState {
  toolUse: ContentBlock;
  toolResults: readonly ContentBlock[];
  onViewSubagent?: (toolUseId: string) => void;
  /** Sub-agent sessions of the open session and how to open one (for workflow runs). */
  subagentSessions?: readonly SubagentSessionRow[];
  onOpenSubagentSession?: (row: SubagentSessionRow) => void;
}

export function ResultStatusBadge({ results }: { results: readonly unknown[] }) {
  return <StatusChip status={resultStatus(results)} />;
}

interface Frame {
  title: ReactNode;
  variant: RendererVariant;
  icon: ReactNode;
  right?: ReactNode;
  summary?: boolean;
  expandKey?: string;
  autoExpand?: boolean;
  body: ReactNode;
}

const AGENT_CHIP: Record<AgentType, { chip: string; icon: typeof Bot }> = {
  Explore: { chip: "bg-cyan-500/20 text-cyan-600 dark:text-cyan-400", icon: Search },
  Plan: { chip: "bg-violet-500/20 text-violet-600 dark:text-violet-400", icon: Bot },
  "code-reviewer": { chip: "bg-emerald-500/20 text-emerald-600 dark:text-emerald-400", icon: Bot },
  "general-purpose": { chip: "bg-slate-500/20 text-slate-600 dark:text-slate-300", icon: Bot },
  "statusline-setup": { chip: "bg-amber-500/20 text-amber-600 dark:text-amber-400", icon: Bot },
};

export function UnifiedToolExecution(props: UnifiedToolExecutionProps) {
  const { toolUse, toolResults, searchQuery, isCurrentMatch, currentMatchIndex } = props;
  const { t } = useTranslation();
  const call = readToolCall(toolUse);
  const name = normalizeToolName(call.name);
  const search: SearchState = { searchQuery, isCurrentMatch, currentMatchIndex };
  const failed = toolResults.some(isErrorResult);

  // Edits show the change itself; their results add nothing.
  if (name === "Edit" || name === "MultiEdit") {
    return (
      <>
        {editEntries(name, call.input).map((e, i) => (
          <FileEditBlock key={i} edit={e} searchQuery={searchQuery} />
        ))}
      </>
    );
  }

  const frame = chooseFrame(name, call, props, search, t);
  const status = <ResultStatusBadge results={toolResults} />;
  const summary = frame.summary === false ? undefined : (toolInputSummary(call.input) ?? undefined);
  return (
    <CollapsibleCard
      hasError={failed}
      expandKey={frame.expandKey ?? `unified-${call.id}`}
      defaultExpanded={false}
      autoExpand={frame.autoExpand}
      className={VARIANTS[frame.variant].frame}
    >
      <CollapsibleCardHeader
        title={frame.title}
        icon={<span className={cn("inline-flex", VARIANTS[frame.variant].icon)}>{frame.icon}</span>}
        titleClassName={VARIANTS[frame.variant].title}
        summary={summary}
        rightContent={frame.right ?? status}
      />
      <CollapsibleCardBody>{frame.body}</CollapsibleCardBody>
    </CollapsibleCard>
  );
}

type T = (key: string, options?: Record<string, unknown>) => string;

function chooseFrame(name: string, call: ToolCall, props: UnifiedToolExecutionProps, search: SearchState, t: T): Frame {
  const { input } = call;
  const results = props.toolResults;
  const status = <ResultStatusBadge results={results} />;
  const list = <ToolResultList results={results} {...search} />;
  const icon = <ToolIcon toolName={name} />;
  switch (name) {
    case "Bash": {
      const first = results[0];
      const out = isObject(first) && isObject(first.content) ? first.content : null;
      const stdout = out && typeof out.stdout === "string" ? out.stdout : null;
      const stderr = out && typeof out.stderr === "string" ? out.stderr : null;
      const timeout = timeoutSeconds(input.timeout);
      return {
        title: t("tools.call.terminal"),
        variant: "terminal",
        icon,
        right: (
          <>
            {timeout && <span className="font-mono text-px12 text-muted-foreground">{timeout}</span>}
            {status}
          </>
        ),
        body: (
          <>
            {str(input.description) && <div className="text-px12 text-muted-foreground">{str(input.description)}</div>}
            <pre className={cn("rounded bg-muted p-1.5 font-mono text-px12", layout.command)}>{str(input.command)}</pre>
            {stdout !== null || stderr !== null ? (
              <div className="mt-1 space-y-1">
                {stdout && (
                  <div className="max-h-64 overflow-auto whitespace-pre-wrap font-mono text-px12">
                    <AnsiText text={truncateForDisplay(stdout)} />
                  </div>
                )}
                {stderr && (
                  <div className="max-h-64 overflow-auto whitespace-pre-wrap font-mono text-px12 text-destructive">
                    <AnsiText text={truncateForDisplay(stderr)} />
                  </div>
                )}
              </div>
            ) : (
              list
            )}
          </>
        ),
      };
    }
    case "Read": {
      const path = str(input.file_path) || str(input.path);
      return {
        title: t("tools.call.read"),
        variant: "code",
        icon,
        body: (
          <>
            <div className="break-all font-mono text-px12">{`${path}${readRangeSuffix(input.offset, input.limit)}`}</div>
            {list}
          </>
        ),
      };
    }
    case "Write": {
      const path = str(input.file_path) || str(input.path);
      const content = str(input.content);
      return {
        title: t("tools.call.write"),
        variant: "success",
        icon,
        body: (
          <>
            <div className="break-all font-mono text-px12">{path}</div>
            {content && <WriteContent content={content} />}
            {list}
          </>
        ),
      };
    }
    case "Grep": {
      const where = str(input.path) || str(input.glob);
      return {
        title: "Grep",
        variant: "search",
        icon,
        right: (
          <>
            {str(input.output_mode) && <span className="font-mono text-px12">{str(input.output_mode)}</span>}
            {status}
          </>
        ),
        body: (
          <>
            <div className="flex items-center gap-1 text-px12">
              <Search className="size-3.5" aria-hidden />
              <span className="font-semibold">{str(input.pattern)}</span>
              {where && <span className="text-muted-foreground">{`${t("tools.call.in")} ${where}`}</span>}
            </div>
            {list}
          </>
        ),
      };
    }
    case "Glob": {
      const pattern = str(input.pattern);
      const path = str(input.path);
      return {
        title: "Glob",
        variant: "file",
        icon,
        body: (
          <>
            <div className="flex items-center gap-1 text-px12">
              <Folder className="size-3.5" aria-hidden />
              <span className="font-mono">{pattern || path}</span>
              {pattern && path && <span className="text-muted-foreground">{`${t("tools.call.in")} ${path}`}</span>}
            </div>
            {list}
          </>
        ),
      };
    }
    case "WebSearch":
      return {
        title: "WebSearch",
        variant: "web",
        icon,
        summary: false,
        body: (
          <>
            <div className="text-px12">{str(input.query)}</div>
            {list}
          </>
        ),
      };
    case "WebFetch":
      return {
        title: "WebFetch",
        variant: "web",
        icon,
        body: (
          <>
            <div className="break-all font-mono text-px12">{str(input.url)}</div>
            {str(input.prompt) && <div className="text-px12 text-muted-foreground">{str(input.prompt)}</div>}
            {list}
          </>
        ),
      };
    case "Agent":
    case "Task":
      return agentFrame(call, props, search, t);
    case "Workflow":
      return workflowFrame(call, props, search, t);
    case "AskUserQuestion": {
      const questions = parseQuestions(input);
      if (!questions) break;
      return {
        title: call.name || "AskUserQuestion",
        variant: variantOf(toolCategory(call.name)),
        icon,
        expandKey: `unified-ask-${call.id}`,
        autoExpand: questionTexts(questions).some((text) => includesQuery(text, search.searchQuery)),
        right: (
          <>
            {status}
            <ToolIdBadge toolId={call.id} />
          </>
        ),
        body: (
          <>
            <AskUserQuestionBody questions={questions} search={search} />
            {list}
          </>
        ),
      };
    }
  }
  return genericFrame(call, props, search, t);
}

function WriteContent({ content }: { content: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <div className="mt-1">
      <button type="button" aria-expanded={open} className="text-px12 text-info hover:underline" onClick={() => setOpen(!open)}>
        {`${lineCount(content)} ${t("tools.lines")}`}
      </button>
      {open && <pre className="mt-1 max-h-64 overflow-auto whitespace-pre-wrap break-words font-mono text-px12">{truncateForDisplay(content)}</pre>}
    </div>
  );
}

function genericFrame(call: ToolCall, props: UnifiedToolExecutionProps, search: SearchState, t: T): Frame {
  const json = truncateForDisplay(prettyJsonLenient(call.input));
  const keys = Object.keys(call.input).join(", ");
  return {
    title: call.name || t("tools.unknown"),
    variant: variantOf(toolCategory(call.name)),
    icon: <ToolIcon toolName={call.name} />,
    autoExpand: includesQuery(json, search.searchQuery),
    right: (
      <>
        <ResultStatusBadge results={props.toolResults} />
        <ToolIdBadge toolId={call.id} {...search} />
      </>
    ),
    body: (
      <>
        <InputDisclosure label={`${t("tools.call.input")} (${keys})`} json={json} search={search} />
        <ToolResultList results={props.toolResults} {...search} />
      </>
    ),
  };
}

function InputDisclosure({ label, json, search }: { label: string; json: string; search: SearchState }) {
  const [open, setOpen] = useState(true);
  return (
    <div>
      <button type="button" aria-expanded={open} className="text-px12 font-medium hover:underline" onClick={() => setOpen(!open)}>
        {label}
      </button>
      {open && (
        <pre className="mt-1 max-h-64 overflow-auto whitespace-pre-wrap break-words rounded bg-muted p-1.5 font-mono text-px12">
          <HighlightedText text={json} {...search} />
        </pre>
      )}
    </div>
  );
}

/** A box whose header button opens it; the state is kept only while it is shown. */
function Box({ label, header, children, maxHeight }: { label: string; header: (open: boolean) => ReactNode; children: ReactNode; maxHeight: string }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="mt-1 rounded border border-border">
      <button type="button" aria-label={label} aria-expanded={open} className="flex w-full items-center gap-1 px-2 py-1 text-left text-px12" onClick={() => setOpen(!open)}>
        {header(open)}
      </button>
      {open && (
        <div className="overflow-auto border-t border-border p-2" style={{ maxHeight }}>
          {children}
        </div>
      )}
    </div>
  );
}

function ResultBox({ results, search }: { results: readonly ContentBlock[]; search: SearchState }) {
  const { t } = useTranslation();
  const text = firstResultText(results);
  if (text === null) return <ToolResultList results={results} {...search} />;
  const f = agentResultFigures(results);
  return (
    <Box
      label={t("tools.agent.toggleResult")}
      maxHeight="32rem"
      header={() => (
        <>
          <CheckCircle2 className="size-3.5 text-success" aria-hidden />
          <span className="font-medium">{t("tools.agent.result")}</span>
          {f.durationMs !== undefined && <span className="text-muted-foreground">{formatAgentDuration(f.durationMs)}</span>}
          {f.tokens !== undefined && <span className="text-muted-foreground">{t("tools.agent.tokens", { value: formatAgentCount(f.tokens) })}</span>}
          {f.toolUses !== undefined && <span className="text-muted-foreground">{t("tools.agent.toolUses", { count: f.toolUses })}</span>}
        </>
      )}
    >
      <MarkdownBlock text={text} />
    </Box>
  );
}

function agentFrame(call: ToolCall, props: UnifiedToolExecutionProps, search: SearchState, t: T): Frame {
  const { input } = call;
  const type = str(input.subagent_type);
  const style = AGENT_CHIP[agentTypeStyle(type)];
  const TypeIcon = style.icon;
  const prompt = str(input.prompt);
  return {
    title: t("tools.agent.title"),
    variant: "task",
    icon: <Bot className="size-4" aria-hidden />,
    right: (
      <>
        {type && <span className={cn("rounded px-1.5 text-px12 font-medium uppercase", style.chip)}>{type}</span>}
        {input.run_in_background === true && <Chip>{t("tools.background")}</Chip>}
        <ResultStatusBadge results={props.toolResults} />
        <ToolIdBadge toolId={call.id} />
      </>
    ),
    body: (
      <>
        {str(input.description) && (
          <div className="flex items-center gap-1.5 rounded bg-info/10 p-1.5 text-px12">
            <TypeIcon className="size-3.5" aria-hidden />
            {str(input.description)}
          </div>
        )}
        {(str(input.model) || str(input.isolation)) && (
          <div className="mt-1 flex gap-2 text-px12">
            {str(input.model) && <span className="font-mono">{str(input.model)}</span>}
            {str(input.isolation) && <span>{`${t("tools.agent.isolation")}: ${str(input.isolation)}`}</span>}
          </div>
        )}
        {prompt && (
          <Box
            label={t("tools.agent.togglePrompt")}
            maxHeight="24rem"
            header={(open) => (
              <>
                <span className="font-medium">{t("tools.agent.prompt")}</span>
                {!open && <span className="truncate text-muted-foreground">{` — ${cutLine(prompt, 80)}`}</span>}
              </>
            )}
          >
            <MarkdownBlock text={prompt} />
          </Box>
        )}
        <ResultBox results={props.toolResults} search={search} />
        {props.onViewSubagent && (
          <button type="button" className="mt-1 text-px12 text-info hover:underline" onClick={() => props.onViewSubagent!(call.id)}>
            {t("tools.agent.viewConversation")}
          </button>
        )}
      </>
    ),
  };
}

function workflowFrame(call: ToolCall, props: UnifiedToolExecutionProps, search: SearchState, t: T): Frame {
  const { input } = call;
  const scriptName = workflowScriptName(input.script);
  const runId = workflowRunId(firstResultText(props.toolResults));
  const agents = runId ? (props.subagentSessions ?? []).filter((s) => s.workflow_run_id === runId) : [];
  return {
    title: t("tools.workflow.title"),
    variant: "task",
    icon: <Workflow className="size-4" aria-hidden />,
    right: (
      <>
        {scriptName && <Chip>{scriptName}</Chip>}
        <ResultStatusBadge results={props.toolResults} />
        {runId && <span className="hidden font-mono text-px12 text-muted-foreground lg:inline">{runId}</span>}
      </>
    ),
    body: (
      <>
        {str(input.description) && <div className="rounded bg-info/10 p-1.5 text-px12">{str(input.description)}</div>}
        {str(input.script) && (
          <Box label={t("tools.workflow.toggleScript")} maxHeight="24rem" header={() => <span className="font-medium">{t("tools.workflow.script")}</span>}>
            <pre className="whitespace-pre-wrap font-mono text-px12">{str(input.script)}</pre>
          </Box>
        )}
        <ResultBox results={props.toolResults} search={search} />
        {agents.length > 0 && (
          <div className="mt-1 text-px12">
            <div className="font-medium">{`${t("tools.workflow.agents")} (${agents.length})`}</div>
            {agents.map((row) => (
              <button
                key={row.file_path}
                type="button"
                aria-label={t("tools.agent.viewConversation")}
                className="flex w-full items-center gap-1.5 rounded px-1 py-0.5 text-left hover:bg-muted"
                onClick={() => props.onOpenSubagentSession?.(row)}
              >
                <FileText className="size-3" aria-hidden />
                <span className="truncate">{row.summary || row.agent_id || ""}</span>
                <span className="ml-auto text-muted-foreground">{t("tools.workflow.messages", { count: row.message_count ?? 0 })}</span>
              </button>
            ))}
          </div>
        )}
      </>
    ),
  };
}

