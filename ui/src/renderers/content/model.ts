// How the front end reads a message record: block kinds, predicates shared by the viewer,
// navigator and board, grouping of tool calls with their results, and classification.

export {
  isBlock,
  isObject,
  messageRole,
  messageText,
  toolCategory,
  toolUseOf,
  type ContentBlock,
  type JsonValue,
  type QuorelMessage,
  type ToolCategory,
  type ToolUseBlock,
} from "../../lib/messageParts";
import { isBlock, isObject, messageRole, messageText, toolUseOf, type ContentBlock, type QuorelMessage } from "../../lib/messageParts";

const isBlank = (s: string) => s.trim() === "";

export function hasToolActivity(m: QuorelMessage): boolean {
  return toolUseOf(m) !== null || (m.toolUseResult !== undefined && m.toolUseResult !== null);
}

const IMAGE_EXTENSION = /\.(jpe?g|png|gif|svg|webp|bmp|ico)$/i;

export function isImageSource(text: string): boolean {
  if (isDataImageUrl(text)) return true;
  const q = text.indexOf("?");
  return IMAGE_EXTENSION.test(q >= 0 ? text.slice(0, q) : text);
}

export function isDataImageUrl(text: string): boolean {
  return text.startsWith("data:image/");
}

// ---- grouping -----------------------------------------------------------------------

export type ContentEntry =
  | { kind: "tool"; key: string; toolUse: ContentBlock; results: ContentBlock[] }
  | { kind: "item"; key: string; block: unknown; index: number };

export function groupContentBlocks(content: unknown[]): ContentEntry[] {
  const entries: ContentEntry[] = [];
  const open = new Map<string, { results: ContentBlock[] }>();
  content.forEach((block, index) => {
    if (isObject(block) && block.type === "tool_use" && typeof block.id === "string") {
      const entry = { kind: "tool" as const, key: `tool-${index}`, toolUse: block as ContentBlock, results: [] };
      entries.push(entry);
      open.set(block.id, entry);
      return;
    }
    if (isObject(block) && typeof block.tool_use_id === "string") {
      const execution = open.get(block.tool_use_id);
      if (execution) {
        execution.results.push(block as ContentBlock);
        return;
      }
    }
    entries.push({ kind: "item", key: `item-${index}`, block, index });
  });
  return entries;
}

// ---- tag helpers --------------------------------------------------------------------

const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
export const elementRe = (tag: string, flags = "") => new RegExp(`<${escapeRe(tag)}>([\\s\\S]*?)</${escapeRe(tag)}>`, flags);
const hasElement = (text: string, tag: string) => elementRe(tag).test(text);
const removeElements = (text: string, tags: string[]) =>
  tags.reduce((t, tag) => t.replace(elementRe(tag, "g"), ""), text);

// Any element whose tag name contains one of the fragments, e.g. bash-stdout, tool_output.
function removeElementsNamedLike(text: string, fragments: string[]): string {
  const re = new RegExp(`<([\\w-]*(?:${fragments.join("|")})[\\w-]*)>[\\s\\S]*?</\\1>`, "g");
  return text.replace(re, "");
}

export function hasCommandTags(m: QuorelMessage): boolean {
  const text = messageText(m);
  if (text === null) return false;
  return ["command-name", "local-command-caveat", "command-message"].some((tag) => hasElement(text, tag));
}

// ---- emptiness ----------------------------------------------------------------------

function hasVisibleBlock(content: unknown[]): boolean {
  return content.some((b) => {
    if (typeof b !== "object" || b === null) return Boolean(b);
    if (!isBlock(b)) return true;
    if (b.type === "text") return typeof b.text === "string" && !isBlank(b.text);
    if (b.type === "thinking") return typeof b.thinking === "string" && !isBlank(b.thinking);
    return true;
  });
}

export function isEmptyMessage(m: QuorelMessage): boolean {
  if (m.type === "file-history-snapshot") return false;
  if (m.type === "system") return !m.subtype && messageText(m) === null;
  const role = messageRole(m);
  if (m.type === "assistant" && m.toolUse) return false;
  if ((role === "user" || role === "assistant") && m.toolUseResult !== undefined && m.toolUseResult !== null) return false;
  if (m.type === "progress" && m.data !== undefined && m.data !== null) return false;
  if (Array.isArray(m.content) && m.content.length > 0 && hasVisibleBlock(m.content)) return false;
  const text = messageText(m);
  if (text === null) return true;
  if (hasElement(text, "command-name")) return false;
  const stdout = elementRe("local-command-stdout").exec(text);
  if (stdout && !isBlank(stdout[1]!)) return false;
  let rest = removeElements(text, ["local-command-caveat"]);
  rest = removeElementsNamedLike(rest, ["stdout", "output"]);
  rest = removeElementsNamedLike(rest, ["stderr", "error"]);
  return isBlank(rest);
}

// ---- task notifications -------------------------------------------------------------

export interface TaskNotification {
  taskId?: string;
  status?: string;
  summary?: string;
  result?: string;
}

function innerText(text: string, tag: string): string | undefined {
  const m = elementRe(tag).exec(text);
  return m ? m[1]!.trim() : undefined;
}

export function isTaskNotification(text: string): boolean {
  return hasElement(text, "task-notification");
}

export function parseTaskNotifications(text: string): TaskNotification[] {
  return [...text.matchAll(elementRe("task-notification", "g"))].map((m) => {
    const body = m[1]!;
    const n: TaskNotification = {};
    const taskId = innerText(body, "task-id");
    const status = innerText(body, "status");
    const summary = innerText(body, "summary");
    const result = innerText(body, "result");
    if (taskId !== undefined) n.taskId = taskId;
    if (status !== undefined) n.status = status;
    if (summary !== undefined) n.summary = summary;
    if (result !== undefined) n.result = result;
    return n;
  });
}

const FAILED_STATUSES = new Set(["failed", "error", "killed", "stopped"]);
export function isFailedTaskStatus(status: string | undefined | null): boolean {
  return status != null && FAILED_STATUSES.has(status);
}

// ---- classification -----------------------------------------------------------------

export type MessageKind = "prompt" | "agent-update" | "command" | "context" | "reply" | "tool" | "summary" | "system";

export interface MessageClassification {
  kind: MessageKind;
  text: string | null;
  notification?: Omit<TaskNotification, "result">;
}

function messageTexts(m: QuorelMessage): string[] {
  if (typeof m.content === "string") return [m.content];
  if (Array.isArray(m.content)) {
    return m.content.filter((b) => isBlock(b) && b.type === "text" && typeof b.text === "string").map((b) => (b as { text: string }).text);
  }
  return [];
}

const CONTEXT_ELEMENTS = ["local-command-caveat", "system-reminder", "environment_context", "user_instructions"];

function textKind(raw: string): "prompt" | "agent-update" | "command" | "context" {
  const text = raw.trim();
  if (isTaskNotification(text)) return "agent-update";
  if (
    (text.startsWith("<") && text.includes("<command-name>")) ||
    text.startsWith("<local-command-stdout>") ||
    text.startsWith("<local-command-stderr>")
  ) {
    return "command";
  }
  if (
    text.startsWith("[Request interrupted by user") ||
    text.startsWith("This session is being continued from a previous conversation") ||
    (text.startsWith("<") && isBlank(removeElements(text, CONTEXT_ELEMENTS)))
  ) {
    return "context";
  }
  return "prompt";
}

const hasToolResultBlock = (m: QuorelMessage) =>
  Array.isArray(m.content) && m.content.some((b) => isBlock(b) && b.type === "tool_result");
const hasToolUseBlock = (m: QuorelMessage) =>
  Array.isArray(m.content) && m.content.some((b) => isBlock(b) && b.type === "tool_use");

export function classifyMessage(m: QuorelMessage): MessageClassification {
  const texts = messageTexts(m);
  const nonBlank = texts.filter((t) => !isBlank(t)).map((t) => t.trim());
  switch (m.type) {
    case "user": {
      if (m.toolUseResult !== undefined && m.toolUseResult !== null) return { kind: "tool", text: null };
      if (nonBlank.length === 0) {
        const carriesResult = hasToolResultBlock(m);
        return { kind: carriesResult ? "tool" : "prompt", text: null };
      }
      const kinds = nonBlank.map(textKind);
      for (const kind of ["prompt", "agent-update", "command", "context"] as const) {
        const i = kinds.indexOf(kind);
        if (i < 0) continue;
        const text = nonBlank[i]!;
        if (kind !== "agent-update") return { kind, text };
        const { result: _result, ...notification } = parseTaskNotifications(text)[0] ?? {};
        return { kind, text, notification };
      }
      return { kind: "prompt", text: null };
    }
    case "assistant": {
      if (nonBlank.length > 0) return { kind: "reply", text: nonBlank[0]! };
      return { kind: m.toolUse || hasToolUseBlock(m) ? "tool" : "reply", text: null };
    }
    case "summary":
      return { kind: "summary", text: typeof m.summary === "string" ? m.summary : (texts[0] ?? null) };
    default:
      return { kind: "system", text: texts[0] ?? null };
  }
}

export function isRealPrompt(c: MessageClassification): boolean {
  return c.kind === "prompt" || (c.kind === "command" && (c.text ?? "").includes("<command-name>"));
}

// ---- lint output --------------------------------------------------------------------

export function markLintErrors(text: string): string {
  if (!text.includes("eslint") || !text.includes("error")) return text;
  return text
    .split("\n")
    .map((line) => {
      if (/^\s*\d+:\d+\s+error/.test(line)) return `[!] ${line}`;
      if (/^✖\s+\d+\s+problems/.test(line)) return `\n${line}`;
      return line;
    })
    .join("\n");
}
