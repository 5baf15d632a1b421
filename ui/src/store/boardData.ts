// One lane of the session board built from a session's messages: its statistics, file
// edits, nearby commits, relevance and depth.
import { isObject, messageRole, toolCategory, toolUseOf, type QuorelMessage } from "../lib/messageParts";
import type { BoardGitCommit, QuorelSession } from "../api/types";

export type ZoomLevel = 0 | 1 | 2;

/** What the board highlights across its lanes. */
export type Brush =
  | { type: "tool"; value: string }
  | { type: "file"; value: string }
  | { type: "command"; value: string }
  | { type: "mcp"; value: string };

export interface BoardFileEdit {
  path: string;
  timestamp: string;
  messageId: string;
  type: "create" | "edit";
}

export interface BoardStats {
  totalTokens: number;
  inputTokens: number;
  outputTokens: number;
  cacheCreationTokens: number;
  cacheReadTokens: number;
  reasoningTokens: number;
  errorCount: number;
  durationMs: number;
  toolCount: number;
  fileEditCount: number;
  shellCount: number;
  commitCount: number;
  filesTouchedCount: number;
  hasMarkdownEdits: boolean;
  markdownEditCount: number;
  toolBreakdown: Record<string, number>;
  searchCount: number;
  webCount: number;
  mcpCount: number;
  fileToolCount: number;
  codeReadCount: number;
  gitToolCount: number;
}

export interface BoardSessionData {
  session: QuorelSession & { relevance: number };
  messages: QuorelMessage[];
  stats: BoardStats;
  fileEdits: BoardFileEdit[];
  gitCommits: BoardGitCommit[];
  depth: "deep" | "shallow";
}

const EDIT_NAMES = ["write_to_file", "replace_file_content", "multi_replace_file_content", "create_file", "edit_file", "Edit", "Replace"];
export const isEditingTool = (name: string) =>
  EDIT_NAMES.includes(name) || ["write", "edit", "replace", "patch"].some((w) => name.toLowerCase().includes(w));

const str = (v: unknown) => (typeof v === "string" ? v : null);
const nonBlank = (v: unknown) => (typeof v === "string" && v.trim() !== "" ? v : null);
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function isErrorMessage(m: QuorelMessage): boolean {
  const role = messageRole(m);
  if (role === "system") return (str(m.stopReasonSystem) ?? "").toLowerCase().includes("error");
  if (role === "user" && isObject(m.toolUseResult)) return m.toolUseResult.is_error === true || nonBlank(m.toolUseResult.stderr) !== null;
  return false;
}

const emptyStats = (): BoardStats => ({
  totalTokens: 0, inputTokens: 0, outputTokens: 0, cacheCreationTokens: 0, cacheReadTokens: 0, reasoningTokens: 0,
  errorCount: 0, durationMs: 0, toolCount: 0, fileEditCount: 0, shellCount: 0, commitCount: 0, filesTouchedCount: 0,
  hasMarkdownEdits: false, markdownEditCount: 0, toolBreakdown: {}, searchCount: 0, webCount: 0, mcpCount: 0,
  fileToolCount: 0, codeReadCount: 0, gitToolCount: 0,
});

const assistantTool = (m: QuorelMessage) => (messageRole(m) === "assistant" ? toolUseOf(m) : null);
const inputObject = (input: unknown): Record<string, unknown> => (isObject(input) ? input : {});

const COMMIT_MARGIN_S = 300;

export function buildBoardSession(session: QuorelSession, messages: QuorelMessage[], commits: readonly BoardGitCommit[]): BoardSessionData {
  const stats = emptyStats();
  const filesTouched = new Set<string>();
  const fileEdits: BoardFileEdit[] = [];
  const counted = new Set<string>();
  let mdToolPath = false;
  for (const m of messages) {
    if (isErrorMessage(m)) stats.errorCount += 1;
    const role = messageRole(m);
    if (role === "assistant") {
      if (isObject(m.usage)) {
        // Streamed replies repeat one message id over several records; count its usage once.
        const id = str(m.messageId) || str(m.uuid) || "";
        const key = `${session.session_id}|${id}`;
        if (!counted.has(key)) {
          counted.add(key);
          const u = m.usage;
          stats.inputTokens += num(u.input_tokens);
          stats.outputTokens += num(u.output_tokens);
          stats.cacheCreationTokens += num(u.cache_creation_input_tokens);
          stats.cacheReadTokens += num(u.cache_read_input_tokens);
          stats.reasoningTokens += num(u.reasoning_tokens);
        }
      }
      stats.durationMs += num(m.durationMs);
    }
    const tool = assistantTool(m);
    if (!tool) continue;
    stats.toolCount += 1;
    const name = tool.name;
    const input = inputObject(tool.input);
    stats.toolBreakdown[name] = (stats.toolBreakdown[name] ?? 0) + 1;
    const category = toolCategory(name);
    if (category === "terminal") {
      const command = str(input.CommandLine) ?? str(input.command) ?? "";
      if (command.trim().startsWith("git")) {
        stats.gitToolCount += 1;
        if (command.includes("git commit")) stats.commitCount += 1;
      } else stats.shellCount += 1;
    } else if (category === "search") stats.searchCount += 1;
    else if (category === "web") stats.webCount += 1;
    else if (category === "mcp") stats.mcpCount += 1;
    else if (category === "git") stats.gitToolCount += 1;
    else if (category === "file") stats.fileToolCount += 1;
    if (isEditingTool(name)) {
      stats.fileEditCount += 1;
      const touched = nonBlank(input.path) ?? nonBlank(input.file_path) ?? nonBlank(input.TargetFile) ?? nonBlank(input.key);
      if (touched) {
        filesTouched.add(touched);
        if (/\.(md|markdown)$/i.test(touched)) {
          stats.hasMarkdownEdits = true;
          stats.markdownEditCount += 1;
        }
      }
      const path = str(input.path) || str(input.file_path) || str(input.TargetFile);
      if (path) fileEdits.push({ path, timestamp: str(m.timestamp) ?? "", messageId: str(m.uuid) ?? "", type: name === "create_file" ? "create" : "edit" });
    } else if (category === "code") stats.codeReadCount += 1;
    const mdPath = str(input.path) ?? str(input.file_path);
    if (mdPath && mdPath.toLowerCase().endsWith(".md")) mdToolPath = true;
  }
  stats.totalTokens = stats.inputTokens + stats.outputTokens + stats.cacheCreationTokens + stats.cacheReadTokens + stats.reasoningTokens;
  stats.filesTouchedCount = filesTouched.size;

  const first = Date.parse(session.first_message_time ?? "");
  const last = Date.parse(session.last_modified);
  const gitCommits =
    Number.isFinite(first) && Number.isFinite(last)
      ? commits.filter((c) => c.timestamp >= first / 1000 - COMMIT_MARGIN_S && c.timestamp <= last / 1000 + COMMIT_MARGIN_S)
      : [];

  let relevance = 0.2;
  if (messages.length >= 3) {
    relevance = 0.5;
    if (stats.toolCount > 5) relevance += 0.3;
    if (stats.errorCount > 0) relevance += 0.2;
    if (mdToolPath) relevance += 0.2;
    if (stats.commitCount > 0) relevance += 0.3;
    relevance = Math.min(1, relevance);
  }
  return {
    session: { ...session, relevance },
    messages,
    stats,
    fileEdits,
    gitCommits,
    depth: messages.length > 15 || stats.toolCount > 5 ? "deep" : "shallow",
  };
}

/** Most relevant first, then the newest last message first. */
export function orderBoardSessions(lanes: readonly BoardSessionData[]): string[] {
  const time = (l: BoardSessionData) => {
    const t = Date.parse(l.session.last_message_time ?? "");
    return Number.isFinite(t) ? t : 0;
  };
  return [...lanes].sort((a, b) => b.session.relevance - a.session.relevance || time(b) - time(a)).map((l) => l.session.session_id);
}

/** The span from the earliest to the latest first-message and last-modified time of the sessions. */
export function sessionSpan(sessions: readonly QuorelSession[]): { start: Date; end: Date } | null {
  const times = sessions
    .flatMap((s) => [s.first_message_time, s.last_modified])
    .map((t) => (t ? Date.parse(t) : NaN))
    .filter((t) => Number.isFinite(t) && t > 0);
  if (times.length === 0) return null;
  return { start: new Date(Math.min(...times)), end: new Date(Math.max(...times)) };
}
