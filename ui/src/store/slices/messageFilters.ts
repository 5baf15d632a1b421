// Filters of the message view, the target message of a jump, and the open states of the
// message navigator and the minimap.
import { client } from "../client";
import type { SliceCreator } from "../state";

export interface DateFilter {
  start: Date | null;
  end: Date | null;
}

export interface MessageFilter {
  roles: { user: boolean; assistant: boolean };
  contentTypes: { text: boolean; thinking: boolean; toolCalls: boolean; commands: boolean; parallelTasks: boolean };
}

export type MessageRole = keyof MessageFilter["roles"];
export type MessageContentType = keyof MessageFilter["contentTypes"];

export const defaultMessageFilter = (): MessageFilter => ({
  roles: { user: true, assistant: true },
  contentTypes: { text: true, thinking: true, toolCalls: true, commands: true, parallelTasks: true },
});

/** Whether the filter hides anything: some role or content type is switched off. */
export const isFilterActive = ({ roles, contentTypes }: MessageFilter): boolean => [...Object.values(roles), ...Object.values(contentTypes)].some((v) => !v);

const FILTER_KEY = "message-filter";

/** The stored filter; a flag that is not a boolean falls back to shown. */
export function readMessageFilter(): MessageFilter {
  const filter = defaultMessageFilter();
  let stored: unknown;
  try {
    const raw = localStorage.getItem(FILTER_KEY);
    if (raw === null) return filter;
    stored = JSON.parse(raw);
  } catch {
    return filter;
  }
  if (typeof stored !== "object" || stored === null) return filter;
  const { roles, contentTypes } = stored as Record<string, unknown>;
  if (typeof roles !== "object" || roles === null || typeof contentTypes !== "object" || contentTypes === null) return filter;
  const flag = (o: object, k: string) => {
    const v = (o as Record<string, unknown>)[k];
    return typeof v === "boolean" ? v : true;
  };
  for (const k of Object.keys(filter.roles) as MessageRole[]) filter.roles[k] = flag(roles, k);
  for (const k of Object.keys(filter.contentTypes) as MessageContentType[]) filter.contentTypes[k] = flag(contentTypes, k);
  return filter;
}

function writeMessageFilter(filter: MessageFilter): void {
  try {
    localStorage.setItem(FILTER_KEY, JSON.stringify(filter));
  } catch {
    // Storage may be full or disabled; the filter still applies for this page.
  }
}

export function readFlag(key: string, absent: boolean): boolean {
  try {
    const v = localStorage.getItem(key);
    return v === null ? absent : v === "true";
  } catch {
    return absent;
  }
}

export function writeFlag(key: string, value: boolean): void {
  try {
    localStorage.setItem(key, String(value));
  } catch {
    // As above: not remembered, still in force.
  }
}

export interface MessageFiltersSlice {
  dateFilter: DateFilter;
  userOnlyFilter: boolean;
  showParallelTasksInNavigator: boolean;
  messageFilter: MessageFilter;
  targetMessageUuid: string | null;
  shouldHighlightTarget: boolean;
  isNavigatorOpen: boolean;
  isMinimapOpen: boolean;

  setDateFilter(filter: DateFilter): void;
  clearDateFilter(): void;
  setUserOnlyFilter(on: boolean): void;
  toggleUserOnlyFilter(): void;
  setShowParallelTasksInNavigator(on: boolean): void;
  toggleShowParallelTasksInNavigator(): void;
  toggleRole(role: MessageRole): void;
  toggleContentType(type: MessageContentType): void;
  resetMessageFilter(): void;
  isMessageFilterActive(): boolean;

  navigateToMessage(uuid: string, options?: { historyMode?: "push" | "replace" | "none" }): void;
  clearTargetMessage(): void;

  toggleNavigator(): void;
  setNavigatorOpen(open: boolean): void;
  toggleMinimap(): void;
  setMinimapOpen(open: boolean): void;
}

export const createMessageFiltersSlice: SliceCreator<MessageFiltersSlice> = (set, get) => {
  const setFilter = (filter: MessageFilter) => {
    set({ messageFilter: filter });
    writeMessageFilter(filter);
  };
  const setNavigator = (open: boolean) => {
    set({ isNavigatorOpen: open });
    writeFlag("navigator-open", open);
  };
  const setMinimap = (open: boolean) => {
    set({ isMinimapOpen: open });
    writeFlag("minimap-open", open);
  };
  return {
    dateFilter: { start: null, end: null },
    userOnlyFilter: false,
    showParallelTasksInNavigator: true,
    messageFilter: readMessageFilter(),
    targetMessageUuid: null,
    shouldHighlightTarget: false,
    isNavigatorOpen: readFlag("navigator-open", true),
    isMinimapOpen: readFlag("minimap-open", false),

    setDateFilter: (dateFilter) => set({ dateFilter }),
    clearDateFilter: () => set({ dateFilter: { start: null, end: null } }),
    setUserOnlyFilter: (userOnlyFilter) => set({ userOnlyFilter }),
    toggleUserOnlyFilter: () => set({ userOnlyFilter: !get().userOnlyFilter }),
    setShowParallelTasksInNavigator: (showParallelTasksInNavigator) => set({ showParallelTasksInNavigator }),
    toggleShowParallelTasksInNavigator: () => set({ showParallelTasksInNavigator: !get().showParallelTasksInNavigator }),
    toggleRole(role) {
      const f = get().messageFilter;
      setFilter({ ...f, roles: { ...f.roles, [role]: !f.roles[role] } });
    },
    toggleContentType(type) {
      const f = get().messageFilter;
      setFilter({ ...f, contentTypes: { ...f.contentTypes, [type]: !f.contentTypes[type] } });
    },
    resetMessageFilter: () => setFilter(defaultMessageFilter()),
    isMessageFilterActive: () => isFilterActive(get().messageFilter),

    navigateToMessage(uuid, options) {
      set({ targetMessageUuid: uuid, shouldHighlightTarget: true });
      const session = get().selectedSession;
      client().writeDeepLink(
        { sessionId: session ? session.actual_session_id || session.session_id : null, messageId: uuid },
        options?.historyMode ?? "push",
      );
    },
    clearTargetMessage: () => set({ targetMessageUuid: null, shouldHighlightTarget: false }),

    toggleNavigator: () => setNavigator(!get().isNavigatorOpen),
    setNavigatorOpen: setNavigator,
    toggleMinimap: () => setMinimap(!get().isMinimapOpen),
    setMinimapOpen: setMinimap,
  };
};
