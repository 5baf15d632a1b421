// A tool call drawn together with its results: one collapsible card per call, with the label,
// icon and layout the registry holds for the tool's name after the alias table.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { toolCategory, type ContentBlock } from "../content/model";
import { CollapsibleCard, CollapsibleCardBody, CollapsibleCardHeader, ToolIcon, ToolIdBadge, VARIANTS, prettyJsonLenient, variantOf } from "../cards";
import { HighlightedText } from "../text/HighlightedText";
import { includesQuery } from "../text/textUtils";
import { isErrorResult, normalizeToolName, readToolCall, resultStatus, toolInputSummary, truncateForDisplay, type ToolCall } from "./callLogic";
import { toolRenderer, type ResultFrame, type T } from "./registry";
import { ToolResultList } from "./ToolUseResultDisplay";
import { StatusChip, type SearchState } from "./widgets";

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

export function UnifiedToolExecution(props: UnifiedToolExecutionProps) {
  const { toolUse, toolResults, searchQuery, isCurrentMatch, currentMatchIndex } = props;
  const { t } = useTranslation();
  const call = readToolCall(toolUse);
  const name = normalizeToolName(call.name);
  const search: SearchState = { searchQuery, isCurrentMatch, currentMatchIndex };
  const failed = toolResults.some(isErrorResult);

  const status = <ResultStatusBadge results={toolResults} />;
  const entry = toolRenderer(name);
  const context = { props, search, t, status, list: <ToolResultList results={toolResults} {...search} /> };
  const own = entry?.result?.(call, context) ?? null;
  const frame = own ?? genericFrame(call, props, search, t);
  if ("alone" in frame) return <>{frame.alone}</>;
  // The generic card names the call as it was written; a tool's own card by its label.
  const title = own === null ? call.name || t("tools.unknown") : entry?.label ? t(entry.label) : name;
  const Icon = own === null ? undefined : entry?.icon;
  const icon = Icon ? <Icon className="size-4" aria-hidden /> : <ToolIcon toolName={own === null ? call.name : name} />;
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
        title={title}
        icon={<span className={cn("inline-flex", VARIANTS[frame.variant].icon)}>{icon}</span>}
        titleClassName={VARIANTS[frame.variant].title}
        summary={summary}
        rightContent={frame.right ?? status}
      />
      <CollapsibleCardBody>{frame.body}</CollapsibleCardBody>
    </CollapsibleCard>
  );
}

/** Any other tool: its input as JSON, then its results. */
function genericFrame(call: ToolCall, props: UnifiedToolExecutionProps, search: SearchState, t: T): ResultFrame {
  const json = truncateForDisplay(prettyJsonLenient(call.input));
  const keys = Object.keys(call.input).join(", ");
  return {
    variant: variantOf(toolCategory(call.name)),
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
