// Folding related messages into one row: background agent launches with their
// completions, runs of agent progress, and task-list tool calls with their results.
import { isObject, type QuorelMessage } from "../../../renderers/content/model";
import {
  hasTaskNotificationOpening,
  resultObject,
  taskIdsIn,
  textOf,
  timeOf,
  toolCallsOf,
  uuidOf,
} from "./messageParts";

export type AgentTaskStatus = "completed" | "error" | "async_launched";

export interface AgentTask {
  agentId: string;
  description: string;
  status: AgentTaskStatus;
  outputFile?: string;
  prompt?: string;
}

export interface AgentTaskGroup {
  tasks: AgentTask[];
  messageUuids: Set<string>;
}

export interface AgentProgressEntry {
  data: unknown;
  timestamp: string | undefined;
  uuid: string;
}

export interface AgentProgressGroup {
  entries: AgentProgressEntry[];
  agentId: string;
  messageUuids: Set<string>;
}

export interface TaskInfo {
  id?: string;
  subject?: string;
  status?: string;
  description?: string;
}

export interface TaskOperation {
  toolName: string;
  input: Record<string, unknown>;
  result?: unknown;
  task?: TaskInfo;
}

export type TaskRegistry = Map<string, { id: string; subject?: string; description?: string }>;

export interface TaskOperationGroup {
  operations: TaskOperation[];
  messageUuids: Set<string>;
  taskRegistry: TaskRegistry;
}

const LAUNCH_WINDOW_MS = 2_000;
const TASK_WINDOW_MS = 5_000;

const str = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

// ---- agent tasks --------------------------------------------------------------------

export function buildAgentTaskGroups(messages: readonly QuorelMessage[]): Map<string, AgentTaskGroup> {
  const launches: { m: QuorelMessage; uuid: string; time: number; task: AgentTask }[] = [];
  for (const m of messages) {
    const r = resultObject(m);
    const uuid = uuidOf(m);
    if (m.type !== "user" || !r || r.isAsync !== true || typeof r.agentId !== "string" || !uuid) continue;
    const status: AgentTaskStatus = r.status === "completed" || r.status === "error" ? r.status : "async_launched";
    const task: AgentTask = { agentId: r.agentId, description: str(r.description) ?? "", status };
    if (typeof r.outputFile === "string") task.outputFile = r.outputFile;
    if (typeof r.prompt === "string") task.prompt = r.prompt;
    launches.push({ m, uuid, time: timeOf(m) ?? 0, task });
  }
  const groups = new Map<string, AgentTaskGroup>();
  if (launches.length === 0) return groups;
  launches.sort((a, b) => a.time - b.time);

  const groupOfAgent = new Map<string, AgentTaskGroup>();
  let current: { first: number; group: AgentTaskGroup } | null = null;
  for (const l of launches) {
    if (!current || Math.abs(l.time - current.first) > LAUNCH_WINDOW_MS) {
      current = { first: l.time, group: { tasks: [], messageUuids: new Set() } };
      groups.set(l.uuid, current.group);
    }
    current.group.tasks.push(l.task);
    current.group.messageUuids.add(l.uuid);
    groupOfAgent.set(l.task.agentId, current.group);
  }

  const settle = (agentId: string, uuid: string, status: "completed" | "error") => {
    const group = groupOfAgent.get(agentId);
    if (!group) return;
    group.messageUuids.add(uuid);
    for (const t of group.tasks) if (t.agentId === agentId) t.status = status;
  };

  for (const m of messages) {
    const uuid = uuidOf(m);
    if (!uuid) continue;
    const r = resultObject(m);
    if (m.type === "user" && r && typeof r.agentId === "string") {
      const done = r.isAsync === false || (r.isAsync === undefined && (r.status === "completed" || r.status === "error"));
      if (done) settle(r.agentId, uuid, r.status === "error" ? "error" : "completed");
      continue;
    }
    const text = textOf(m);
    if (!hasTaskNotificationOpening(text)) continue;
    if (m.type === "queue-operation") {
      const first = taskIdsIn(text)[0];
      if (first !== undefined) settle(first, uuid, "completed");
    } else if (m.type === "user") {
      for (const id of taskIdsIn(text)) settle(id, uuid, "completed");
    }
  }
  return groups;
}

// ---- agent progress -----------------------------------------------------------------

/** The agent a progress record belongs to, when it is agent progress. */
export function progressAgentId(m: QuorelMessage): string | null {
  if (m.type !== "progress" || !isObject(m.data)) return null;
  const { type, agentId } = m.data;
  return type === "agent_progress" && typeof agentId === "string" && agentId !== "" ? agentId : null;
}

export function buildAgentProgressGroups(messages: readonly QuorelMessage[]): Map<string, AgentProgressGroup> {
  const groups = new Map<string, AgentProgressGroup>();
  let run: AgentProgressGroup | null = null;
  for (const m of messages) {
    const agentId = progressAgentId(m);
    const uuid = uuidOf(m);
    if (agentId === null || !uuid) {
      run = null;
      continue;
    }
    if (!run || run.agentId !== agentId) {
      run = { entries: [], agentId, messageUuids: new Set() };
      groups.set(uuid, run);
    }
    run.entries.push({ data: m.data, timestamp: m.timestamp, uuid });
    run.messageUuids.add(uuid);
  }
  return groups;
}

// ---- task operations ----------------------------------------------------------------

const TASK_TOOLS = new Set(["TaskCreate", "TaskUpdate", "TaskGet", "TaskList", "TaskOutput", "TodoWrite", "TodoRead"]);

function buildTaskRegistry(messages: readonly QuorelMessage[]): TaskRegistry {
  const registry: TaskRegistry = new Map();
  for (const m of messages) {
    if (m.type === "assistant") {
      for (const call of toolCallsOf(m)) {
        if (call.name !== "TaskCreate") continue;
        const subject = str(call.input.subject);
        const description = str(call.input.description);
        if (subject === undefined && description === undefined) continue;
        const key = `_pending_${call.id}`;
        registry.set(key, { id: key, ...(subject !== undefined ? { subject } : {}), ...(description !== undefined ? { description } : {}) });
      }
    }
    const task = resultObject(m)?.task;
    if (isObject(task) && task.id !== undefined && task.id !== null) {
      const id = String(task.id);
      if (registry.has(id)) continue;
      const subject = str(task.subject) ?? str(task.description);
      const description = str(task.description);
      registry.set(id, { id, ...(subject !== undefined ? { subject } : {}), ...(description !== undefined ? { description } : {}) });
    }
  }
  return registry;
}

function isTaskResult(m: QuorelMessage): boolean {
  if (m.type !== "user" && m.type !== "assistant") return false;
  const r = resultObject(m);
  if (!r) return false;
  return isObject(r.task) || Array.isArray(r.tasks) || (r.success !== undefined && typeof r.taskId === "string");
}

function taskFromResult(r: Record<string, unknown>, input: Record<string, unknown>): TaskInfo | undefined {
  const set = (info: TaskInfo, key: keyof TaskInfo, v: string | undefined) => {
    if (v !== undefined) info[key] = v;
  };
  if (isObject(r.task)) {
    const t = r.task;
    const info: TaskInfo = {};
    const id = t.id ?? t.task_id;
    if (id !== undefined && id !== null) info.id = String(id);
    set(info, "subject", str(t.subject) ?? str(input.subject));
    set(info, "status", str(t.status));
    set(info, "description", str(t.description) ?? str(input.description));
    return info;
  }
  if (typeof r.taskId === "string") {
    const info: TaskInfo = { id: r.taskId };
    set(info, "status", isObject(r.statusChange) ? str(r.statusChange.to) : undefined);
    set(info, "subject", str(input.subject));
    return info;
  }
  return undefined;
}

export function buildTaskOperationGroups(messages: readonly QuorelMessage[]): Map<string, TaskOperationGroup> {
  const taskRegistry = buildTaskRegistry(messages);
  const groups = new Map<string, TaskOperationGroup>();
  let open: { leader: string; group: TaskOperationGroup; lastTime: number; pending: TaskOperation[] } | null = null;

  const close = () => {
    if (!open) return;
    open.group.operations.push(...open.pending);
    if (open.group.operations.length > 0) groups.set(open.leader, open.group);
    open = null;
  };

  for (const m of messages) {
    const time = timeOf(m);
    const uuid = uuidOf(m);
    if (time === null || !uuid) continue;
    const within = open !== null && time - open.lastTime <= TASK_WINDOW_MS;

    const calls = m.type === "assistant" ? toolCallsOf(m).filter((c) => TASK_TOOLS.has(c.name)) : [];
    if (calls.length > 0) {
      const pending = calls.map((c) => ({ toolName: c.name, input: c.input }));
      if (open && within) {
        open.group.messageUuids.add(uuid);
        open.pending = pending;
      } else {
        close();
        open = { leader: uuid, group: { operations: [], messageUuids: new Set([uuid]), taskRegistry }, lastTime: time, pending };
      }
      continue;
    }
    if (open && isTaskResult(m)) {
      if (!within) {
        close();
        continue;
      }
      const r = resultObject(m)!;
      for (const op of open.pending) {
        op.result = m.toolUseResult;
        const task = taskFromResult(r, op.input);
        if (task) op.task = task;
      }
      open.group.operations.push(...open.pending);
      open.pending = [];
      open.group.messageUuids.add(uuid);
      open.lastTime = time;
      continue;
    }
    if (m.type === "progress" || m.type === "system") continue;
    if (open && !within) close();
  }
  close();
  return groups;
}
