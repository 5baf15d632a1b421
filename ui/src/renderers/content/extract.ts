// Plain-text items of a message for the session exporters.
import { cutText } from "../text/textUtils";
import { isObject, type QuorelMessage } from "./model";

export type ExtractedKind = "text" | "thinking" | "tool" | "result" | "code" | "media" | "search";

export interface ExtractedContent {
  kind: ExtractedKind;
  text: string;
}

export function summarizeToolInput(input: unknown): string {
  if (!isObject(input)) return "";
  const parts: string[] = [];
  for (const [key, value] of Object.entries(input)) {
    if (value === null || value === undefined) continue;
    if (typeof value === "string") parts.push(`${key}: ${cutText(value, 120)}`);
    else if (typeof value === "number" || typeof value === "boolean") parts.push(`${key}: ${String(value)}`);
  }
  return parts.join(", ");
}

const withSummary = (name: string, input: unknown) => {
  const summary = summarizeToolInput(input);
  return summary ? `${name}(${summary})` : name;
};

const str = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

function extractBlock(b: Record<string, unknown>, type: string): ExtractedContent | null {
  const content = b.content;
  const inner = isObject(content) ? content : {};
  switch (type) {
    case "text":
      return typeof b.text === "string" ? { kind: "text", text: b.text } : null;
    case "thinking":
      return typeof b.thinking === "string" ? { kind: "thinking", text: b.thinking } : null;
    case "redacted_thinking":
      return { kind: "thinking", text: "[Redacted thinking]" };
    case "tool_use":
      return typeof b.name === "string" ? { kind: "tool", text: withSummary(b.name, b.input) } : null;
    case "tool_result": {
      if (!("content" in b)) return null;
      const body = typeof content === "string" ? cutText(content, 500) : "[Tool result]";
      return { kind: "result", text: (b.is_error === true ? "[Error] " : "") + body };
    }
    case "server_tool_use":
      return typeof b.name === "string" ? { kind: "tool", text: `[Server: ${withSummary(b.name, b.input)}]` } : null;
    case "web_search_tool_result": {
      if (!Array.isArray(content)) return { kind: "search", text: "[Web search results]" };
      const titles = content
        .slice(0, 5)
        .map((r) => (isObject(r) ? (str(r.title) ?? str(r.url) ?? "") : ""))
        .filter((t) => t !== "");
      return { kind: "search", text: titles.length ? `[Web search: ${titles.join(", ")}]` : "[Web search results]" };
    }
    case "web_fetch_tool_result": {
      const url = str(inner.url);
      return { kind: "search", text: url !== undefined ? `[Web fetch: ${url}]` : "[Web fetch result]" };
    }
    case "code_execution_tool_result":
    case "bash_code_execution_tool_result": {
      const parts: string[] = [];
      const stdout = str(inner.stdout);
      const stderr = str(inner.stderr);
      if (stdout) parts.push(cutText(stdout, 300));
      if (stderr) parts.push(`[stderr] ${cutText(stderr, 200)}`);
      return { kind: "code", text: parts.length ? parts.join("\n") : `[${type}]` };
    }
    case "text_editor_code_execution_tool_result": {
      const operation = str(inner.operation) ?? "unknown";
      const path = str(inner.path);
      return { kind: "code", text: path ? `[File ${operation}: ${path}]` : `[File ${operation}]` };
    }
    case "tool_search_tool_result":
      return { kind: "result", text: "[Tool search result]" };
    case "image":
      return { kind: "media", text: "[Image]" };
    case "document":
      return { kind: "media", text: str(b.title) ? `[Document: ${b.title as string}]` : "[Document]" };
    case "search_result":
      return { kind: "search", text: str(b.title) ? `[Search: ${b.title as string}]` : "[Search result]" };
    case "mcp_tool_use": {
      const server = str(b.server_name) ?? "";
      const tool = str(b.tool_name) ?? "";
      const name = server && tool ? `${server}.${tool}` : server || tool || "unknown";
      return { kind: "tool", text: `[MCP: ${withSummary(name, b.input)}]` };
    }
    case "mcp_tool_result": {
      let body = "[MCP result]";
      if (typeof content === "string") body = cutText(content, 500);
      else if (typeof inner.text === "string") body = cutText(inner.text, 500);
      return { kind: "result", text: (b.is_error === true ? "[Error] " : "") + body };
    }
    default:
      return { kind: "text", text: `[${type}]` };
  }
}

export function extractContent(content: unknown): ExtractedContent[] {
  if (typeof content === "string") return [{ kind: "text", text: content }];
  if (!Array.isArray(content)) return [];
  const items: ExtractedContent[] = [];
  for (const block of content) {
    if (!isObject(block) || typeof block.type !== "string") continue;
    const item = extractBlock(block, block.type);
    if (item) items.push(item);
  }
  return items;
}

export interface ContentTypeFilter {
  text: boolean;
  thinking: boolean;
  toolCalls: boolean;
}

export function filterExtracted(items: ExtractedContent[], contentTypes: ContentTypeFilter): ExtractedContent[] {
  return items.filter((item) => {
    if (item.kind === "text") return contentTypes.text;
    if (item.kind === "thinking") return contentTypes.thinking;
    if (item.kind === "tool" || item.kind === "result" || item.kind === "code") return contentTypes.toolCalls;
    return true;
  });
}

const NOT_EXPORTED = new Set(["system", "summary", "progress", "queue-operation", "file-history-snapshot"]);

export function isExportableMessage(m: QuorelMessage, options: { includeSidechain: boolean }): boolean {
  if (m.isSidechain && !options.includeSidechain) return false;
  return !NOT_EXPORTED.has(m.type ?? "");
}

export function joinExtracted(items: ExtractedContent[]): string {
  return items.map((i) => i.text).join("\n\n");
}
