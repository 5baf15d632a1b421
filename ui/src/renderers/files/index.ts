export { DiffViewer, highlightLine } from "./DiffViewer";
export type { DiffViewerProps } from "./DiffViewer";
export { AdvancedTextDiff } from "./AdvancedTextDiff";
export type { AdvancedTextDiffProps } from "./AdvancedTextDiff";
export { FileContent, COLLAPSED_LINES } from "./FileContent";
export type { FileContentProps, FileData } from "./FileContent";
export { FileEditResult, StructuredPatch } from "./FileEditResult";
export type { EditData, PatchData } from "./FileEditResult";
export * from "./fileUtils";
