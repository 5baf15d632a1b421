// Pure parts of the system, command, progress and task renderers: tagged command text,
// durations, task statuses and the folding of task-list operations.
import { elementRe, isFailedTaskStatus, isObject, type TaskNotification } from "../content/model";
import { cutText } from "../text/textUtils";

const blankLinesRemoved = (text: string) =>
  text
    .split("\n")
    .filter((l) => l.trim() !== "")
    .join("\n")
    .trim();

export interface CommandOutput {
  tag: string;
  content: string;
  error: boolean;
}

export interface ParsedCommand {
  name?: string;
  message?: string;
  args?: string;
  outputs: CommandOutput[];
  notes: string[];
  localOutputs: string[];
  remainder: string;
}

function firstInner(text: string, tag: string): string | undefined {
  const inner = elementRe(tag).exec(text)?.[1]?.trim();
  return inner ? inner : undefined;
}

// Any element whose tag name holds one of the fragments; the closing tag repeats the name.
const namedLike = (fragments: string) => new RegExp(`<([\\w-]*(?:${fragments})[\\w-]*)>([\\s\\S]*?)</\\1>`, "g");

export function parseCommandText(text: string): ParsedCommand {
  const name = firstInner(text, "command-name");
  let message = firstInner(text, "command-message");
  const args = firstInner(text, "command-args");
  if (message !== undefined && name !== undefined && message === name.replace(/^\//, "")) message = undefined;

  const outputs: CommandOutput[] = [];
  for (const [, tag, body] of text.matchAll(namedLike("stdout|output"))) {
    if (tag === "local-command-stdout" || !body!.trim()) continue;
    outputs.push({ tag: tag!, content: body!.trim(), error: false });
  }
  for (const [, tag, body] of text.matchAll(namedLike("stderr|error"))) {
    if (!body!.trim()) continue;
    outputs.push({ tag: tag!, content: body!.trim(), error: true });
  }
  const notes = [...text.matchAll(elementRe("local-command-caveat", "g"))].map((m) => m[1]!.trim());
  const localOutputs = [...text.matchAll(elementRe("local-command-stdout", "g"))].map((m) => m[1]!.trim()).filter((s) => s !== "");

  let rest = text;
  for (const tag of ["command-name", "command-message", "command-args", "local-command-caveat", "local-command-stdout"]) {
    rest = rest.replace(elementRe(tag, "g"), "");
  }
  rest = rest.replace(namedLike("stdout|output"), "").replace(namedLike("stderr|error"), "");

  const parsed: ParsedCommand = { outputs, notes, localOutputs, remainder: blankLinesRemoved(rest) };
  if (name !== undefined) parsed.name = name;
  if (message !== undefined) parsed.message = message;
  if (args !== undefined) parsed.args = args;
  return parsed;
}

export function isEmptyCommand(c: ParsedCommand): boolean {
  return !c.name && !c.message && !c.args && c.outputs.length === 0 && c.notes.length === 0 && c.localOutputs.length === 0 && !c.remainder;
}

/** Search hits counted across two texts in order: which text holds the current hit, and its number there. */
export function splitMatchIndex(index: number, firstHits: number): { inFirst: boolean; index: number } {
  return index < firstHits ? { inFirst: true, index } : { inFirst: false, index: index - firstHits };
}

export function countHits(text: string, query: string): number {
  const q = query.trim().toLowerCase();
  if (!q) return 0;
  const lower = text.toLowerCase();
  let n = 0;
  for (let at = lower.indexOf(q); at >= 0; at = lower.indexOf(q, at + q.length)) n++;
  return n;
}

// ---- task notifications -------------------------------------------------------------

export type NotificationStatus = "completed" | "running" | "failed";

export function notificationStatus(n: TaskNotification): NotificationStatus {
  if (isFailedTaskStatus(n.status)) return "failed";
  return n.status === "running" ? "running" : "completed";
}

/** The text around the notifications, blank lines removed. */
export function textOutsideNotifications(text: string): string {
  return blankLinesRemoved(text.replace(elementRe("task-notification", "g"), ""));
}

export function firstLines(text: string, n: number): string {
  return text
    .split("\n")
    .filter((l) => l.trim() !== "")
    .slice(0, n)
    .join("\n");
}

// ---- agent progress -----------------------------------------------------------------

export interface AgentProgressEntry {
  uuid?: string;
  timestamp?: string;
  data?: Record<string, unknown>;
}

function lastToolOrText(entry: AgentProgressEntry): { tool?: string; text?: string } {
  const messages = Array.isArray(entry.data?.normalizedMessages) ? (entry.data!.normalizedMessages as unknown[]) : [];
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    const content = isObject(m) && isObject(m.message) ? m.message.content : undefined;
    if (!Array.isArray(content)) continue;
    const tool = content.find((b) => isObject(b) && b.type === "tool_use");
    if (tool && typeof (tool as { name?: unknown }).name === "string") return { tool: (tool as { name: string }).name };
    const text = content.find((b) => isObject(b) && b.type === "text" && typeof b.text === "string");
    return text ? { text: (text as { text: string }).text } : {};
  }
  return {};
}

export function progressLabel(entry: AgentProgressEntry): string {
  const { tool, text } = lastToolOrText(entry);
  if (tool) return tool;
  if (text !== undefined) return cutText(text, 60);
  const prompt = entry.data?.prompt;
  if (typeof prompt === "string") return cutText(prompt.split("\n")[0] ?? "", 60);
  return "";
}

export type ProgressIcon = "edit" | "read" | "terminal" | "bot";

export function progressIcon(entry: AgentProgressEntry): ProgressIcon {
  const tool = lastToolOrText(entry).tool?.toLowerCase() ?? "";
  if (tool.includes("edit") || tool.includes("write")) return "edit";
  if (tool.includes("read") || tool.includes("glob") || tool.includes("grep")) return "read";
  if (tool.includes("bash")) return "terminal";
  return "bot";
}

export function progressState(entries: readonly AgentProgressEntry[]): "completed" | "error" | "running" {
  const status = entries.at(-1)?.data?.status;
  return status === "completed" ? "completed" : status === "error" ? "error" : "running";
}

// ---- task-list operations -----------------------------------------------------------

export interface TaskOperation {
  toolName: string;
  input?: Record<string, unknown>;
  task?: { id?: string; subject?: string; status?: string; description?: string };
}

export interface TaskRegistryEntry {
  subject?: string;
  description?: string;
}

export type TaskRegistry = Record<string, TaskRegistryEntry> | Map<string, TaskRegistryEntry>;

export interface FoldedTask {
  id: string;
  subject?: string;
  description?: string;
  status: string;
  createdHere: boolean;
}

const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

function lookup(registry: TaskRegistry | undefined, id: string): TaskRegistryEntry | undefined {
  if (!registry) return undefined;
  if (registry instanceof Map) return registry.get(id);
  return Object.prototype.hasOwnProperty.call(registry, id) ? registry[id] : undefined;
}

export function operationTaskId(op: TaskOperation): string | undefined {
  return text(op.task?.id) ?? text(op.input?.taskId);
}

export interface FoldedTaskOperations {
  tasks: FoldedTask[];
  /** The entries of the turn's to-do list, as its last TodoWrite wrote them. */
  todos: unknown[];
  others: TaskOperation[];
}

/**
 * Folds a turn's task operations into tasks, in order of first appearance, the to-do list and
 * the rest. A TodoWrite call writes the whole list, so the last one holds its current state.
 */
export function foldTaskOperations(operations: readonly TaskOperation[], registry?: TaskRegistry): FoldedTaskOperations {
  const tasks = new Map<string, FoldedTask>();
  const others: TaskOperation[] = [];
  let todos: unknown[] = [];
  for (const op of operations) {
    const id = operationTaskId(op);
    const input = op.input ?? {};
    if (op.toolName === "TodoWrite" && Array.isArray(input.todos)) {
      todos = input.todos;
    } else if (id && op.toolName === "TaskCreate") {
      const created: FoldedTask = {
        id,
        status: text(op.task?.status) ?? text(input.status) ?? "pending",
        createdHere: true,
      };
      const subject = text(op.task?.subject) ?? text(input.subject);
      const description = text(op.task?.description) ?? text(input.description);
      if (subject) created.subject = subject;
      if (description) created.description = description;
      // Replacing keeps the task's place in the order of first appearance.
      tasks.set(id, created);
    } else if (id && op.toolName === "TaskUpdate") {
      const known = tasks.get(id);
      const status = text(op.task?.status) ?? text(input.status);
      if (known) {
        if (status) known.status = status;
        if (!known.subject) {
          const subject = text(op.task?.subject) ?? text(input.subject) ?? text(input.activeForm);
          if (subject) known.subject = subject;
        }
      } else {
        const entry = lookup(registry, id);
        const added: FoldedTask = { id, status: status ?? "pending", createdHere: false };
        const subject = text(op.task?.subject) ?? text(input.subject) ?? text(input.activeForm) ?? text(entry?.subject);
        const description = text(entry?.description);
        if (subject) added.subject = subject;
        if (description) added.description = description;
        tasks.set(id, added);
      }
    } else {
      others.push(op);
    }
  }
  return { tasks: [...tasks.values()], todos, others };
}
