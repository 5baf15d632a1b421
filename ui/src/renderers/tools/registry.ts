// Every tool with a renderer of its own, in one table: its label, its icon, how a call of it
// is drawn alone and how it is drawn with its results. A tool that is not here, or whose view
// answers null, is drawn by the generic cards. Other assistants' names for the same tools
// are mapped onto these first (the alias table of `normalizeToolName`).
import type { ReactNode } from "react";
import { Bot, Workflow, type LucideIcon } from "lucide-react";
import type { RendererVariant } from "../cards";
import { agentResult, workflowResult } from "./agentViews";
import {
  applyPatchCall,
  bashCall,
  globCall,
  grepCall,
  multiEditCall,
  notebookEditCall,
  readCall,
  taskCall,
  taskCreateCall,
  taskOutputCall,
  taskUpdateCall,
  todoWriteCall,
  updatePlanCall,
  webFetchCall,
  webSearchCall,
} from "./callViews";
import type { ToolCall } from "./callLogic";
import {
  askUserQuestionResult,
  bashResult,
  editResult,
  globResult,
  grepResult,
  readResult,
  webFetchResult,
  webSearchResult,
  writeResult,
} from "./resultViews";
import type { UnifiedToolExecutionProps } from "./UnifiedToolExecution";
import type { SearchState } from "./widgets";

export type T = (key: string, options?: Record<string, unknown>) => string;

/** A call drawn alone: the card's title, colours, header right and body. */
export interface CallLayout {
  title: string;
  variant: RendererVariant;
  right?: ReactNode;
  body: ReactNode;
}

/** What a view of a call with its results is given besides the call. */
export interface ResultContext {
  props: UnifiedToolExecutionProps;
  search: SearchState;
  t: T;
  /** The status chip of the results. */
  status: ReactNode;
  /** The results, each through the result display. */
  list: ReactNode;
}

/** A call drawn with its results: a card (label and icon from the registry), or something in its place. */
export type ResultFrame =
  | {
      variant: RendererVariant;
      right?: ReactNode;
      /** False: no input summary beside the label while closed. */
      summary?: boolean;
      expandKey?: string;
      autoExpand?: boolean;
      body: ReactNode;
    }
  | { alone: ReactNode };

export interface ToolRenderer {
  /** Translation key of the label of the call's card; the tool's name when absent. */
  label?: string;
  /** The card's icon; chosen from the words of the name when absent. */
  icon?: LucideIcon;
  /** The call drawn alone. */
  call?: (call: ToolCall, t: T) => CallLayout;
  /** The call drawn with its results. */
  result?: (call: ToolCall, ctx: ResultContext) => ResultFrame | null;
}

const TOOLS: Readonly<Record<string, ToolRenderer>> = {
  Bash: { label: "tools.call.terminal", call: bashCall, result: bashResult },
  Read: { label: "tools.call.read", call: readCall, result: readResult },
  Write: { label: "tools.call.write", result: writeResult },
  Edit: { result: editResult },
  MultiEdit: { call: multiEditCall, result: editResult },
  Grep: { call: grepCall, result: grepResult },
  Glob: { call: globCall, result: globResult },
  WebSearch: { call: webSearchCall, result: webSearchResult },
  WebFetch: { call: webFetchCall, result: webFetchResult },
  Agent: { label: "tools.agent.title", icon: Bot, result: agentResult },
  Task: { label: "tools.agent.title", icon: Bot, call: taskCall, result: agentResult },
  Workflow: { label: "tools.workflow.title", icon: Workflow, result: workflowResult },
  AskUserQuestion: { result: askUserQuestionResult },
  TodoWrite: { call: todoWriteCall },
  NotebookEdit: { call: notebookEditCall },
  TaskCreate: { call: taskCreateCall },
  TaskUpdate: { call: taskUpdateCall },
  TaskOutput: { call: taskOutputCall },
  apply_patch: { call: applyPatchCall },
  update_plan: { call: updatePlanCall },
};

/** The renderer of a tool by its name (after the alias table); none for a tool without one. */
export function toolRenderer(name: string): ToolRenderer | undefined {
  return Object.hasOwn(TOOLS, name) ? TOOLS[name] : undefined;
}
