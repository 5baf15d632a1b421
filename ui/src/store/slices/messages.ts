// The messages of the selected session, read backwards in pages from the newest end, and
// its sub-agent sessions.
import { client } from "../client";
import type { SliceCreator } from "../state";
import { errorText } from "../types";
import type { MessagePage, QuorelMessage, QuorelSession, SubagentSession } from "../../api/types";
import { normalizeProviderId, PRIMARY_PROVIDER } from "../../lib/providers";
import { emptySessionSearch } from "./sessionSearch";
import { clearSearchIndex } from "../../workers/searchClient";

export const MESSAGE_PAGE_SIZE = 200;
export const MAX_MESSAGE_REQUEST = 500;
export const HIDDEN_MESSAGE_TYPES: ReadonlySet<string> = new Set(["queue-operation", "progress", "file-history-snapshot"]);

export interface Pagination {
  currentOffset: number;
  pageSize: number;
  totalCount: number;
  hasMore: boolean;
  isLoadingMore: boolean;
}

export const initialPagination = (): Pagination => ({ currentOffset: 0, pageSize: 0, totalCount: 0, hasMore: false, isLoadingMore: false });

const EMPTY_MAP: ReadonlyMap<string, string> = new Map();

export interface SelectSessionOptions {
  historyMode?: "push" | "replace" | "none";
  /** Set by the sub-agent navigation: the selection steps into or out of a sub-agent. */
  intoSubagent?: boolean;
}

export interface MessagesSlice {
  messages: QuorelMessage[];
  pagination: Pagination;
  isLoadingMessages: boolean;
  /** Why the selected session's messages could not be read; the message pane shows it. */
  messagesError: string | null;
  subagentSessions: SubagentSession[];
  parentSessionStack: QuorelSession[];
  toolUseToSubagentMap: ReadonlyMap<string, string>;
  selectSession(session: QuorelSession, options?: SelectSessionOptions): Promise<void>;
  loadMoreMessages(): Promise<void>;
  ensureMessageLoaded(uuid: string): Promise<boolean>;
  fetchFullSessionMessages(): Promise<QuorelMessage[]>;
  loadSubagents(filePath: string, messages: QuorelMessage[]): Promise<void>;
  navigateToSubagent(row: SubagentSession): Promise<void>;
  navigateBackToParent(): Promise<void>;
}

/** What leaving a session resets; shared with the project actions. */
export const clearedMessages = () => ({
  messages: [] as QuorelMessage[],
  pagination: initialPagination(),
  isLoadingMessages: false,
  messagesError: null as string | null,
  subagentSessions: [] as SubagentSession[],
  parentSessionStack: [] as QuorelSession[],
  toolUseToSubagentMap: EMPTY_MAP,
});

function agentIdOf(m: QuorelMessage): string | null {
  if (m.type !== "progress" || m.data?.type !== "agent_progress") return null;
  const id = m.data.agentId;
  return typeof id === "string" && id !== "" ? id : null;
}

function sameMessages(a: readonly QuorelMessage[], b: readonly QuorelMessage[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (x === y) continue;
    if (x.uuid !== y.uuid || x.type !== y.type || x.timestamp !== y.timestamp) return false;
    if (JSON.stringify(x) !== JSON.stringify(y)) return false;
  }
  return true;
}

const providerOf = (s: QuorelSession) => normalizeProviderId(s.provider);
const withoutSystemRecords = (rows: QuorelMessage[]) => rows.filter((m) => !HIDDEN_MESSAGE_TYPES.has(m.type));

const paginationOf = (page: MessagePage): Pagination => ({
  currentOffset: page.next_offset,
  pageSize: MESSAGE_PAGE_SIZE,
  totalCount: page.total_count,
  hasMore: page.has_more,
  isLoadingMore: false,
});

export const createMessagesSlice: SliceCreator<MessagesSlice> = (set, get, ctx) => {
  // Moves with every selection; answers for an older selection are dropped.
  let selection = 0;
  let earlierQueue: Promise<unknown> = Promise.resolve();
  let fullFetch = new Map<string, Promise<QuorelMessage[]>>();
  let navigating = false;

  const visible = (rows: QuorelMessage[]) => (get().showSystemMessages ? rows : withoutSystemRecords(rows));
  // Inside a sub-agent session its own sidechain lines are the conversation.
  const excludeSidechain = () => get().excludeSidechain && get().parentSessionStack.length === 0;
  const stillSelected = (counter: number, path: string) => counter === selection && get().selectedSession?.file_path === path;

  const requestPage = (session: QuorelSession, offset: number, limit: number) =>
    client().api("load_provider_messages_paginated", {
      provider: providerOf(session),
      sessionPath: session.file_path,
      offset,
      limit,
      excludeSidechain: excludeSidechain(),
    });

  const readNewest = async (session: QuorelSession, wanted: number) => {
    let offset = 0;
    let rows: QuorelMessage[] = [];
    for (;;) {
      const page = await requestPage(session, offset, Math.min(wanted - offset, MAX_MESSAGE_REQUEST));
      rows = [...page.messages, ...rows];
      const stalled = page.next_offset === offset;
      offset = page.next_offset;
      if (!page.has_more || stalled || offset >= wanted) return { rows, page };
    }
  };

  const loadEarlier = (count: number) => {
    const counter = selection;
    const path = get().selectedSession?.file_path;
    const run = async () => {
      const session = get().selectedSession;
      const { pagination } = get();
      if (!session || !path || !stillSelected(counter, path) || !pagination.hasMore || pagination.isLoadingMore) return;
      set({ pagination: { ...pagination, isLoadingMore: true } });
      try {
        const page = await requestPage(session, pagination.currentOffset, count);
        if (!stillSelected(counter, path)) return;
        const held = new Set(get().messages.map((m) => m.uuid));
        const fresh = visible(page.messages.filter((m) => !held.has(m.uuid)));
        set({
          messages: [...fresh, ...get().messages],
          pagination: paginationOf(page),
        });
      } catch (e) {
        const text = errorText(e);
        console.error("Failed to load earlier messages:", e);
        ctx.notify.error("session.messages.loadEarlierError", { error: text });
        if (stillSelected(counter, path)) set({ pagination: { ...get().pagination, isLoadingMore: false } });
      }
    };
    const next = earlierQueue.then(run, run);
    earlierQueue = next.catch(() => {});
    return next;
  };

  return {
    ...clearedMessages(),

    async selectSession(session, options = {}) {
      const counter = ++selection;
      const previous = get().selectedSession;
      const refresh = previous?.file_path === session.file_path;
      const inside = options.intoSubagent === true || (refresh && get().parentSessionStack.length > 0);
      if (refresh) {
        if (get().messages.length === 0) set({ isLoadingMessages: true, messagesError: null });
      } else {
        clearSearchIndex();
        set({
          sessionSearch: emptySessionSearch(),
          messages: [],
          pagination: initialPagination(),
          isLoadingMessages: true,
          messagesError: null,
          subagentSessions: [],
          toolUseToSubagentMap: EMPTY_MAP,
          ...(inside ? {} : { parentSessionStack: [] }),
        });
      }
      get().setSelectedSession(session);
      const sessionId = session.actual_session_id || session.session_id;
      const link = client().readDeepLink?.() ?? { sessionId: null, messageId: null };
      client().writeDeepLink({ sessionId, messageId: link.sessionId === sessionId ? link.messageId : null }, options.historyMode ?? "push");
      fullFetch = new Map();

      const wanted = refresh ? Math.max(MESSAGE_PAGE_SIZE, get().pagination.currentOffset) : MESSAGE_PAGE_SIZE;
      try {
        const { rows, page } = await readNewest(session, wanted);
        if (!stillSelected(counter, session.file_path)) return;
        const shown = visible(rows);
        const pagination = paginationOf(page);
        if (refresh && sameMessages(shown, get().messages)) {
          set({ pagination, isLoadingMessages: false });
          return;
        }
        set({ messages: shown, pagination, isLoadingMessages: false });
        await get().loadSubagents(session.file_path, rows);
      } catch (e) {
        if (!stillSelected(counter, session.file_path)) return;
        const text = errorText(e);
        console.error("Failed to load session messages:", e);
        if (inside) ctx.notify.error("session.messages.subagentLoadError", { error: text });
        // One session that cannot be read is that session's trouble: its pane says so and
        // offers to read it again, while the rest of the app stays usable. A refresh that fails
        // keeps the messages already shown and says why in a notice.
        if (get().messages.length > 0) {
          if (!inside) ctx.notify.error("session.live.refreshSessionError", { error: text });
        } else set({ messagesError: text });
        set({ isLoadingMessages: false, pagination: { ...get().pagination, isLoadingMore: false } });
      }
    },

    loadMoreMessages: () => loadEarlier(MESSAGE_PAGE_SIZE),

    async ensureMessageLoaded(uuid) {
      if (get().messages.some((m) => m.uuid === uuid)) return true;
      const session = get().selectedSession;
      if (!session || !get().pagination.hasMore) return false;
      const counter = selection;
      let offset: number | null;
      try {
        offset = await client().api("get_provider_message_offset", {
          provider: providerOf(session),
          sessionPath: session.file_path,
          messageUuid: uuid,
          excludeSidechain: excludeSidechain(),
        });
      } catch (e) {
        console.error("Failed to locate message:", e);
        ctx.notify.error("session.messages.locateError", { error: errorText(e) });
        return false;
      }
      if (offset === null || offset === undefined || !stillSelected(counter, session.file_path)) return false;
      const target = offset + 1;
      while (stillSelected(counter, session.file_path) && get().pagination.hasMore && get().pagination.currentOffset < target) {
        const before = get().pagination.currentOffset;
        await loadEarlier(Math.min(target - before, MAX_MESSAGE_REQUEST));
        if (get().pagination.currentOffset === before) break;
      }
      return get().messages.some((m) => m.uuid === uuid);
    },

    fetchFullSessionMessages() {
      const session = get().selectedSession;
      if (!session) return Promise.resolve([]);
      if (!get().pagination.hasMore) return Promise.resolve(get().messages);
      const sidechain = excludeSidechain();
      const system = get().showSystemMessages;
      const key = `${session.file_path}\u0000${sidechain}\u0000${system}`;
      const cached = fullFetch.get(key);
      if (cached) return cached;
      const cache = fullFetch;
      const pending = client()
        .api("load_provider_messages", { provider: providerOf(session), sessionPath: session.file_path })
        .then((rows) => {
          const kept = sidechain ? rows.filter((m) => m.isSidechain !== true) : rows;
          return system ? kept : withoutSystemRecords(kept);
        });
      cache.set(key, pending);
      pending.catch(() => {
        if (cache.get(key) === pending) cache.delete(key);
      });
      return pending;
    },

    async loadSubagents(filePath, messages) {
      try {
        const rows = await client().api("get_session_subagents", { sessionPath: filePath });
        if (get().selectedSession?.file_path !== filePath) return;
        const map = new Map<string, string>();
        for (const r of rows) if (r.tool_use_id) map.set(r.tool_use_id, r.file_path);
        for (const m of messages) {
          const agent = agentIdOf(m);
          const parent = m.parentToolUseID;
          if (!agent || !parent || map.has(parent)) continue;
          const row = rows.find((r) => r.agent_id === agent);
          if (row) map.set(parent, row.file_path);
        }
        set({ subagentSessions: rows, toolUseToSubagentMap: map.size > 0 ? map : EMPTY_MAP });
      } catch (e) {
        if (get().selectedSession?.file_path !== filePath) return;
        ctx.notify.warning("session.messages.subagentListError", { error: errorText(e) });
        set({ subagentSessions: [], toolUseToSubagentMap: EMPTY_MAP });
      }
    },

    async navigateToSubagent(row) {
      const parent = get().selectedSession;
      if (navigating || !parent) return;
      navigating = true;
      try {
        set({ parentSessionStack: [...get().parentSessionStack, parent] });
        const sub: QuorelSession = {
          session_id: row.file_path,
          actual_session_id: row.agent_id,
          file_path: row.file_path,
          project_name: parent.project_name,
          provider: parent.provider ?? PRIMARY_PROVIDER,
          message_count: row.message_count,
          first_message_time: row.first_message_time ?? "",
          last_message_time: row.last_message_time ?? "",
          last_modified: row.last_message_time ?? "",
          has_tool_use: false,
          has_errors: false,
          summary: row.summary || row.agent_id,
        };
        await get().selectSession(sub, { intoSubagent: true });
      } finally {
        navigating = false;
      }
    },

    async navigateBackToParent() {
      const stack = get().parentSessionStack;
      if (navigating || stack.length === 0) return;
      navigating = true;
      try {
        const parent = stack[stack.length - 1]!;
        const rest = stack.slice(0, -1);
        set({ parentSessionStack: rest });
        await get().selectSession(parent, { intoSubagent: rest.length > 0 });
      } finally {
        navigating = false;
      }
    },
  };
};
