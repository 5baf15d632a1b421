// Row keys and height estimates for the virtual list, so that the first layout is close
// to the measured one and scroll positions hold while rows are measured.
import { isEmptyMessage, type QuorelMessage } from "../../../renderers/content/model";
import type { GroupMaps, MessageListItem } from "./flatten";

const TEXT_LIMIT = 16_000;
const CHARS_PER_LINE = 88;
const LINE_PX = 18;

export function itemKey(item: MessageListItem | undefined, index: number): string {
  if (!item) return `missing:${index}`;
  switch (item.type) {
    case "message":
      return item.message.uuid ?? `message:${index}`;
    case "date-divider":
      return `date-divider:${item.timestamp}:${index}`;
    case "hidden-placeholder":
      return `hidden:${item.hiddenUuids[0] ?? index}:${item.hiddenCount}`;
  }
}

/** Characters and line breaks of a value, walking containers by value, up to the limit. */
function countText(values: unknown[]): { chars: number; breaks: number } {
  let chars = 0;
  let breaks = 0;
  const stack = values.slice().reverse();
  while (stack.length > 0 && chars < TEXT_LIMIT) {
    const v = stack.pop();
    if (typeof v === "string") {
      const take = v.length > TEXT_LIMIT - chars ? v.slice(0, TEXT_LIMIT - chars) : v;
      chars += take.length;
      for (let i = take.indexOf("\n"); i >= 0; i = take.indexOf("\n", i + 1)) breaks++;
    } else if (typeof v === "number" || typeof v === "boolean") {
      chars += String(v).length;
    } else if (Array.isArray(v)) {
      for (let i = v.length - 1; i >= 0; i--) stack.push(v[i]);
    } else if (v !== null && typeof v === "object") {
      const vals = Object.values(v);
      for (let i = vals.length - 1; i >= 0; i--) stack.push(vals[i]);
    }
  }
  return { chars, breaks };
}

const hasToolActivity = (m: QuorelMessage) =>
  (m.toolUse !== undefined && m.toolUse !== null) ||
  (m.toolUseResult !== undefined && m.toolUseResult !== null) ||
  (Array.isArray(m.content) && m.content.some((b) => typeof b === "object" && b !== null && ((b as { type?: unknown }).type === "tool_use" || (b as { type?: unknown }).type === "tool_result")));

// Estimates are asked for every row whenever the list changes; a message's own figures
// do not change, so they are worked out once per record.
const allowanceCache = new WeakMap<QuorelMessage, number>();
const emptyCache = new WeakMap<QuorelMessage, boolean>();

function isEmptyCached(m: QuorelMessage): boolean {
  let v = emptyCache.get(m);
  if (v === undefined) {
    v = isEmptyMessage(m);
    emptyCache.set(m, v);
  }
  return v;
}

export function textAllowance(m: QuorelMessage): number {
  let v = allowanceCache.get(m);
  if (v === undefined) {
    v = computeAllowance(m);
    allowanceCache.set(m, v);
  }
  return v;
}

function computeAllowance(m: QuorelMessage): number {
  const { chars, breaks } = countText([m.content, m.summary, m.data, m.toolUse, m.toolUseResult]);
  if (chars === 0 && breaks === 0) return 0;
  const lines = Math.max(Math.ceil(chars / CHARS_PER_LINE), breaks + 1);
  const free = m.type === "progress" ? 2 : 4;
  const cap = hasToolActivity(m) ? 2_200 : 1_400;
  return Math.min(Math.max(0, lines - free) * LINE_PX, cap);
}

/** Whether a message row draws nothing (its block is kept at zero height). */
export function isUndrawnRow(item: MessageListItem, insideSubagent: boolean): boolean {
  if (item.type !== "message") return false;
  const m = item.message;
  if (item.isGroupMember || item.isProgressGroupMember || item.isTaskOperationGroupMember) return true;
  if (m.isSidechain && !insideSubagent) return true;
  return isEmptyCached(m);
}

export function estimateItemHeight(item: MessageListItem | undefined, insideSubagent: boolean): number {
  if (!item) return 20;
  if (item.type === "hidden-placeholder") return 40;
  if (item.type === "date-divider") return 36;
  if (isUndrawnRow(item, insideSubagent)) return 0;
  const m = item.message;
  if (item.isGroupLeader) return 150 + 40 * (item.agentTaskGroup?.length ?? 0) + textAllowance(m);
  if (item.isProgressGroupLeader) return 120;
  if (m.type === "summary") return 80;
  if (m.type === "progress") return 60 + textAllowance(m);
  const hasResult = m.toolUseResult !== undefined && m.toolUseResult !== null;
  if ((m.type === "user" || m.type === "assistant") && hasResult) return 200 + textAllowance(m);
  if (m.type === "assistant") return 180 + textAllowance(m) - (item.isContinuation ? 28 : 0);
  if (m.type === "user") return 120 + textAllowance(m);
  if (m.type === "system") return 100 + textAllowance(m);
  return 120 + textAllowance(m);
}

/** The measured height of a row: hidden rows count 0, an unmeasured 0 counts 20. */
export function measuredHeight(element: Element): number {
  if (element.getAttribute("aria-hidden") === "true") return 0;
  const h = element.getBoundingClientRect().height;
  return h === 0 ? 20 : h;
}

/** Members of agent-task and agent-progress groups point at their leader; task-operation members do not. */
export function leadersOfMembers(groups: Pick<GroupMaps, "agentTasks" | "agentProgress">): Map<string, string> {
  const leaders = new Map<string, string>();
  for (const map of [groups.agentTasks, groups.agentProgress]) {
    for (const [leader, g] of map) for (const u of g.messageUuids) if (u !== leader) leaders.set(u, leader);
  }
  return leaders;
}

/** The row to scroll to for a uuid: members of agent groups resolve to their leader's row. */
export function scrollIndexFor(indexByUuid: ReadonlyMap<string, number>, leaders: ReadonlyMap<string, string>, uuid: string): number | undefined {
  const index = indexByUuid.get(uuid);
  if (index === undefined) return undefined;
  const leader = leaders.get(uuid);
  return leader === undefined ? index : (indexByUuid.get(leader) ?? index);
}
