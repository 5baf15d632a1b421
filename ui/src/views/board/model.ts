// Pure functions of the session board: what a message is (features and brush match), the
// toolbar's choices, folding messages into blocks, block heights, card texts and the
// expanded card's placement. Components call them memoised; tests call them alone.
import {
  hasToolActivity,
  isBlock,
  isObject,
  messageRole,
  messageText,
  toolCategory,
  toolUseOf,
  type QuorelMessage,
  type ToolCategory,
  type ToolUseBlock,
} from "../../renderers/content/model";
import type { DateFilter } from "../../store/slices/messageFilters";
import { isEditingTool, type Brush, type ZoomLevel } from "../../store/boardData";
import type { BoardGitCommit } from "../../api/types";

export type { Brush, ZoomLevel } from "../../store/boardData";

export type GitCommit = BoardGitCommit;

const SHELL_TOOLS = ["run_command", "bash", "execute_command"];

/** Shell tools are compared without case so that the primary provider's "Bash" counts. */
export const isShellToolName = (name: string) => SHELL_TOOLS.includes(name.toLowerCase());


const inputOf = (tool: ToolUseBlock | null): Record<string, unknown> => (tool && isObject(tool.input) ? tool.input : {});
const textField = (input: Record<string, unknown>, ...keys: string[]): string | null => {
  for (const k of keys) {
    const v = input[k];
    if (typeof v === "string" && v !== "") return v;
  }
  return null;
};

export const commandOf = (input: Record<string, unknown>) => textField(input, "CommandLine", "command");
export const editPathOf = (input: Record<string, unknown>) => textField(input, "path", "file_path", "TargetFile");

export interface MessageFeatures {
  tool: ToolUseBlock | null;
  text: string;
  role: string | undefined;
  isTool: boolean;
  variant: ToolCategory | null;
  isError: boolean;
  isCancelled: boolean;
  isCommit: boolean;
  isGit: boolean;
  isShell: boolean;
  shellCommand: string | null;
  isFileEdit: boolean;
  editedFiles: string[];
  editedMdFile: string | null;
  hasUrls: boolean;
  isMcp: boolean;
  isRawError: boolean;
  shellCommands: string[];
  mcpServers: string[];
  brushMatch: boolean;
}

const MD_MENTION = /\b(?:create|update|edit|writing|wrote)\b[^\n]*?([\w./\\-]+\.md)\b/i;

function hasToolError(result: unknown): boolean {
  if (!isObject(result)) return false;
  return result.is_error === true || (typeof result.stderr === "string" && result.stderr !== "");
}

function hookCommands(m: QuorelMessage): string[] {
  if (!Array.isArray(m.hookInfos)) return [];
  return m.hookInfos.flatMap((h) => (isObject(h) && typeof h.command === "string" && h.command !== "" ? [h.command] : []));
}

function mcpServersOf(m: QuorelMessage): string[] {
  if (!Array.isArray(m.content)) return [];
  return m.content.flatMap((b) => (isBlock(b) && b.type === "mcp_tool_use" && typeof b.server_name === "string" ? [b.server_name] : []));
}

export function messageFeatures(m: QuorelMessage, brush: Brush | null): MessageFeatures {
  const tool = toolUseOf(m);
  const text = messageText(m) ?? "";
  const role = messageRole(m);
  const input = inputOf(tool);
  const variant = tool ? toolCategory(tool.name) : null;
  const stopSystem = typeof m.stopReasonSystem === "string" ? m.stopReasonSystem : "";
  const isError =
    (role === "system" && stopSystem.toLowerCase().includes("error")) ||
    ((role === "user" || role === "assistant") && hasToolError(m.toolUseResult));
  const isCancelled =
    (role === "assistant" && (m.stop_reason === "customer_cancelled" || m.stop_reason === "consumer_cancelled")) ||
    (role === "system" && stopSystem === "customer_cancelled") ||
    text.includes("request canceled by user");
  const command = tool ? commandOf(input) : null;
  const shellNamed = tool !== null && isShellToolName(tool.name);
  const isCommit = shellNamed && (command ?? "").includes("git commit");
  const isGit = variant === "git" || (shellNamed && (command ?? "").trim().startsWith("git"));
  const isShell = variant === "terminal" && !isCommit && !isGit;
  const shellCommand = isShell ? command : null;
  const isFileEdit = tool !== null && isEditingTool(tool.name);
  const editPath = isFileEdit ? editPathOf(input) : null;
  const editedFiles = editPath ? [editPath] : [];
  let editedMdFile: string | null = editPath && editPath.toLowerCase().endsWith(".md") ? editPath : null;
  if (!editedMdFile && role === "assistant") editedMdFile = MD_MENTION.exec(text)?.[1] ?? null;
  const hasUrls = /https?:\/\/\S/.test(text);
  const isMcp = tool ? tool.name === "mcp" : text.includes("<command-name>/mcp") || text.includes("mcp_server");
  const isRawError =
    text.includes("<local-command-stdout>Failed") ||
    text.includes("Error:") ||
    text.includes("[ERROR]") ||
    (text.includes("<local-command-stdout>") && text.toLowerCase().includes("failed"));
  const shellCommands = [...(role === "system" ? hookCommands(m) : []), ...(shellCommand ? [shellCommand] : [])];
  const mcpServers = role === "user" ? mcpServersOf(m) : [];
  const features: MessageFeatures = {
    tool, text, role, isTool: tool !== null, variant, isError, isCancelled, isCommit, isGit, isShell, shellCommand,
    isFileEdit, editedFiles, editedMdFile, hasUrls, isMcp, isRawError, shellCommands, mcpServers, brushMatch: true,
  };
  features.brushMatch = brushMatches(features, brush);
  return features;
}

export function brushMatches(f: Omit<MessageFeatures, "brushMatch">, brush: Brush | null): boolean {
  if (!brush) return true;
  switch (brush.type) {
    case "tool":
      if (brush.value === "document") return f.variant === "document" || f.editedFiles.some((p) => /\.(md|markdown)$/i.test(p));
      if (brush.value === "code") return f.variant === "code" || f.isFileEdit;
      if (brush.value === "git") return f.variant === "git" || f.isGit;
      return f.variant === brush.value;
    case "file":
      return f.editedFiles.some((p) => p === brush.value || p.endsWith(brush.value));
    case "command":
      return f.shellCommands.includes(brush.value);
    case "mcp":
      return brush.value === "all" ? f.mcpServers.length > 0 : f.mcpServers.includes(brush.value);
  }
}

// ---- toolbar choices ----------------------------------------------------------------

export interface BoardChoices {
  tools: string[];
  files: string[];
  mcpServers: string[];
  /** Best first. */
  commands: string[];
}

export const DAY_MS = 86_400_000;

/** Frequent and recent commands rank first: count ÷ (1 + whole days since the latest use). */
export function commandScore(count: number, latestMs: number, nowMs: number): number {
  const days = Math.max(0, Math.floor((nowMs - latestMs) / DAY_MS));
  return count / (1 + days);
}

const timeOf = (m: QuorelMessage) => (typeof m.timestamp === "string" ? Date.parse(m.timestamp) : NaN);

export function boardChoices(messageLists: Iterable<readonly QuorelMessage[]>, nowMs: number, commandLimit = 10): BoardChoices {
  const tools = new Set<string>();
  const files = new Set<string>();
  const servers = new Set<string>();
  const tally = new Map<string, { count: number; latest: number }>();
  const count = (command: string, at: number) => {
    const entry = tally.get(command) ?? { count: 0, latest: -Infinity };
    entry.count += 1;
    if (Number.isFinite(at) && at > entry.latest) entry.latest = at;
    tally.set(command, entry);
  };
  for (const messages of messageLists) {
    for (const m of messages) {
      const at = timeOf(m);
      const role = messageRole(m);
      if (role === "system") for (const c of hookCommands(m)) count(c, at);
      const tool = toolUseOf(m);
      if (!tool) continue;
      const category = toolCategory(tool.name);
      const input = inputOf(tool);
      if (role === "user" && category === "mcp") for (const s of mcpServersOf(m)) servers.add(s);
      if (category === "terminal") {
        const command = commandOf(input);
        if (command) {
          count(command, at);
          if (command.trim().startsWith("git")) tools.add("git");
        }
      }
      if (category !== "neutral" && category !== "info") tools.add(category);
      const path = editPathOf(input);
      if (path) files.add(path);
    }
  }
  const commands = [...tally.entries()]
    .map(([command, { count: n, latest }]) => ({ command, score: Number.isFinite(latest) ? commandScore(n, latest, nowMs) : 0 }))
    .sort((a, b) => b.score - a.score)
    .slice(0, commandLimit)
    .map((c) => c.command);
  const alpha = (s: Set<string>) => [...s].sort((a, b) => a.localeCompare(b));
  return { tools: alpha(tools), files: alpha(files), mcpServers: alpha(servers), commands };
}

// ---- blocks and heights -------------------------------------------------------------

export interface Block {
  head: QuorelMessage;
  followers: QuorelMessage[];
}

export const blockMessages = (b: Block) => [b.head, ...b.followers];

const hasText = (m: QuorelMessage) => (messageText(m) ?? "") !== "";

export function foldBlocks(messages: readonly QuorelMessage[], zoom: ZoomLevel): Block[] {
  const blocks: Block[] = [];
  let last: QuorelMessage | null = null;
  for (const m of messages) {
    if (!hasText(m) && !hasToolActivity(m)) continue;
    const current = blocks[blocks.length - 1];
    if (current && last && joins(last, m, zoom)) {
      current.followers.push(m);
    } else {
      blocks.push({ head: m, followers: [] });
    }
    last = m;
  }
  return blocks;
}

function joins(prev: QuorelMessage, m: QuorelMessage, zoom: ZoomLevel): boolean {
  const a = messageRole(prev);
  const b = messageRole(m);
  const toolA = hasToolActivity(prev);
  const toolB = hasToolActivity(m);
  if (zoom === 0) return (a === "user" || a === "assistant") && a === b && toolA === toolB;
  return (toolA && toolB) || (toolB && a === "assistant" && b === "assistant");
}

const usageNumber = (u: Record<string, unknown>, k: string) => (typeof u[k] === "number" ? (u[k] as number) : 0);

/** Input, output, cache creation, cache read and reasoning tokens of one message's usage. */
export function usageTokens(m: QuorelMessage): number | null {
  if (!isObject(m.usage)) return null;
  const u = m.usage;
  return ["input_tokens", "output_tokens", "cache_creation_input_tokens", "cache_read_input_tokens", "reasoning_tokens"].reduce(
    (sum, k) => sum + usageNumber(u, k),
    0,
  );
}

/** The tokens of the block's assistant messages, or a quarter of its text when none has usage. */
export function blockTokens(b: Block): number {
  let tokens = 0;
  let anyUsage = false;
  let textLength = 0;
  for (const m of blockMessages(b)) {
    textLength += (messageText(m) ?? "").length;
    if (messageRole(m) !== "assistant") continue;
    const t = usageTokens(m);
    if (t !== null) {
      anyUsage = true;
      tokens += t;
    }
  }
  return anyUsage ? tokens : textLength / 4;
}

/** The one zoom-0 height, used both to estimate and to draw the bar. */
export const pixelHeight = (b: Block) => Math.min(24, Math.max(4, Math.round(blockTokens(b) / 40)));

export function estimateBlockHeight(b: Block | undefined, zoom: ZoomLevel): number {
  if (!b) return 80;
  if (zoom === 0) return pixelHeight(b);
  const tool = hasToolActivity(b.head);
  const length = (messageText(b.head) ?? "").length;
  if (zoom === 1) {
    if (tool) return b.followers.length > 0 ? 92 : 80;
    return length < 100 ? 60 : 90;
  }
  if (tool) return 140;
  return length < 50 ? 70 : length < 200 ? 120 : length < 500 ? 180 : 250;
}

/** The brush tally of a lane: matched over all messages of its blocks, and its 8 lit segments. */
export function brushTally(blocks: readonly Block[], brush: Brush): { matched: number; total: number; lit: boolean[] } {
  let matched = 0;
  let total = 0;
  for (const b of blocks)
    for (const m of blockMessages(b)) {
      total += 1;
      if (messageFeatures(m, brush).brushMatch) matched += 1;
    }
  const lit = Array.from({ length: 8 }, (_, i) => total > 0 && i < (matched / total) * 8);
  return { matched, total, lit };
}

// ---- card texts ---------------------------------------------------------------------

/** Cuts a text to `max` characters followed by "…". */
export const cutText = (text: string, max: number) => (text.length > max ? `${text.slice(0, max)}…` : text);

function pathLabel(input: Record<string, unknown>): string | null {
  const path = textField(input, "path", "file_path", "filename", "TargetFile", "AbsolutePath");
  if (!path) return null;
  const segments = path.split(/[/\\]/).filter((s) => s !== "");
  return segments.length > 2 ? `.../${segments[segments.length - 1]}` : path;
}

const lastSegment = (p: string) => {
  const segments = p.split(/[/\\]/).filter((s) => s !== "");
  return segments[segments.length - 1] ?? p;
};

export function shortToolLabel(name: string, rawInput: unknown): string {
  const n = name.toLowerCase();
  const input = isObject(rawInput) ? rawInput : {};
  const label = pathLabel(input);
  if (n.includes("read") || n === "read_resource") {
    const target = label ?? textField(input, "Uri");
    return target ? `Read ${target}` : "Read file";
  }
  if (n.includes("write") || n.includes("edit") || n === "replace_file_content" || n === "multi_replace_file_content")
    return label ? `Edit ${label}` : "Edit file";
  if (n === "list_dir" || n === "ls" || n === "list_files") {
    const dir = textField(input, "DirectoryPath", "path", "SearchDirectory");
    return dir ? `List ${lastSegment(dir)}/` : "List files";
  }
  if (SHELL_TOOLS.includes(n)) {
    const command = textField(input, "CommandLine", "command", "cmd");
    if (!command) return "Run command";
    if (command.startsWith("git commit")) return "Git Commit";
    if (command.startsWith("git status")) return "Git Status";
    if (command.startsWith("git diff")) return "Git Diff";
    if (command.startsWith("npm run")) return `Run ${command.slice("npm run".length).trim()}`;
    return `Run: ${command.length > 50 ? `${command.slice(0, 47)}...` : command}`;
  }
  if (n === "grep_search" || n === "glob_search" || n === "find_by_name") {
    const query = textField(input, "Query", "query", "Pattern");
    const place = label ?? textField(input, "SearchPath", "SearchDirectory");
    if (query && place) return `Search "${query}" in ${place}`;
    if (query) return `Search "${query}"`;
    return "Search files";
  }
  if (n === "search_web" || n === "google_search") {
    const query = textField(input, "query", "q");
    return query ? `Web search: "${query}"` : "Web search";
  }
  if (n === "browser_subagent") {
    const task = textField(input, "TaskName", "Task");
    return task ? `Browser: ${task}` : "Browser Task";
  }
  if (n === "view_file_outline") return label ? `Outline ${label}` : "View Outline";
  return name.replace(/_/g, " ");
}

/** Who ran a call: a browser or named sub-agent, else the general kind (null). */
export function agentKind(tool: ToolUseBlock | null): string | null {
  if (!tool) return null;
  const n = tool.name.toLowerCase();
  if (n === "browser_subagent") return "Browser";
  if (n.includes("subagent")) return textField(inputOf(tool), "TaskName") ?? "Subagent";
  return null;
}

export type StructuredValue =
  | { kind: "null" }
  | { kind: "chips"; items: string[] }
  | { kind: "wrapped"; text: string }
  | { kind: "quoted"; text: string }
  | { kind: "plain"; text: string };

export interface StructuredEntry {
  key: string;
  label: string;
  hasIcon: boolean;
  /** Laid out as a block under its key. */
  block: boolean;
  value: StructuredValue;
}

const KEY_ORDER = ["description", "prompt", "task", "path", "file_path", "command", "query", "allowed_tools", "task_id"];
const ICON_KEYS = new Set([
  "path", "file_path", "filename", "command", "cmd", "query", "id", "task_id", "uuid", "list", "prompt", "description",
  "error", "status", "code", "allowed_tools",
]);

const itemText = (v: unknown) => (typeof v === "string" ? v : JSON.stringify(v) ?? String(v));

/** The input of a tool laid out key by key; null when it is not an object. */
export function structuredInput(input: unknown): StructuredEntry[] | null {
  if (!isObject(input)) return null;
  const rank = (k: string) => {
    const i = KEY_ORDER.indexOf(k);
    return i < 0 ? KEY_ORDER.length : i;
  };
  const keys = Object.keys(input).sort((a, b) => rank(a) - rank(b) || (a < b ? -1 : a > b ? 1 : 0));
  return keys.map((key) => {
    const v = input[key];
    let value: StructuredValue;
    if (v === null) value = { kind: "null" };
    else if (Array.isArray(v)) value = { kind: "chips", items: v.map(itemText) };
    else if (typeof v === "string") value = ["description", "prompt", "summary"].includes(key) ? { kind: "wrapped", text: v } : { kind: "quoted", text: v };
    else if (typeof v === "object") {
      const json = JSON.stringify(v);
      value = { kind: "plain", text: json.length > 50 ? `${json.slice(0, 50)}...` : json };
    } else value = { kind: "plain", text: String(v) };
    return {
      key,
      label: key.replace(/_/g, " "),
      hasIcon: ICON_KEYS.has(key.toLowerCase()),
      block: typeof v === "string" && ["description", "prompt", "task"].includes(key),
      value,
    };
  });
}

/** Tool calls of a block counted by their normalised name, most used first. */
export function toolChips(b: Block): { name: string; count: number; category: ToolCategory | "muted" }[] {
  const counts = new Map<string, number>();
  for (const m of blockMessages(b)) {
    const tool = toolUseOf(m);
    if (!tool) continue;
    const name = normalizedToolName(tool.name);
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  const colour: Record<string, ToolCategory> = { bash: "terminal", search: "search", edit: "file", read: "code" };
  return [...counts.entries()]
    .sort((a, b) => b[1] - a[1])
    .map(([name, count]) => ({ name, count, category: colour[name] ?? "muted" }));
}

function normalizedToolName(name: string): string {
  if (SHELL_TOOLS.includes(name)) return "bash";
  if (name === "grep_search" || name === "glob_search") return "search";
  if (name === "read_resource" || name === "read_file") return "read";
  if (name === "write_to_file" || name === "replace_file_content" || name === "edit_file") return "edit";
  return name;
}

/** The message given to `git commit -m`, in double or single quotes; empty when there is none. */
export function commitMessageOf(command: string): string {
  const m = /-m\s+(?:"([^"]*)"|'([^']*)')/.exec(command);
  return m ? (m[1] ?? m[2] ?? "") : "";
}

/**
 * A commit call is verified by a lane commit whose message contains the quoted message, or
 * that was made within a minute of the call. An empty message never matches by text.
 */
export function isVerifiedCommit(f: MessageFeatures, m: QuorelMessage, commits: readonly GitCommit[]): boolean {
  if (!f.isCommit || !f.tool || commits.length === 0) return false;
  const quoted = commitMessageOf(commandOf(inputOf(f.tool)) ?? "");
  const at = timeOf(m);
  return commits.some(
    (c) =>
      (quoted !== "" && typeof c.message === "string" && c.message.includes(quoted)) ||
      (Number.isFinite(at) && Math.abs(c.timestamp * 1000 - at) <= 60_000),
  );
}

// ---- expanded card ------------------------------------------------------------------

export interface CardPlacement {
  left: number;
  top?: number;
  bottom?: number;
  maxHeight: number;
}

/** Beside the card; a card in the lower half of the window opens upward from its bottom. */
export function placeExpandedCard(card: { top: number; bottom: number; right: number }, windowHeight: number): CardPlacement {
  const maxHeight = Math.min(600, windowHeight - 40);
  const left = card.right + 12;
  if (card.top > windowHeight / 2) return { left, bottom: Math.max(20, windowHeight - card.bottom), maxHeight };
  return { left, top: Math.max(20, card.top), maxHeight };
}

// ---- date filter --------------------------------------------------------------------

const isMidnight = (d: Date) => d.getHours() === 0 && d.getMinutes() === 0 && d.getSeconds() === 0 && d.getMilliseconds() === 0;

/** The exclusive end of a filter: the next local midnight when the end is a midnight, else end + 1 ms. */
export function filterEndBound(end: Date): number {
  if (isMidnight(end)) return new Date(end.getFullYear(), end.getMonth(), end.getDate() + 1).getTime();
  return end.getTime() + 1;
}

/** Whether an instant lies in the filter: start included, end bound excluded, a missing side open. */
export function inDateFilter(ms: number, filter: DateFilter): boolean {
  if (filter.start && ms < filter.start.getTime()) return false;
  if (filter.end && ms >= filterEndBound(filter.end)) return false;
  return true;
}
