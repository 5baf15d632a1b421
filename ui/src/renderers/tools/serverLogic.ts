// Results of tools the model vendor ran on its side, documents and provider step records:
// the error texts, previews and figures their cards show.
import { isObject } from "../content/model";
import { cutText, withoutOpenFence } from "../text/textUtils";
import { num, str, type JsonObject } from "./callLogic";

export type ServerResultKind = "webSearch" | "webFetch" | "codeExecution" | "bashExecution" | "textEditor" | "toolSearch" | "advisor" | "mcp";

const COMMON_CODES = ["invalid_tool_input", "unavailable", "too_many_requests", "execution_time_exceeded"];
const KIND_CODES: Partial<Record<ServerResultKind, string[]>> = {
  webFetch: ["invalid_input", "url_too_long", "url_not_allowed", "url_not_accessible", "unsupported_content_type", "max_uses_exceeded"],
  textEditor: ["file_not_found", "permission_denied"],
  toolSearch: ["no_results"],
};

/** The translation key of an error code's sentence for that kind, or null to show the code itself. */
export function errorCodeKey(kind: ServerResultKind, code: string): string | null {
  if (COMMON_CODES.includes(code) || (KIND_CODES[kind] ?? []).includes(code)) return `tools.serverError.${code}`;
  return null;
}

/** The error object of a result content, or null when the content is a success. */
export function serverError(kind: ServerResultKind, content: unknown, isError = false): JsonObject | null {
  if (kind === "mcp") return isError ? { content } : null;
  if (!isObject(content)) return null;
  switch (kind) {
    case "webSearch":
      return content.type === "error" || "error_code" in content ? content : null;
    case "webFetch":
      return content.type === "web_fetch_tool_error" || "error_code" in content ? content : null;
    case "textEditor":
      return content.type === "text_editor_code_execution_tool_result_error" || "error_code" in content ? content : null;
    case "toolSearch":
      return content.type === "tool_search_tool_result_error" || "error_code" in content ? content : null;
    case "advisor":
      return content.type === "advisor_tool_result_error" || "error_code" in content ? content : null;
    default:
      return "error_code" in content ? content : null;
  }
}

const PREVIEW_LIMIT = 500;

/** Cuts an over-long text at whole lines and drops an unclosed trailing code fence. */
export function previewText(text: string, limit = PREVIEW_LIMIT): string {
  if (text.length <= limit) return text;
  const lines = text.split("\n");
  const kept: string[] = [];
  let total = 0;
  for (let i = 0; i < lines.length; i++) {
    const size = lines[i]!.length + (i < lines.length - 1 ? 1 : 0);
    if (kept.length > 0 && total + size > limit) break;
    kept.push(lines[i]!);
    total += size;
  }
  return `${withoutOpenFence(kept).join("\n")}\n...`;
}

export type FetchPreview = { kind: "text"; text: string } | { kind: "pdf" } | null;

export function webFetchPreview(source: unknown): FetchPreview {
  if (!isObject(source)) return null;
  if (source.type === "text" && typeof source.data === "string") return { kind: "text", text: previewText(source.data) };
  if (source.type === "base64" && source.media_type === "application/pdf") return { kind: "pdf" };
  return null;
}

export type EditorOperation = "view" | "create" | "delete" | "edit";

export function editorOperation(op: unknown): EditorOperation {
  return op === "view" || op === "create" || op === "delete" ? op : "edit";
}

export function cutPreview(text: string, max = PREVIEW_LIMIT): string {
  return cutText(text, max);
}

export type DocumentKind = "pdf" | "text" | "url" | "other";

export function documentKind(source: unknown): { kind: DocumentKind; preview?: string; url?: string } {
  if (!isObject(source)) return { kind: "other" };
  if (source.type === "base64" && source.media_type === "application/pdf") return { kind: "pdf" };
  if (source.type === "text" && source.media_type === "text/plain" && typeof source.data === "string") {
    return { kind: "text", preview: cutPreview(source.data) };
  }
  if (source.type === "url" && typeof source.url === "string") return { kind: "url", url: source.url };
  return { kind: "other" };
}

export type McpContent =
  | { kind: "text"; text: string }
  | { kind: "image"; url: string }
  | { kind: "resource"; uri: string }
  | { kind: "json"; value: JsonObject }
  | { kind: "none" };

export function mcpContent(content: unknown): McpContent {
  if (typeof content === "string") return { kind: "text", text: content };
  if (!isObject(content)) return { kind: "none" };
  if (content.type === "text" && typeof content.text === "string") return { kind: "text", text: content.text };
  if (content.type === "image" && typeof content.data === "string" && typeof content.mimeType === "string") {
    return { kind: "image", url: `data:${content.mimeType};base64,${content.data}` };
  }
  if (content.type === "resource" && typeof content.uri === "string") return { kind: "resource", uri: content.uri };
  return { kind: "json", value: content };
}

export interface StepTokens {
  input: number;
  output: number;
  reasoning: number;
  cache_read: number;
  cache_write: number;
}

export function readStepTokens(tokens: unknown): StepTokens {
  const t = isObject(tokens) ? tokens : {};
  const n = (k: string) => num(t[k]) ?? 0;
  return { input: n("input"), output: n("output"), reasoning: n("reasoning"), cache_read: n("cache_read"), cache_write: n("cache_write") };
}

export type StepChip = { label: "in" | "out" | "think" | "cache"; value: number };

/** The footer chips of a step; empty when no token was counted, which also hides the cost. */
export function stepChips(t: StepTokens): StepChip[] {
  const cache = t.cache_read + t.cache_write;
  const chips: StepChip[] = [
    { label: "in", value: t.input },
    { label: "out", value: t.output },
    { label: "think", value: t.reasoning },
    { label: "cache", value: cache },
  ];
  return chips.filter((c) => c.value > 0);
}

export function webSearchResults(content: unknown): { title: string; url: string; pageAge: string | null }[] {
  if (!Array.isArray(content)) return [];
  return content.filter(isObject).map((r) => ({ title: str(r.title), url: str(r.url), pageAge: typeof r.page_age === "string" ? r.page_age : null }));
}
