// Entry components of the tool renderers, one per kind of content block.
export { UnifiedToolExecution, ResultStatusBadge } from "./UnifiedToolExecution";
export type { SubagentSessionRow, UnifiedToolExecutionProps } from "./UnifiedToolExecution";
export { ToolUseDisplay, LegacyToolUseDisplay, McpToolUseRenderer, ServerToolUseRenderer } from "./ToolUseDisplay";
export { ToolResultDisplay } from "./ToolResultDisplay";
export { ToolUseResultDisplay, ToolResultList } from "./ToolUseResultDisplay";
export { CommandOutputDisplay } from "./ResultRenderers";
export { ServerBlockRenderer, isServerBlockType, OpenCodeStepRenderer, AdvisorToolResultRenderer } from "./ServerResults";
export { isErrorResult, normalizeToolName, toolInputSummary, truncateForDisplay } from "./callLogic";
