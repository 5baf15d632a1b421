// What the tool-call cards show, as plain functions of the call and its results, so the
// cards stay thin and every rule can be checked on its own.
import { isObject } from "../content/model";
import { cutText } from "../text/textUtils";

export type JsonObject = Record<string, unknown>;

export interface ToolCall {
  id: string;
  name: string;
  input: JsonObject;
}

/** A call as the cards read it: a missing or non-object input reads as empty. */
export function readToolCall(block: unknown): ToolCall {
  const b = isObject(block) ? block : {};
  return {
    id: typeof b.id === "string" ? b.id : "",
    name: typeof b.name === "string" ? b.name : "",
    input: isObject(b.input) ? b.input : {},
  };
}

// Other assistants name the same tools differently; the cards know only one vocabulary.
const ALIASES: Record<string, string> = {
  bash: "Bash",
  shell: "Bash",
  read: "Read",
  read_file: "Read",
  write: "Write",
  write_file: "Write",
  grep: "Grep",
  glob: "Glob",
  websearch: "WebSearch",
  web_search: "WebSearch",
  webfetch: "WebFetch",
  web_fetch: "WebFetch",
};

export function normalizeToolName(name: string): string {
  const lower = name.toLowerCase();
  return Object.prototype.hasOwnProperty.call(ALIASES, lower) ? ALIASES[lower]! : name;
}

export const str = (v: unknown): string => (typeof v === "string" ? v : "");
export const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
/** "Set" in the log sense: not absent, false, 0, an empty text or null. */
export const isSet = (v: unknown): boolean => Boolean(v);

const SUMMARY_KEYS = ["command", "file_path", "path", "pattern", "query", "url", "prompt", "description", "title", "i"];
const SUMMARY_MAX = 120;

export function toolInputSummary(input: JsonObject): string | null {
  for (const key of SUMMARY_KEYS) {
    const value = input[key];
    if (typeof value !== "string" || value === "") continue;
    const line = (value.trimStart().split("\n")[0] ?? "").trim();
    if (line === "") return null;
    return cutText(line, SUMMARY_MAX, "…");
  }
  return null;
}

export function isErrorResult(result: unknown): boolean {
  if (!isObject(result)) return false;
  if (result.is_error === true) return true;
  const content = result.content;
  if (typeof content === "string") return /^error\b/i.test(content);
  return isObject(content) && "error_code" in content;
}

export type ResultStatus = "error" | "completed" | "pending";

export function resultStatus(results: readonly unknown[]): ResultStatus {
  if (results.length === 0) return "pending";
  return results.some(isErrorResult) ? "error" : "completed";
}

export const DISPLAY_CAP = 6000;

export function truncateForDisplay(text: string): string {
  return text.length > DISPLAY_CAP ? `${text.slice(0, DISPLAY_CAP)}\n…(truncated)` : text;
}

/** " (L10–30)" for offset 10 and limit 20; empty when neither is given. */
export function readRangeSuffix(offset: unknown, limit: unknown): string {
  const o = num(offset);
  const l = num(limit);
  if (o === undefined && l === undefined) return "";
  let s = " (";
  if (o !== undefined) s += `L${o}`;
  if (o !== undefined && l !== undefined) s += "–";
  if (l !== undefined) s += String((o ?? 0) + l);
  return `${s})`;
}

/** A call's timeout in milliseconds, when it gives one. */
export function timeoutMs(ms: unknown): number | null {
  return num(ms) ?? null;
}

export function lineCount(text: string): number {
  return text.split("\n").length;
}

/** 1.2k, 3.4M; the unit is picked after rounding so 999,950 reads 1.0M, not 1000.0k. */
export function formatAgentCount(n: number): string {
  if (n < 1000) return String(n);
  const thousands = (n / 1000).toFixed(1);
  if (Number(thousands) < 1000) return `${thousands}k`;
  return `${(n / 1_000_000).toFixed(1)}M`;
}

export type AgentType = "Explore" | "Plan" | "code-reviewer" | "general-purpose" | "statusline-setup";
const AGENT_TYPES: AgentType[] = ["Explore", "Plan", "code-reviewer", "general-purpose", "statusline-setup"];

export function agentTypeStyle(type: string): AgentType {
  const exact = AGENT_TYPES.find((t) => t === type);
  if (exact) return exact;
  const lower = type.toLowerCase();
  return AGENT_TYPES.find((t) => lower.includes(t.toLowerCase())) ?? "general-purpose";
}

/** The text an agent or workflow call answered with, if any. */
export function firstResultText(results: readonly unknown[]): string | null {
  for (const r of results) {
    if (isObject(r) && typeof r.content === "string") return r.content;
  }
  const withArray = results.find((r) => isObject(r) && Array.isArray(r.content)) as JsonObject | undefined;
  if (!withArray) return null;
  const text = (withArray.content as unknown[]).find((b) => isObject(b) && b.type === "text" && typeof b.text === "string");
  return text ? ((text as JsonObject).text as string) : null;
}

export interface AgentResultFigures {
  durationMs?: number;
  tokens?: number;
  toolUses?: number;
}

export function agentResultFigures(results: readonly unknown[]): AgentResultFigures {
  const first = results[0];
  if (!isObject(first)) return {};
  const figures: AgentResultFigures = {};
  const d = num(first.totalDurationMs);
  const t = num(first.totalTokens);
  const u = num(first.totalToolUseCount);
  if (d !== undefined) figures.durationMs = d;
  if (t !== undefined) figures.tokens = t;
  if (u !== undefined) figures.toolUses = u;
  return figures;
}

export function cutLine(text: string, max: number, ellipsis = "…"): string {
  return cutText(text.split("\n")[0] ?? "", max, ellipsis);
}

export function workflowScriptName(script: unknown): string | null {
  const m = /name:\s*["'`]([^"'`\r\n]{1,120})["'`]/.exec(str(script));
  return m ? m[1]! : null;
}

export function workflowRunId(text: string | null): string | null {
  if (!text) return null;
  const m = /workflows[/\\]+(wf_[A-Za-z0-9][\w.-]*)/.exec(text);
  return m ? m[1]! : null;
}

export interface QuestionOption {
  label: string;
  description?: string;
}

export interface Question {
  header?: string;
  question: string;
  multiSelect: boolean;
  options: QuestionOption[];
}

/** The questions of an AskUserQuestion call, or null when the input does not have that form. */
export function parseQuestions(input: JsonObject): Question[] | null {
  const qs = input.questions;
  if (!Array.isArray(qs) || qs.length === 0) return null;
  if (!qs.every((q) => isObject(q) && typeof q.question === "string")) return null;
  return (qs as JsonObject[]).map((q) => {
    const question: Question = {
      question: q.question as string,
      multiSelect: q.multiSelect === true,
      options: (Array.isArray(q.options) ? q.options : [])
        .filter((o): o is JsonObject => isObject(o) && typeof o.label === "string")
        .map((o) => (typeof o.description === "string" ? { label: o.label as string, description: o.description } : { label: o.label as string })),
    };
    if (typeof q.header === "string") question.header = q.header;
    return question;
  });
}

export function questionTexts(questions: Question[]): string[] {
  return questions.flatMap((q) => [
    q.header ?? "",
    q.question,
    ...q.options.flatMap((o) => [o.label, o.description ?? ""]),
  ]);
}

/** "mcp__server__tool" split into its server and tool; null for other names. */
export function splitMcpName(name: string): { server: string; tool: string } | null {
  if (!name.startsWith("mcp__")) return null;
  const rest = name.slice(5);
  const at = rest.indexOf("__");
  return at < 0 ? { server: "mcp", tool: rest } : { server: rest.slice(0, at), tool: rest.slice(at + 2) };
}

export type TaskStatus = "pending" | "in_progress" | "completed" | "deleted";

export function taskStatus(status: unknown): TaskStatus {
  return status === "in_progress" || status === "completed" || status === "deleted" ? status : "pending";
}

export function grepFlags(input: JsonObject): string[] {
  const flags: string[] = [];
  if (isSet(input["-i"])) flags.push("-i");
  if (input["-n"] != null && input["-n"] !== false) flags.push("-n");
  if (isSet(input.multiline)) flags.push("--multiline");
  for (const f of ["-A", "-B", "-C"]) {
    if (input[f] != null) flags.push(`${f} ${String(input[f])}`);
  }
  return flags;
}

export interface EditEntry {
  filePath: string;
  oldString: string;
  newString: string;
  replaceAll: boolean;
}

/** One replacement per entry of a MultiEdit call, or the single replacement of an Edit. */
export function editEntries(name: string, input: JsonObject): EditEntry[] {
  const filePath = str(input.file_path) || str(input.path);
  if (name === "MultiEdit") {
    const edits = Array.isArray(input.edits) ? input.edits : [];
    return edits.map((e) => {
      const o = isObject(e) ? e : {};
      return { filePath, oldString: str(o.old_string), newString: str(o.new_string), replaceAll: o.replace_all === true };
    });
  }
  return [{ filePath, oldString: str(input.old_string), newString: str(input.new_string), replaceAll: input.replace_all === true }];
}

/** What the lone-call display does with a call whose name has no dedicated layout. */
export type FallbackLayout = "mcp" | "fileCreation" | "fileEdit" | "task" | "generic";

export function fallbackLayout(name: string, input: JsonObject): FallbackLayout {
  if (name.startsWith("mcp__")) return "mcp";
  if (name === "Write" || ("file_path" in input && "content" in input)) return "fileCreation";
  if (name === "Edit" || ("file_path" in input && "old_string" in input && "new_string" in input)) return "fileEdit";
  if (typeof input.description === "string" && typeof input.prompt === "string") return "task";
  return "generic";
}

/** Everything a legacy `toolUse` field gives the muted box. */
export function legacyToolUse(toolUse: unknown): { name: string | null; description: string | null; body: unknown } {
  const t = isObject(toolUse) ? toolUse : {};
  const name = str(t.name) || str(t.tool) || null;
  return {
    name,
    description: typeof t.description === "string" ? t.description : null,
    body: t.input ?? t.parameters ?? toolUse,
  };
}
