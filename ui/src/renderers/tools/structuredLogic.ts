// Data of the cards for recognised structured results: chat logs, MCP calls, codebase
// context, git workflows, web searches, todo and task lists.
import { prettyJsonLenient } from "../cards/json";
import { isObject } from "../content/model";
import { cutText } from "../text/textUtils";
import { num, str, taskStatus, type JsonObject, type TaskStatus } from "./callLogic";

export interface ChatEntry {
  role: "user" | "assistant";
  timestamp: string | null;
  /** The `message.content` value; undefined when the entry has no content to show. */
  content: unknown;
  hasContent: boolean;
  usage: { input: string; output: string } | null;
  model: string | null;
}

export function parseChatEntries(text: string): ChatEntry[] {
  const entries: ChatEntry[] = [];
  for (const line of text.split("\n")) {
    if (line.trim() === "") continue;
    let parsed: unknown;
    try {
      parsed = JSON.parse(line);
    } catch {
      continue;
    }
    if (!isObject(parsed) || (parsed.type !== "user" && parsed.type !== "assistant")) continue;
    const message = isObject(parsed.message) ? parsed.message : null;
    const usage = message && isObject(message.usage) ? message.usage : null;
    entries.push({
      role: parsed.type,
      timestamp: typeof parsed.timestamp === "string" ? parsed.timestamp : null,
      content: message?.content,
      hasContent: message !== null && "content" in message,
      usage: usage
        ? { input: num(usage.input_tokens)?.toString() ?? "?", output: num(usage.output_tokens)?.toString() ?? "?" }
        : null,
      model: message && typeof message.model === "string" ? message.model : null,
    });
  }
  return entries;
}

/** "server.method" with "unknown" for a missing part; also the stem of the card's keys. */
export function mcpCallLabel(o: JsonObject): string {
  const server = o.server != null ? String(o.server) : "unknown";
  const methodValue = o.method ?? o.function;
  const method = methodValue != null ? String(methodValue) : "unknown";
  return `${server}.${method}`;
}

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (isObject(error) && typeof error.message === "string") return error.message;
  return prettyJsonLenient(error, 0);
}

export const RELEVANT_FILES_SHOWN = 10;

export function codebaseContext(o: JsonObject): { analyzed: number; contextWindow: string; files: string[]; more: number } {
  const analyzed = num(o.files_analyzed ?? o.filesAnalyzed) ?? 0;
  const window = o.context_window ?? o.contextWindow;
  const relevant = o.relevant_files ?? o.relevantFiles;
  const files = Array.isArray(relevant) ? relevant.map((f) => (typeof f === "string" ? f : JSON.stringify(f))) : [];
  return {
    analyzed,
    contextWindow: window == null ? "" : String(window),
    files,
    more: Math.max(0, files.length - RELEVANT_FILES_SHOWN),
  };
}

export type WebSearchItem =
  | { kind: "link"; title: string | null; url: string | null; description: string | null }
  | { kind: "markdown"; text: string }
  | { kind: "contents"; parts: ({ text: string } | { json: unknown })[] }
  | { kind: "json"; value: unknown }
  | { kind: "unknown" };

function linkOf(o: JsonObject): WebSearchItem | null {
  const pick = (k: string) => (typeof o[k] === "string" ? (o[k] as string) : null);
  const title = pick("title");
  const url = pick("url");
  const description = pick("description");
  return title !== null || url !== null || description !== null ? { kind: "link", title, url, description } : null;
}

export function webSearchItem(item: unknown): WebSearchItem {
  if (typeof item === "string") {
    const t = item.trim();
    if ((t.startsWith("{") && t.endsWith("}")) || (t.startsWith("[") && t.endsWith("]"))) {
      try {
        const parsed: unknown = JSON.parse(t);
        const link = isObject(parsed) ? linkOf(parsed) : null;
        if (link) return link;
      } catch {
        // Drawn as Markdown below.
      }
    }
    return { kind: "markdown", text: item };
  }
  if (isObject(item)) {
    const link = linkOf(item);
    if (link) return link;
    if (Array.isArray(item.content)) {
      return {
        kind: "contents",
        parts: item.content.map((c) => (isObject(c) && typeof c.text === "string" ? { text: c.text } : { json: c })),
      };
    }
    return { kind: "json", value: item };
  }
  return { kind: "unknown" };
}

export function shortenUrl(url: string, max = 60): string {
  return cutText(url, max);
}

export type TodoIcon = "completed" | "in_progress" | "pending" | "other";

export function todoIcon(status: unknown): TodoIcon {
  return status === "completed" || status === "in_progress" || status === "pending" ? status : "other";
}

export interface TaskRow {
  id: string | null;
  subject: string | null;
  status: TaskStatus;
  owner: string | null;
  blockedBy: string[];
}

const idText = (v: unknown): string | null => (typeof v === "string" || typeof v === "number" ? String(v) : null);

export function normalizeTask(task: unknown): TaskRow {
  const t = isObject(task) ? task : {};
  return {
    id: idText(t.id) ?? idText(t.task_id),
    subject: str(t.subject) || str(t.description) || null,
    status: taskStatus(t.status),
    owner: str(t.owner) || null,
    blockedBy: Array.isArray(t.blockedBy) ? t.blockedBy.map((b) => String(b)) : [],
  };
}

export type TaskResultView =
  | { kind: "single"; task: TaskRow }
  | { kind: "updated"; taskId: string; from: string | null; to: string | null; icon: TaskStatus; fields: string[] | null }
  | { kind: "list"; tasks: TaskRow[]; completed: number; allCompleted: boolean }
  | { kind: "message"; message: string }
  | { kind: "none" };

export function taskResultView(o: JsonObject): TaskResultView {
  if (isObject(o.task)) return { kind: "single", task: normalizeTask(o.task) };
  if (o.success !== undefined && typeof o.taskId === "string") {
    const change = isObject(o.statusChange) ? o.statusChange : null;
    const from = change && typeof change.from === "string" ? change.from : null;
    const to = change && typeof change.to === "string" ? change.to : null;
    return {
      kind: "updated",
      taskId: o.taskId,
      from,
      to,
      icon: to === null ? "completed" : taskStatus(to),
      fields: Array.isArray(o.updatedFields) ? o.updatedFields.map((f) => String(f)) : null,
    };
  }
  if (Array.isArray(o.tasks)) {
    const tasks = o.tasks.map(normalizeTask);
    const completed = tasks.filter((t) => t.status === "completed").length;
    return { kind: "list", tasks, completed, allCompleted: tasks.length > 0 && completed === tasks.length };
  }
  if (typeof o.message === "string") return { kind: "message", message: o.message };
  return { kind: "none" };
}

export function splitPath(path: string): { name: string; folder: string } {
  const cut = path.lastIndexOf("/");
  return cut < 0 ? { name: path, folder: "" } : { name: path.slice(cut + 1), folder: path.slice(0, cut) };
}
