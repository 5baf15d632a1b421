// Structured tool results carry no declared kind: the renderer is chosen from the value's
// shape by a fixed order of tests, and string results by their text layout.
import { isFailedTaskStatus, isObject } from "../content/model";
import { num, str, type JsonObject } from "./callLogic";

export type StructuredKind =
  | { kind: "contentArray"; value: JsonObject }
  | { kind: "toolError"; text: string }
  | { kind: "chatHistory"; text: string }
  | { kind: "textOutput"; text: string }
  | { kind: "agent" }
  | { kind: "mcpCall" }
  | { kind: "codebaseContext" }
  | { kind: "terminalStream" }
  | { kind: "gitWorkflow" }
  | { kind: "webSearch" }
  | { kind: "todoUpdate" }
  | { kind: "taskResult" }
  | { kind: "fileList" }
  | { kind: "fileContent"; file: JsonObject }
  | { kind: "fileEdit" }
  | { kind: "structuredPatch" }
  | { kind: "commandResult" };

const present = (o: JsonObject, key: string) => o[key] !== undefined;
const given = (v: unknown) => v !== undefined && v !== null;

/**
 * An agent launch or an agent's outcome, drawn by the agent cards rather than here: a
 * failed run has a final status too, and must not fall through to the git test below.
 */
function isAgentResult(o: JsonObject): boolean {
  if (typeof o.agentId !== "string") return false;
  if (o.isAsync === true) return true;
  const status = typeof o.status === "string" ? o.status : undefined;
  return status === "completed" || isFailedTaskStatus(status);
}

/**
 * The words of a result block its tool marked as failed, when they are plain text (a string or
 * text blocks only); null for any other block.
 */
export function failedResultText(block: unknown): string | null {
  if (!isObject(block) || block.is_error !== true) return null;
  const content = block.content;
  if (typeof content === "string") return content;
  if (!Array.isArray(content) || content.length === 0) return null;
  const texts: string[] = [];
  for (const b of content) {
    if (!isObject(b) || b.type !== "text" || typeof b.text !== "string") return null;
    texts.push(b.text);
  }
  return texts.join("\n");
}

export function structuredKind(value: unknown): StructuredKind {
  if (Array.isArray(value)) return { kind: "contentArray", value: { content: value } };
  if (typeof value === "string") {
    if (value.startsWith("Error: ")) return { kind: "toolError", text: value };
    if (isChatLog(value)) return { kind: "chatHistory", text: value };
    return { kind: "textOutput", text: value };
  }
  if (!isObject(value)) return { kind: "commandResult" };
  const o = value;
  if (isAgentResult(o)) return { kind: "agent" };
  if ((o.type === "mcp_tool_call" || given(o.server)) && (given(o.method) || given(o.function))) return { kind: "mcpCall" };
  if (o.type === "codebase_context" || ["files_analyzed", "filesAnalyzed", "context_window", "contextWindow"].some((k) => present(o, k))) {
    return { kind: "codebaseContext" };
  }
  if (o.type === "terminal_stream" || (given(o.command) && given(o.output) && ["stream", "stdout", "stderr"].some((k) => given(o[k])))) {
    return { kind: "terminalStream" };
  }
  if (
    o.type === "git_workflow" ||
    (typeof o.command === "string" && o.command.startsWith("git ")) ||
    given(o.git_command) ||
    Boolean(o.status) ||
    Boolean(o.diff) ||
    Boolean(o.commit)
  ) {
    return { kind: "gitWorkflow" };
  }
  if (typeof o.query === "string" && Array.isArray(o.results) && o.results.length > 0) return { kind: "webSearch" };
  if (present(o, "newTodos") || present(o, "oldTodos")) return { kind: "todoUpdate" };
  if (isObject(o.task) || (Array.isArray(o.tasks) && o.tasks.length > 0) || (present(o, "success") && typeof o.taskId === "string")) {
    return { kind: "taskResult" };
  }
  if (Array.isArray(o.filenames) && o.filenames.length > 0 && typeof o.numFiles === "number") return { kind: "fileList" };
  if (isObject(o.file)) {
    const content = o.file.content;
    if (typeof content === "string" && isChatLog(content)) return { kind: "chatHistory", text: content };
    return { kind: "fileContent", file: o.file };
  }
  if (typeof o.filePath === "string" && (Boolean(o.oldString) || Boolean(o.newString) || Boolean(o.originalFile))) return { kind: "fileEdit" };
  if (Array.isArray(o.structuredPatch) && typeof o.filePath === "string") return { kind: "structuredPatch" };
  if (typeof o.content === "string" && isChatLog(o.content)) return { kind: "chatHistory", text: o.content };
  if (Array.isArray(o.content) && o.content.length > 0) return { kind: "contentArray", value: o };
  if (typeof o.content === "string" && o.content !== "" && !o.stdout && !o.stderr) return { kind: "textOutput", text: o.content };
  return { kind: "commandResult" };
}

/** Lines of JSON of which at least two, and at least half, are user or assistant entries. */
export function isChatLog(text: string): boolean {
  const lines = text.split("\n").filter((l) => l.trim() !== "");
  if (lines.length < 2) return false;
  let entries = 0;
  for (const line of lines) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(line);
    } catch {
      return false;
    }
    if (isObject(parsed) && (parsed.type === "user" || parsed.type === "assistant") && ("message" in parsed || "content" in parsed)) {
      entries++;
    }
  }
  return entries >= 2 && entries * 2 >= lines.length;
}

// ---- reminders ----------------------------------------------------------------------

export interface Reminder {
  type: string;
  message: string;
}

const REMINDER = /<system-reminder>([\s\S]*?)<\/system-reminder>/g;

/** Takes the system reminders out of a result text; they are drawn as boxes of their own. */
export function liftReminders(text: string): { text: string; reminders: Reminder[] } {
  const reminders: Reminder[] = [];
  const rest = text.replace(REMINDER, (_whole, inner: string) => {
    reminders.push({ type: "system-reminder", message: inner.trim() });
    return "";
  });
  return { text: rest.trim(), reminders };
}

/** "system-reminder" reads "system reminder"; null asks for the generic heading. */
export function reminderHeading(type: string): string | null {
  return type ? type.replace("-", " ") : null;
}

// ---- string result layouts -----------------------------------------------------------

const NUMBERED_LINE = /^\s*\d+→(.*)$/;

export type StringLayout = "numbered" | "fileSearch" | "plain";

const SOURCE_EXTENSIONS = [".ts", ".tsx", ".js", ".jsx", ".py", ".java", ".rs", ".go", ".php", ".rb", ".vue", ".svelte"];

export function stringLayout(text: string): StringLayout {
  const lines = text.split("\n");
  if (lines.length > 1 && lines.filter((l) => NUMBERED_LINE.test(l)).length >= 2) return "numbered";
  const trimmedLines = text.trim().split("\n");
  if (trimmedLines.length >= 2 && /^Found \d+ file/i.test(trimmedLines[0]!)) return "fileSearch";
  if (
    trimmedLines.length >= 3 &&
    trimmedLines.slice(1).some((l) => (l.includes("/") || l.includes("\\")) && SOURCE_EXTENSIONS.some((e) => l.includes(e)))
  ) {
    return "fileSearch";
  }
  return "plain";
}

export interface NumberedText {
  code: string;
  description: string;
  reminders: Reminder[];
}

export function parseNumberedText(raw: string): NumberedText {
  const { text, reminders } = liftReminders(raw);
  const code: string[] = [];
  const other: string[] = [];
  for (const line of text.split("\n")) {
    const m = NUMBERED_LINE.exec(line);
    if (m) code.push(m[1]!);
    else if (line.trim() !== "") other.push(line.trim());
  }
  return { code: code.join("\n"), description: other.join(" "), reminders };
}

export interface FileSearchRow {
  line: string;
  name: string;
  folder: string | null;
}

export interface FileSearchText {
  text: string;
  heading: string;
  rows: FileSearchRow[];
  reminders: Reminder[];
}

export function parseFileSearch(raw: string): FileSearchText {
  const { text, reminders } = liftReminders(raw);
  const [heading = "", ...rest] = text.split("\n");
  const rows = rest
    .map((l) => l.trim())
    .filter((l) => l !== "")
    .map((line) => {
      const cut = Math.max(line.lastIndexOf("/"), line.lastIndexOf("\\"));
      return { line, name: cut < 0 ? line : line.slice(cut + 1), folder: cut > 0 ? line.slice(0, cut) : null };
    });
  return { text, heading, rows, reminders };
}

const RESULT_IMAGE_TYPES = new Set(["image/jpeg", "image/png", "image/gif", "image/webp", "image/bmp", "image/svg+xml"]);

/** The address an image element of a tool result may be drawn from, or null to draw nothing. */
export function resultImageUrl(block: JsonObject): string | null {
  const source = block.source;
  if (!isObject(source)) return null;
  if (source.type === "base64" && typeof source.data === "string" && typeof source.media_type === "string" && RESULT_IMAGE_TYPES.has(source.media_type)) {
    return `data:${source.media_type};base64,${source.data}`;
  }
  if (source.type === "url" && typeof source.url === "string" && /^https?:\/\//.test(source.url)) return source.url;
  return null;
}

// ---- text output ----------------------------------------------------------------------

export const TEXT_PREVIEW_LINES = 15;

export function isFileStructure(text: string): boolean {
  return text.includes("/") && (text.includes("- ") || text.includes("├") || text.includes("└"));
}

// ---- command result -------------------------------------------------------------------

export interface CommandFigures {
  stdout: string;
  stderr: string;
  filePath: string;
  interrupted?: boolean;
  isImage?: boolean;
  /** Nothing known to show: the value is drawn as JSON instead. */
  rawJson: boolean;
}

export function commandFigures(value: unknown): CommandFigures {
  const o = isObject(value) ? value : {};
  const figures: CommandFigures = { stdout: str(o.stdout), stderr: str(o.stderr), filePath: str(o.filePath), rawJson: false };
  if (typeof o.interrupted === "boolean") figures.interrupted = o.interrupted;
  if (typeof o.isImage === "boolean") figures.isImage = o.isImage;
  const noOutput = !figures.stdout && !figures.stderr && !figures.filePath;
  const noBoolean = figures.interrupted === undefined && figures.isImage === undefined;
  figures.rawJson = noOutput && noBoolean && Object.keys(o).length > 0;
  return figures;
}

export type OutputKind = "json" | "test" | "build" | "package" | "table" | "terminal";

export function commandOutputKind(text: string): { kind: OutputKind; json?: string } {
  const t = text.trim();
  if (t.startsWith("{") && t.endsWith("}")) {
    try {
      return { kind: "json", json: JSON.stringify(JSON.parse(t), null, 2) };
    } catch {
      // Not JSON after all; the text tests below decide.
    }
  }
  const has = (...needles: string[]) => needles.some((n) => text.includes(n));
  if (has("Test Suites:", "jest", "coverage")) return { kind: "test" };
  if (has("webpack", "build", "compile")) return { kind: "build" };
  if (has("npm", "yarn", "pnpm")) return { kind: "package" };
  if (text.includes("|") && text.includes("-") && text.split("\n").length > 2) return { kind: "table" };
  return { kind: "terminal" };
}

// ---- content-array response -----------------------------------------------------------

export interface ResponseFigures {
  durationMs?: number;
  totalTokens?: number;
  toolUses?: number;
  interrupted?: boolean;
  usage?: { input?: number; output?: number; cacheCreation?: number; cacheRead?: number; reasoning?: number };
}

export function responseFigures(o: JsonObject): ResponseFigures {
  const f: ResponseFigures = {};
  const d = num(o.totalDurationMs);
  if (d) f.durationMs = d;
  const t = num(o.totalTokens);
  if (t) f.totalTokens = t;
  const u = num(o.totalToolUseCount);
  if (u) f.toolUses = u;
  if (typeof o.wasInterrupted === "boolean") f.interrupted = o.wasInterrupted;
  if (isObject(o.usage)) {
    const usage: NonNullable<ResponseFigures["usage"]> = {};
    const pairs: [keyof typeof usage, string][] = [
      ["input", "input_tokens"],
      ["output", "output_tokens"],
      ["cacheCreation", "cache_creation_input_tokens"],
      ["cacheRead", "cache_read_input_tokens"],
      ["reasoning", "reasoning_tokens"],
    ];
    for (const [name, key] of pairs) {
      const n = num(o.usage[key]);
      if (n !== undefined) usage[name] = n;
    }
    f.usage = usage;
  }
  return f;
}

