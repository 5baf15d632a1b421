// The agent and workflow calls drawn with their results: the sub-agent's task, its prompt,
// its result and the conversations it left.
import { useState, type ReactNode } from "react";
import { Bot, CheckCircle2, FileText, Search } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import type { ContentBlock } from "../content/model";
import { ToolIdBadge } from "../cards";
import { MarkdownBlock } from "../markdown/MarkdownBlock";
import {
  agentResultFigures,
  agentTypeStyle,
  cutLine,
  firstResultText,
  formatAgentCount,
  str,
  workflowRunId,
  workflowScriptName,
  type AgentType,
  type ToolCall,
} from "./callLogic";
import type { ResultContext, ResultFrame } from "./registry";
import { Chip } from "./widgets";
import { Elapsed } from "../../lib/ui/elapsed";

const AGENT_CHIP: Record<AgentType, { chip: string; icon: typeof Bot }> = {
  Explore: { chip: "bg-cyan-500/20 text-cyan-600 dark:text-cyan-400", icon: Search },
  Plan: { chip: "bg-violet-500/20 text-violet-600 dark:text-violet-400", icon: Bot },
  "code-reviewer": { chip: "bg-emerald-500/20 text-emerald-600 dark:text-emerald-400", icon: Bot },
  "general-purpose": { chip: "bg-slate-500/20 text-slate-600 dark:text-slate-300", icon: Bot },
  "statusline-setup": { chip: "bg-amber-500/20 text-amber-600 dark:text-amber-400", icon: Bot },
};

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

/** The result's text as Markdown in a box; results without one are drawn as the list the card was given. */
function ResultBox({ results, list }: { results: readonly ContentBlock[]; list: ReactNode }) {
  const { t } = useTranslation();
  const text = firstResultText(results);
  if (text === null) return <>{list}</>;
  const f = agentResultFigures(results);
  return (
    <Box
      label={t("tools.agent.toggleResult")}
      maxHeight="32rem"
      header={() => (
        <>
          <CheckCircle2 className="size-3.5 text-success" aria-hidden />
          <span className="font-medium">{t("tools.agent.result")}</span>
          {f.durationMs !== undefined && <span className="text-muted-foreground"><Elapsed ms={f.durationMs} digits={0} minuteDigits={0} /></span>}
          {f.tokens !== undefined && <span className="text-muted-foreground">{t("tools.agent.tokens", { value: formatAgentCount(f.tokens) })}</span>}
          {f.toolUses !== undefined && <span className="text-muted-foreground">{t("tools.agent.toolUses", { count: f.toolUses })}</span>}
        </>
      )}
    >
      <MarkdownBlock text={text} />
    </Box>
  );
}

export function agentResult(call: ToolCall, ctx: ResultContext): ResultFrame {
  const { input } = call;
  const { props, t, status, list } = ctx;
  const type = str(input.subagent_type);
  const style = AGENT_CHIP[agentTypeStyle(type)];
  const TypeIcon = style.icon;
  const prompt = str(input.prompt);
  return {
    variant: "task",
    right: (
      <>
        {type && <span className={cn("rounded px-1.5 text-px12 font-medium uppercase", style.chip)}>{type}</span>}
        {input.run_in_background === true && <Chip>{t("tools.background")}</Chip>}
        {status}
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
        <ResultBox results={props.toolResults} list={list} />
        {props.onViewSubagent && (
          <button type="button" className="mt-1 text-px12 text-info hover:underline" onClick={() => props.onViewSubagent!(call.id)}>
            {t("tools.agent.viewConversation")}
          </button>
        )}
      </>
    ),
  };
}

export function workflowResult(call: ToolCall, ctx: ResultContext): ResultFrame {
  const { input } = call;
  const { props, t, status, list } = ctx;
  const scriptName = workflowScriptName(input.script);
  const runId = workflowRunId(firstResultText(props.toolResults));
  const agents = runId ? (props.subagentSessions ?? []).filter((s) => s.workflow_run_id === runId) : [];
  return {
    variant: "task",
    right: (
      <>
        {scriptName && <Chip>{scriptName}</Chip>}
        {status}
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
        <ResultBox results={props.toolResults} list={list} />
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

