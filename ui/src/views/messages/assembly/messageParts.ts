// Small readers of message records shared by the list assembly steps.
import { isBlock, isObject, messageText, type ContentBlock, type QuorelMessage } from "../../../renderers/content/model";

export interface ToolCall {
  id: string;
  name: string;
  input: Record<string, unknown>;
  agentId?: string;
}

export const uuidOf = (m: QuorelMessage): string | undefined => (typeof m.uuid === "string" && m.uuid !== "" ? m.uuid : undefined);

export function parentOf(m: QuorelMessage): string | undefined {
  const p = m.parentUuid ?? m.parent_uuid;
  return typeof p === "string" && p !== "" ? p : undefined;
}

/** Milliseconds since the epoch, or null when the time is missing or does not parse. */
export function timeOf(m: QuorelMessage): number | null {
  if (typeof m.timestamp !== "string" || m.timestamp === "") return null;
  const t = Date.parse(m.timestamp);
  return Number.isNaN(t) ? null : t;
}

export const blocksOf = (m: QuorelMessage): ContentBlock[] => (Array.isArray(m.content) ? m.content.filter(isBlock) : []);

/** The tool calls of a message: its tool_use blocks, else the assistant's structured `toolUse`. */
export function toolCallsOf(m: QuorelMessage): ToolCall[] {
  const calls: ToolCall[] = [];
  for (const b of blocksOf(m)) {
    if (b.type !== "tool_use") continue;
    calls.push({
      id: typeof b.id === "string" ? b.id : "",
      name: typeof b.name === "string" ? b.name : "",
      input: isObject(b.input) ? b.input : {},
      ...(typeof b.agentId === "string" ? { agentId: b.agentId } : {}),
    });
  }
  if (calls.length === 0 && m.type === "assistant" && isObject(m.toolUse)) {
    const tu = m.toolUse;
    calls.push({ id: typeof tu.id === "string" ? tu.id : "", name: typeof tu.name === "string" ? tu.name : "", input: isObject(tu.input) ? tu.input : {} });
  }
  return calls;
}

/** The tool-use ids answered by the message's tool_result blocks. */
export function toolResultIdsOf(m: QuorelMessage): string[] {
  return blocksOf(m)
    .filter((b) => b.type === "tool_result" && typeof b.tool_use_id === "string")
    .map((b) => b.tool_use_id as string);
}

export const textOf = (m: QuorelMessage): string => messageText(m) ?? "";

export const resultObject = (m: QuorelMessage): Record<string, unknown> | null => (isObject(m.toolUseResult) ? m.toolUseResult : null);

const TASK_NOTIFICATION_COMPLETE = /<task-notification>[\s\S]*?<\/task-notification>/;
export const hasCompleteTaskNotification = (text: string) => TASK_NOTIFICATION_COMPLETE.test(text);
export const hasTaskNotificationOpening = (text: string) => text.includes("<task-notification>");

export function taskIdsIn(text: string): string[] {
  return [...text.matchAll(/<task-id>([\s\S]*?)<\/task-id>/g)].map((m) => m[1]!.trim()).filter((id) => id !== "");
}
