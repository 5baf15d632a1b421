// The structured result of a tool call, drawn by the renderer its shape asks for, and the
// result list of a tool-execution card.
import { useTranslation } from "react-i18next";
import { isObject } from "../content/model";
import { DefaultExpandedProvider } from "../cards";
import { failedResultText, structuredKind } from "./resultShape";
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

export function ToolUseResultDisplay({ toolResult, searchQuery, isCurrentMatch, currentMatchIndex }: ToolUseResultDisplayProps) {
  const { t } = useTranslation();
  const search = { searchQuery, isCurrentMatch, currentMatchIndex };
  const shape = structuredKind(toolResult);
  const o = isObject(toolResult) ? toolResult : {};
  switch (shape.kind) {
    case "contentArray":
      return <ContentArrayResponse value={shape.value} search={search} />;
    case "toolError":
      return <ToolErrorResult text={shape.text} search={search} />;
    case "chatHistory":
      return <ChatHistory text={shape.text} search={search} />;
    case "textOutput":
      return <TextOutput text={shape.text} search={search} />;
    case "agent":
      return null;
    case "mcpCall":
      return <McpCallCard value={o} search={search} />;
    case "codebaseContext":
      return <CodebaseContextCard value={o} />;
    case "terminalStream":
      return <TerminalStreamCard value={o} search={search} />;
    case "gitWorkflow":
      return <GitWorkflowCard value={o} search={search} />;
    case "webSearch":
      return <WebSearchCard value={o} search={search} />;
    case "todoUpdate":
      return <TodoUpdateCard value={o} search={search} />;
    case "taskResult":
      return <TaskResultCard value={o} />;
    case "fileList":
      return <FileListCard value={o} search={search} />;
    case "fileContent":
      return <FileContentView file={shape.file} searchQuery={searchQuery} title={t("tools.result.fileContent")} />;
    case "fileEdit":
      return <FileEditView value={o} searchQuery={searchQuery} />;
    case "structuredPatch":
      return <StructuredPatchView value={o} />;
    case "commandResult":
      return <CommandResult value={toolResult} />;
  }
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
