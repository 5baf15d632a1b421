// The message list of the viewer, from loaded messages to rows.
import type { QuorelMessage } from "../../../renderers/content/model";
import type { MessageFilter } from "../../../store/slices/messageFilters";
import { applyMessageFilter, detectParallelTasks } from "./filters";
import { dedupeMessages, flattenMessages, type GroupMaps, type MessageListItem } from "./flatten";
import { buildAgentProgressGroups, buildAgentTaskGroups, buildTaskOperationGroups } from "./groups";
import { leadersOfMembers } from "./heights";

export * from "./filters";
export * from "./flatten";
export * from "./groups";
export * from "./heights";

export interface AssembledList {
  /** The filtered messages: the filter bar's count and the export input. */
  filtered: QuorelMessage[];
  groups: GroupMaps;
  items: MessageListItem[];
  /** Member uuid to its agent group's leader, for scrolling to members. */
  leaders: Map<string, string>;
  hasParallelTasks: boolean;
}

export function assembleMessageList(messages: QuorelMessage[], filter: MessageFilter, hiddenIds: readonly string[] | null): AssembledList {
  const parallel = detectParallelTasks(messages);
  const filtered = applyMessageFilter(messages, filter, parallel);
  const unique = dedupeMessages(filtered);
  const groups: GroupMaps = {
    agentTasks: buildAgentTaskGroups(unique),
    agentProgress: buildAgentProgressGroups(unique),
    taskOperations: buildTaskOperationGroups(unique),
  };
  return {
    filtered,
    groups,
    items: flattenMessages(unique, groups, hiddenIds ?? []),
    leaders: leadersOfMembers(groups),
    hasParallelTasks: parallel.size > 0,
  };
}
