// The parts of a message record that every layer reads: its role, its text, its tool call
// and the category of a tool by its name.

export type JsonValue = unknown;

export interface ContentBlock {
  type: string;
  [field: string]: unknown;
}

export interface ToolUseBlock extends ContentBlock {
  type: "tool_use";
  id: string;
  name: string;
  input: unknown;
}

export interface QuorelMessage {
  uuid?: string;
  type?: string;
  role?: string;
  content?: string | unknown[] | null;
  toolUse?: { id?: unknown; name?: unknown; input?: unknown } | null;
  toolUseResult?: unknown;
  isSidechain?: boolean;
  timestamp?: string;
  model?: string;
  usage?: unknown;
  costUSD?: number | null;
  provider?: string;
  subtype?: string;
  summary?: string;
  data?: unknown;
  [field: string]: unknown;
}

export const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

export const isBlock = (v: unknown): v is ContentBlock => isObject(v) && typeof v.type === "string";

export function messageRole(m: QuorelMessage): string | undefined {
  return typeof m.role === "string" ? m.role : m.type;
}

export function messageText(m: QuorelMessage): string | null {
  if (typeof m.content === "string") return m.content;
  if (Array.isArray(m.content)) {
    const first = m.content.find((b): b is ContentBlock => isBlock(b) && b.type === "text");
    if (first && typeof first.text === "string" && first.text !== "") return first.text;
  }
  return null;
}

export function toolUseOf(m: QuorelMessage): ToolUseBlock | null {
  const tu = m.toolUse;
  if (messageRole(m) === "assistant" && isObject(tu) && typeof tu.name === "string") {
    return {
      type: "tool_use",
      id: typeof tu.id === "string" ? tu.id : "",
      name: tu.name,
      input: tu.input ?? {},
    };
  }
  if (Array.isArray(m.content)) {
    const block = m.content.find((b) => isBlock(b) && b.type === "tool_use");
    if (block) return block as ToolUseBlock;
  }
  return null;
}

// ---- tool categories ----------------------------------------------------------------

export type ToolCategory =
  | "code"
  | "file"
  | "search"
  | "web"
  | "task"
  | "terminal"
  | "git"
  | "mcp"
  | "info"
  | "document"
  | "neutral";

const EXACT_CATEGORIES: Record<string, ToolCategory> = {
  Read: "code",
  Write: "code",
  Edit: "code",
  MultiEdit: "code",
  NotebookEdit: "code",
  LSP: "code",
  Glob: "file",
  LS: "file",
  Grep: "search",
  WebSearch: "web",
  WebFetch: "web",
  web_search: "web",
  Task: "task",
  TodoWrite: "task",
  TodoRead: "task",
  Bash: "terminal",
  KillShell: "terminal",
  git: "git",
  mcp: "mcp",
  default: "info",
};

const WORD_CATEGORIES: [ToolCategory, string[]][] = [
  ["code", ["read", "write", "edit", "lsp", "notebook", "replace"]],
  ["search", ["grep", "search"]],
  ["file", ["glob", "ls", "create"]],
  ["task", ["task", "todo", "agent"]],
  ["terminal", ["bash", "command", "shell", "kill"]],
  ["git", ["git"]],
  ["web", ["web", "fetch", "http"]],
  ["mcp", ["mcp", "server"]],
  ["document", ["document", "pdf"]],
];

// A word counts at the start, after a letter (so "thread" reads as read, camelCase
// names split naturally), or as a whole underscore-separated part.
const wordPatterns = new Map<string, RegExp[]>();
function hasWord(name: string, word: string): boolean {
  let patterns = wordPatterns.get(word);
  if (!patterns) {
    patterns = [new RegExp(`(^|[a-z])${word}`, "i"), new RegExp(`(^|_)${word}(_|$)`, "i")];
    wordPatterns.set(word, patterns);
  }
  return patterns.some((p) => p.test(name));
}

export function toolCategory(name: string): ToolCategory {
  const exact = Object.prototype.hasOwnProperty.call(EXACT_CATEGORIES, name) ? EXACT_CATEGORIES[name] : undefined;
  if (exact) return exact;
  for (const [category, words] of WORD_CATEGORIES) {
    if (words.some((w) => hasWord(name, w))) return category;
    if (category === "file" && name.toLowerCase() === "file") return "file";
  }
  return "neutral";
}

