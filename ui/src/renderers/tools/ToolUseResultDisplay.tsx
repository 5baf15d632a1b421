// The structured result of a tool call, drawn by the renderer its shape asks for (a look-up
// by shape), and the result list of a tool-execution card.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { isObject } from "../content/model";
import { DefaultExpandedProvider } from "../cards";
import type { JsonObject } from "./callLogic";
import { failedResultText, structuredKind, type StructuredKind } from "./resultShape";
import { ToolResultDisplay } from "./ToolResultDisplay";
import { CommandResult, ContentArrayResponse, TextOutput, ToolErrorResult } from "./ResultRenderers";
import {
  ChatHistory,
  CodebaseContextCard,
  FileListCard,
  GitWorkflowCard,
  McpCallCard,
  TaskResultCard,
  TerminalStreamCard,
  TodoUpdateCard,
  WebSearchCard,
} from "./StructuredResults";
import { FileContentView, FileEditView, StructuredPatchView } from "./fileViews";
import type { SearchState } from "./widgets";

export interface ToolUseResultDisplayProps extends SearchState {
  toolResult: unknown;
}

type Shape = StructuredKind["kind"];
/** What a shape's renderer is given: the value as an object (empty when it is none), as it came, the search. */
interface ShapeContext {
  o: JsonObject;
  raw: unknown;
  search: SearchState;
  t: (key: string) => string;
}
type ShapeView<K extends Shape> = (shape: Extract<StructuredKind, { kind: K }>, ctx: ShapeContext) => ReactNode;

// The renderer of each shape a structured result can have (the order of the tests is `structuredKind`'s).
const SHAPE_VIEWS: { [K in Shape]: ShapeView<K> } = {
  contentArray: (shape, { search }) => <ContentArrayResponse value={shape.value} search={search} />,
  toolError: (shape, { search }) => <ToolErrorResult text={shape.text} search={search} />,
  chatHistory: (shape, { search }) => <ChatHistory text={shape.text} search={search} />,
  textOutput: (shape, { search }) => <TextOutput text={shape.text} search={search} />,
  // Agent launches and outcomes are drawn by the agent cards.
  agent: () => null,
  mcpCall: (_, { o, search }) => <McpCallCard value={o} search={search} />,
  codebaseContext: (_, { o }) => <CodebaseContextCard value={o} />,
  terminalStream: (_, { o, search }) => <TerminalStreamCard value={o} search={search} />,
  gitWorkflow: (_, { o, search }) => <GitWorkflowCard value={o} search={search} />,
  webSearch: (_, { o, search }) => <WebSearchCard value={o} search={search} />,
  todoUpdate: (_, { o, search }) => <TodoUpdateCard value={o} search={search} />,
  taskResult: (_, { o }) => <TaskResultCard value={o} />,
  fileList: (_, { o, search }) => <FileListCard value={o} search={search} />,
  fileContent: (shape, { search, t }) => <FileContentView file={shape.file} searchQuery={search.searchQuery} title={t("tools.result.fileContent")} />,
  fileEdit: (_, { o, search }) => <FileEditView value={o} searchQuery={search.searchQuery} />,
  structuredPatch: (_, { o }) => <StructuredPatchView value={o} />,
  commandResult: (_, { raw }) => <CommandResult value={raw} />,
};

export function ToolUseResultDisplay({ toolResult, searchQuery, isCurrentMatch, currentMatchIndex }: ToolUseResultDisplayProps) {
  const { t } = useTranslation();
  const shape = structuredKind(toolResult);
  const view = SHAPE_VIEWS[shape.kind] as ShapeView<typeof shape.kind>;
  return view(shape, { o: isObject(toolResult) ? toolResult : {}, raw: toolResult, search: { searchQuery, isCurrentMatch, currentMatchIndex }, t });
}

export interface ToolResultListProps extends SearchState {
  results: readonly unknown[];
}

export function ToolResultList({ results, ...search }: ToolResultListProps) {
  const { t } = useTranslation();
  if (results.length === 0) return <div className="text-px12 italic text-muted-foreground">{t("tools.status.pending")}</div>;
  return (
    <DefaultExpandedProvider>
      <div className="space-y-1">
        {results.map((r, i) => (
          <ListedResult key={i} result={r} search={search} />
        ))}
      </div>
    </DefaultExpandedProvider>
  );
}

// A result its tool marked as failed keeps the error colours, whatever its content looks like.
function ListedResult({ result, search }: { result: unknown; search: SearchState }) {
  if (isObject(result) && result.is_error === true) {
    const text = failedResultText(result);
    return text !== null ? <ToolErrorResult text={text} search={search} /> : <ToolResultDisplay toolResult={result} index={0} {...search} />;
  }
  return <ToolUseResultDisplay toolResult={isObject(result) && "content" in result ? result.content : result} {...search} />;
}
