// From the filtered messages to the rows of the list: de-duplication, local command
// output folded into its command, thread order (or time order when the thread is
// incomplete), day dividers, placeholders for hidden messages and continuation rows.
import type { QuorelMessage } from "../../../renderers/content/model";
import type { AgentProgressGroup, AgentTask, AgentTaskGroup, TaskOperation, TaskOperationGroup, TaskRegistry } from "./groups";
import { progressAgentId } from "./groups";
import { parentOf, textOf, timeOf, uuidOf } from "./messageParts";

export interface MessageItem {
  type: "message";
  message: QuorelMessage;
  depth: 0;
  originalIndex: number;
  isGroupLeader: boolean;
  isGroupMember: boolean;
  isProgressGroupLeader: boolean;
  isProgressGroupMember: boolean;
  isTaskOperationGroupLeader: boolean;
  isTaskOperationGroupMember: boolean;
  agentTaskGroup?: AgentTask[];
  agentProgressGroup?: { entries: AgentProgressGroup["entries"]; agentId: string };
  taskOperationGroup?: TaskOperation[];
  taskRegistry?: TaskRegistry;
  isContinuation: boolean;
}

export interface DateDividerItem {
  type: "date-divider";
  timestamp: string;
}

export interface HiddenPlaceholderItem {
  type: "hidden-placeholder";
  hiddenCount: number;
  hiddenUuids: string[];
}

export type MessageListItem = MessageItem | DateDividerItem | HiddenPlaceholderItem;

export interface GroupMaps {
  agentTasks: Map<string, AgentTaskGroup>;
  agentProgress: Map<string, AgentProgressGroup>;
  taskOperations: Map<string, TaskOperationGroup>;
}

/** A uuid keeps its first position and the data of its last copy. */
export function dedupeMessages(messages: readonly QuorelMessage[]): QuorelMessage[] {
  const slot = new Map<string, number>();
  const out: QuorelMessage[] = [];
  for (const m of messages) {
    const uuid = uuidOf(m);
    if (uuid === undefined) {
      out.push(m);
      continue;
    }
    const at = slot.get(uuid);
    if (at === undefined) {
      slot.set(uuid, out.length);
      out.push(m);
    } else {
      out[at] = m;
    }
  }
  return out;
}

const STDOUT = /<local-command-stdout>([\s\S]*?)<\/local-command-stdout>/g;
const CAVEAT = /<local-command-caveat>[\s\S]*?<\/local-command-caveat>/g;

function isLocalCommandOutput(text: string): boolean {
  if (text.replace(STDOUT, "").replace(CAVEAT, "").trim() !== "") return false;
  return [...text.matchAll(STDOUT)].some((m) => m[1]!.trim() !== "");
}

/**
 * Folds a local command's output message into the command message it answers. The
 * output's own children move to the command, so that the thread stays whole.
 */
export function mergeLocalCommandOutput(messages: QuorelMessage[]): QuorelMessage[] {
  const byUuid = new Map<string, number>();
  messages.forEach((m, i) => {
    const u = uuidOf(m);
    if (u !== undefined) byUuid.set(u, i);
  });
  const out = messages.slice();
  const dropped = new Map<string, string>(); // output uuid -> command uuid
  messages.forEach((m, i) => {
    const parent = parentOf(m);
    const text = textOf(m);
    if (parent === undefined || !isLocalCommandOutput(text)) return;
    const pi = byUuid.get(parent);
    if (pi === undefined || dropped.has(parent)) return;
    const command = out[pi]!;
    const commandText = textOf(command);
    if (!/<command-name>[\s\S]*?<\/command-name>/.test(commandText)) return;
    out[pi] = { ...command, content: `${commandText}\n${text}` };
    dropped.set(uuidOf(m)!, parent);
    out[i] = undefined as never;
  });
  if (dropped.size === 0) return messages;
  const resolve = (u: string): string => {
    let cur = u;
    while (dropped.has(cur)) cur = dropped.get(cur)!;
    return cur;
  };
  return out
    .filter((m) => m !== undefined)
    .map((m) => {
      const p = parentOf(m);
      if (p === undefined || !dropped.has(p)) return m;
      const { parent_uuid: _old, ...rest } = m;
      return { ...rest, parentUuid: resolve(p) };
    });
}

const byTime = (a: QuorelMessage, b: QuorelMessage) => (timeOf(a) ?? 0) - (timeOf(b) ?? 0);

/** Thread order from the parent links; time order when some parent is not loaded. */
export function orderMessages(messages: QuorelMessage[]): QuorelMessage[] {
  const known = new Set(messages.map(uuidOf).filter((u): u is string => u !== undefined));
  const children = new Map<string | undefined, QuorelMessage[]>();
  for (const m of messages) {
    const p = parentOf(m);
    const list = children.get(p);
    if (list) list.push(m);
    else children.set(p, [m]);
  }
  const roots = children.get(undefined);
  if (!roots) return messages.slice().sort(byTime);
  for (const list of children.values()) list.sort(byTime);

  const order: QuorelMessage[] = [];
  const visited = new Set<QuorelMessage>();
  const stack = roots.slice().reverse();
  while (stack.length > 0) {
    const m = stack.pop()!;
    if (visited.has(m)) continue;
    visited.add(m);
    order.push(m);
    const u = uuidOf(m);
    const kids = u !== undefined && known.has(u) ? children.get(u) : undefined;
    if (kids) for (let i = kids.length - 1; i >= 0; i--) if (!visited.has(kids[i]!)) stack.push(kids[i]!);
  }
  return order.length === messages.length ? order : messages.slice().sort(byTime);
}

const CONTINUATION_MS = 300_000;

function continues(prev: QuorelMessage, m: QuorelMessage): boolean {
  if (prev.type !== "assistant" || m.type !== "assistant") return false;
  if ((prev.model ?? undefined) !== (m.model ?? undefined)) return false;
  if (Boolean(prev.isSidechain) !== Boolean(m.isSidechain)) return false;
  const a = timeOf(prev);
  const b = timeOf(m);
  if (a === null || b === null) return false;
  return b - a >= 0 && b - a <= CONTINUATION_MS;
}

function localDayKey(t: number): string {
  const d = new Date(t);
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

/**
 * The rows of the list, from messages already passed through `dedupeMessages`. Hidden
 * messages (capture mode) become placeholders, one per run of consecutive hidden
 * messages; their replies stay in the list.
 */
export function flattenMessages(unique: QuorelMessage[], groups: GroupMaps, hiddenIds: readonly string[] = []): MessageListItem[] {
  const ordered = orderMessages(mergeLocalCommandOutput(unique));
  const hidden = new Set(hiddenIds);
  const memberOf = (map: Map<string, { messageUuids: Set<string> }>) => {
    const s = new Set<string>();
    for (const g of map.values()) for (const u of g.messageUuids) s.add(u);
    return s;
  };
  const taskMembers = memberOf(groups.agentTasks);
  const progressMembers = memberOf(groups.agentProgress);
  const operationMembers = memberOf(groups.taskOperations);

  const items: MessageListItem[] = [];
  let pendingHidden: string[] = [];
  let lastDay: string | null = null;
  let prev: QuorelMessage | null = null;
  let shown = 0;

  const flushHidden = () => {
    if (pendingHidden.length === 0) return;
    items.push({ type: "hidden-placeholder", hiddenCount: pendingHidden.length, hiddenUuids: pendingHidden });
    pendingHidden = [];
    prev = null;
  };

  for (const m of ordered) {
    const uuid = uuidOf(m);
    if (uuid !== undefined && hidden.has(uuid)) {
      pendingHidden.push(uuid);
      continue;
    }
    flushHidden();
    const t = timeOf(m);
    if (t !== null) {
      const day = localDayKey(t);
      if (day !== lastDay) {
        items.push({ type: "date-divider", timestamp: m.timestamp as string });
        prev = null;
        lastDay = day;
      }
    }
    const u = uuid ?? "";
    const taskGroup = groups.agentTasks.get(u);
    const progressGroup = groups.agentProgress.get(u);
    const operationGroup = groups.taskOperations.get(u);
    const progressLeader = progressGroup !== undefined && progressAgentId(m) !== null;
    const item: MessageItem = {
      type: "message",
      message: m,
      depth: 0,
      originalIndex: shown++,
      isGroupLeader: taskGroup !== undefined,
      isGroupMember: taskGroup === undefined && taskMembers.has(u),
      isProgressGroupLeader: progressLeader,
      isProgressGroupMember: progressGroup === undefined && progressMembers.has(u),
      isTaskOperationGroupLeader: operationGroup !== undefined,
      isTaskOperationGroupMember: operationGroup === undefined && operationMembers.has(u),
      isContinuation: false,
    };
    if (taskGroup) item.agentTaskGroup = taskGroup.tasks;
    if (progressLeader) item.agentProgressGroup = { entries: progressGroup!.entries, agentId: progressGroup!.agentId };
    if (operationGroup) {
      item.taskOperationGroup = operationGroup.operations;
      item.taskRegistry = operationGroup.taskRegistry;
    }
    const leads = item.isGroupLeader || item.isProgressGroupLeader || item.isTaskOperationGroupLeader;
    item.isContinuation = !leads && prev !== null && continues(prev, m);
    items.push(item);
    prev = m;
  }
  flushHidden();
  return items;
}
