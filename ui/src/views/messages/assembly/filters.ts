// The role and content filters of the message view, and the detection of messages that
// belong to parallel agent work (hidden unless the user asks for them).
import { parallelAgentRules } from "../../../lib/providers";
import type { QuorelMessage } from "../../../renderers/content/model";
import type { MessageFilter } from "../../../store/slices/messageFilters";
import { buildAgentTaskGroups } from "./groups";
import { blocksOf, hasCompleteTaskNotification, textOf, toolCallsOf, toolResultIdsOf, uuidOf } from "./messageParts";

// ---- parallel tasks -----------------------------------------------------------------

function userHasText(m: QuorelMessage): boolean {
  if (typeof m.content === "string") return m.content !== "";
  return blocksOf(m).some((b) => b.type === "text" && typeof b.text === "string");
}

/** Turns (each from a user message with text) with two or more spawns: their agent calls and the answers to them. */
function turnParallel(mine: readonly QuorelMessage[], spawn: string, tools: ReadonlySet<string>, out: Set<QuorelMessage>): void {
  const turns: QuorelMessage[][] = [];
  for (const m of mine) {
    if ((m.type === "user" && userHasText(m)) || turns.length === 0) turns.push([]);
    turns[turns.length - 1]!.push(m);
  }
  for (const turn of turns) {
    const spawns = turn.reduce((n, m) => n + toolCallsOf(m).filter((c) => c.name === spawn).length, 0);
    if (spawns < 2) continue;
    const ids = new Set<string>();
    for (const m of turn) {
      const agentCalls = toolCallsOf(m).filter((c) => tools.has(c.name));
      if (agentCalls.length === 0) continue;
      out.add(m);
      for (const c of agentCalls) if (c.id) ids.add(c.id);
    }
    for (const m of turn) if (toolResultIdsOf(m).some((id) => ids.has(id))) out.add(m);
  }
}

/** Messages with two or more calls that name an agent or are calls of `tool`. */
function agentCalls(mine: readonly QuorelMessage[], tool: string, out: Set<QuorelMessage>): void {
  for (const m of mine) {
    const calls = toolCallsOf(m).filter((c) => (c.agentId !== undefined && c.agentId !== "") || c.name === tool);
    if (calls.length >= 2) out.add(m);
  }
}

/** Messages with two or more calls of `names`, plus the messages answering those calls. */
function multiAgentCalls(mine: readonly QuorelMessage[], names: ReadonlySet<string>, out: Set<QuorelMessage>): void {
  const ids = new Set<string>();
  for (const m of mine) {
    const calls = toolCallsOf(m).filter((c) => names.has(c.name));
    if (calls.length < 2) continue;
    out.add(m);
    for (const c of calls) if (c.id) ids.add(c.id);
  }
  for (const m of mine) if (toolResultIdsOf(m).some((id) => ids.has(id))) out.add(m);
}

/** The messages that belong to parallel agent work, by identity. */
export function detectParallelTasks(messages: readonly QuorelMessage[]): Set<QuorelMessage> {
  const out = new Set<QuorelMessage>();
  if (messages.length === 0) return out;
  const multiTaskMembers = new Set<string>();
  for (const g of buildAgentTaskGroups(messages).values()) {
    if (g.tasks.length >= 2) for (const u of g.messageUuids) multiTaskMembers.add(u);
  }
  for (const m of messages) {
    const uuid = uuidOf(m);
    if ((uuid && multiTaskMembers.has(uuid)) || hasCompleteTaskNotification(textOf(m))) out.add(m);
  }
  // Each provider's own marks, by the rule its catalogue entry gives.
  for (const [provider, rule] of parallelAgentRules()) {
    const mine = messages.filter((m) => m.provider === provider);
    if (mine.length === 0) continue;
    if (rule.kind === "turn") turnParallel(mine, rule.spawn, new Set(rule.tools), out);
    else if (rule.kind === "agents") agentCalls(mine, rule.tool, out);
    else multiAgentCalls(mine, new Set(rule.tools), out);
  }
  return out;
}

export type MessageCategory = "parallel-task";

const CATEGORY_DETECTORS: Record<MessageCategory, (messages: readonly QuorelMessage[]) => Set<QuorelMessage>> = {
  "parallel-task": detectParallelTasks,
};

/** The categories present in a list. */
export function messageCategories(messages: readonly QuorelMessage[]): Set<MessageCategory> {
  const found = new Set<MessageCategory>();
  if (messages.length === 0) return found;
  for (const [category, detect] of Object.entries(CATEGORY_DETECTORS) as [MessageCategory, typeof detectParallelTasks][]) {
    if (detect(messages).size > 0) found.add(category);
  }
  return found;
}

/** Drops the category's messages unless shown; `members` is the category's detection when already made. */
export function removeCategory(messages: QuorelMessage[], category: MessageCategory, show: boolean, members?: ReadonlySet<QuorelMessage>): QuorelMessage[] {
  if (messages.length === 0 || show) return messages;
  members ??= CATEGORY_DETECTORS[category](messages);
  return members.size === 0 ? messages : messages.filter((m) => !members.has(m));
}

// ---- role and content filter --------------------------------------------------------

const TOOL_BLOCKS = new Set([
  "tool_use",
  "tool_result",
  "server_tool_use",
  "web_search_tool_result",
  "mcp_tool_use",
  "mcp_tool_result",
  "web_fetch_tool_result",
  "code_execution_tool_result",
  "bash_code_execution_tool_result",
  "text_editor_code_execution_tool_result",
  "tool_search_tool_result",
]);

function blockEnabled(type: string, c: MessageFilter["contentTypes"]): boolean {
  if (type === "text") return c.text;
  if (type === "thinking" || type === "redacted_thinking") return c.thinking;
  if (TOOL_BLOCKS.has(type)) return c.toolCalls;
  if (type === "command") return c.commands;
  return true;
}

/** `parallel` is `detectParallelTasks(messages)` when the caller already has it. */
export function applyMessageFilter(messages: QuorelMessage[], filter: MessageFilter, parallel?: ReadonlySet<QuorelMessage>): QuorelMessage[] {
  const list = removeCategory(messages, "parallel-task", filter.contentTypes.parallelTasks, parallel);
  const { roles, contentTypes: c } = filter;
  if (roles.user && roles.assistant && c.text && c.thinking && c.toolCalls && c.commands) return list;
  const someContentOff = !(c.text && c.thinking && c.toolCalls && c.commands);
  return list.filter((m) => {
    if (m.type === "user") return roles.user;
    if (m.type !== "assistant") return true;
    if (!roles.assistant) return false;
    if (!someContentOff) return true;
    if (c.text && textOf(m) !== "") return true;
    if (blocksOf(m).some((b) => blockEnabled(b.type, c))) return true;
    const hasTool = (m.toolUse !== undefined && m.toolUse !== null) || (m.toolUseResult !== undefined && m.toolUseResult !== null);
    return c.toolCalls && hasTool;
  });
}
