import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "./index";
import { setClient } from "./client";
import { deferred, mockClient, silentNotifier } from "../test/mockClient";
import { pagedLog } from "../test/pagedLog";
import { sessionRow as session } from "../test/rows";
import type { QuorelMessage } from "../api/types";
import { buildAgentProgressGroups } from "../views/messages/assembly/groups";
import { initI18n } from "../i18n";

initI18n();


const msg = (i: number, extra: Partial<QuorelMessage> = {}): QuorelMessage => ({ uuid: `m${i}`, type: i % 2 ? "assistant" : "user", timestamp: `t${i}`, ...extra });


const range = (n: number) => Array.from({ length: n }, (_, i) => msg(i));

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  setClient(null);
  vi.restoreAllMocks();
});

function setup(handlers: Parameters<typeof mockClient>[0]) {
  const c = mockClient({ get_session_subagents: [], ...handlers });
  setClient(c);
  const notify = silentNotifier();
  const store = createAppStore(notify);
  return { c, store, notify };
}

const pageCalls = (c: ReturnType<typeof mockClient>) =>
  c.callsOf("load_provider_messages_paginated").map((a) => [a!.offset, a!.limit]);

describe("paging from the newest end", () => {
  it("opens a 450-message session with the newest 200 and puts earlier pages in front while scrolling up", async () => {
    const { c, store } = setup({ load_provider_messages_paginated: pagedLog(range(450)) });
    await store.getState().selectSession(session("a"));
    expect(store.getState().messages.map((m) => m.uuid)).toEqual(range(450).slice(250).map((m) => m.uuid));
    expect(store.getState().pagination).toMatchObject({ currentOffset: 200, totalCount: 450, hasMore: true });

    await store.getState().loadMoreMessages();
    await store.getState().loadMoreMessages();
    await store.getState().loadMoreMessages(); // nothing more: no request
    expect(pageCalls(c)).toEqual([
      [0, 200],
      [200, 200],
      [400, 200],
    ]);
    expect(store.getState().messages.map((m) => m.uuid)).toEqual(range(450).map((m) => m.uuid));
    expect(store.getState().pagination).toMatchObject({ currentOffset: 450, hasMore: false, isLoadingMore: false });
    expect(c.callsOf("load_provider_messages_paginated")[0]).toMatchObject({ provider: "quorel", sessionPath: "/q/projects/p/a.jsonl", excludeSidechain: true });
  });

  it("a refresh reads as much again as was loaded, in requests of at most 500, and keeps the list when nothing changed", async () => {
    const { c, store } = setup({ load_provider_messages_paginated: pagedLog(range(1000)) });
    await store.getState().selectSession(session("a"));
    await store.getState().loadMoreMessages();
    await store.getState().loadMoreMessages();
    const held = store.getState().messages;
    expect(held).toHaveLength(600);
    c.calls.length = 0;

    await store.getState().selectSession(session("a"));
    expect(pageCalls(c)).toEqual([
      [0, 500],
      [500, 100],
    ]);
    expect(store.getState().messages).toBe(held);
  });

  it("a refresh that finds a new line replaces the list and reads as many from the end as were loaded", async () => {
    const rows = range(300);
    const { store } = setup({ load_provider_messages_paginated: pagedLog(rows) });
    await store.getState().selectSession(session("a"));
    await store.getState().loadMoreMessages();
    rows.push(msg(300));
    await store.getState().selectSession(session("a"));
    const s = store.getState();
    expect(s.messages.map((m) => m.uuid)).toEqual(rows.slice(1).map((m) => m.uuid));
    expect(s.pagination).toMatchObject({ currentOffset: 300, totalCount: 301, hasMore: true });
  });

  it("does not duplicate a message that an earlier page repeats", async () => {
    // A line was appended between the two reads, so the earlier page overlaps by one.
    const { store } = setup({
      load_provider_messages_paginated: (a) =>
        a!.offset === 0
          ? { messages: range(300).slice(100), total_count: 300, has_more: true, next_offset: 200 }
          : { messages: range(101), total_count: 301, has_more: false, next_offset: 301 },
    });
    await store.getState().selectSession(session("a"));
    await store.getState().loadMoreMessages();
    expect(store.getState().messages.map((m) => m.uuid)).toEqual(range(300).map((m) => m.uuid));
  });

  it("drops a late answer for a session the user already left", async () => {
    const slow = deferred<unknown>();
    const { store } = setup({
      load_provider_messages_paginated: (a) =>
        a!.sessionPath === "/q/projects/p/a.jsonl" ? slow.promise : { messages: [msg(9)], total_count: 1, has_more: false, next_offset: 1 },
    });
    const first = store.getState().selectSession(session("a"));
    await store.getState().selectSession(session("b"));
    slow.resolve({ messages: [msg(1)], total_count: 1, has_more: false, next_offset: 1 });
    await first;
    expect(store.getState().messages.map((m) => m.uuid)).toEqual(["m9"]);
    expect(store.getState().isLoadingMessages).toBe(false);
  });

  it("a failed first read is the session's error, not the application's, and a second read clears it; an earlier page's failure is a notice", async () => {
    let fail = true;
    const { store, notify } = setup({
      load_provider_messages_paginated: (a) => {
        if (fail) throw new Error("boom");
        if ((a!.offset as number) > 0) throw new Error("later boom");
        return pagedLog(range(300))(a);
      },
    });
    await store.getState().selectSession(session("a"));
    expect(store.getState()).toMatchObject({ isLoadingMessages: false, messagesError: "boom", error: null, messages: [] });
    // The pane's Retry reads the same session again.
    fail = false;
    await store.getState().selectSession(session("a"));
    expect(store.getState()).toMatchObject({ messagesError: null, isLoadingMessages: false, error: null });
    expect(store.getState().messages).toHaveLength(200);
    // A refresh that fails keeps what is shown and says why in a notice.
    fail = true;
    await store.getState().selectSession(session("a"));
    expect(store.getState()).toMatchObject({ messagesError: null, error: null });
    expect(store.getState().messages).toHaveLength(200);
    expect(notify.error).toHaveBeenCalledWith("session.live.refreshSessionError", { error: "boom" });
    fail = false;
    await store.getState().loadMoreMessages();
    expect(notify.error).toHaveBeenCalledWith("session.messages.loadEarlierError", { error: "later boom" });
    expect(store.getState().pagination.isLoadingMore).toBe(false);
    expect(store.getState().messages).toHaveLength(200);
  });
});

describe("ensureMessageLoaded", () => {
  it("loads earlier pages of at most 500 until the message's offset is covered", async () => {
    const { c, store } = setup({
      load_provider_messages_paginated: pagedLog(range(2000)),
      get_provider_message_offset: 1000,
    });
    await store.getState().selectSession(session("a"));
    c.calls.length = 0;
    const found = await store.getState().ensureMessageLoaded("m999");
    expect(found).toBe(true);
    expect(pageCalls(c)).toEqual([
      [200, 500],
      [700, 301],
    ]);
    expect(store.getState().pagination.currentOffset).toBe(1001);
  });

  it("answers false for an unknown message and for a failed lookup", async () => {
    let offset: unknown = null;
    const { store, notify } = setup({
      load_provider_messages_paginated: pagedLog(range(400)),
      get_provider_message_offset: () => {
        if (offset === "fail") throw new Error("nope");
        return offset;
      },
    });
    await store.getState().selectSession(session("a"));
    expect(await store.getState().ensureMessageLoaded("zz")).toBe(false);
    offset = "fail";
    expect(await store.getState().ensureMessageLoaded("zz")).toBe(false);
    expect(notify.error).toHaveBeenCalledWith("session.messages.locateError", { error: "nope" });
  });
});

describe("hidden types and sub-agents", () => {
  const progress = (i: number, agentId: string, parentToolUseID: string) =>
    msg(i, { type: "progress", parentToolUseID, data: { type: "agent_progress", agentId } });

  it("keeps progress lines out of the list yet maps their tool calls to sub-agent sessions", async () => {
    const rows = [msg(0), progress(1, "ag1", "tool-x"), msg(2)];
    const { store } = setup({
      load_provider_messages_paginated: pagedLog(rows),
      get_session_subagents: [
        { agent_id: "ag0", file_path: "/q/projects/p/a/subagents/agent-ag0.jsonl", tool_use_id: "tool-0", message_count: 3 },
        { agent_id: "ag1", file_path: "/q/projects/p/a/subagents/agent-ag1.jsonl", tool_use_id: null, message_count: 5 },
      ],
    });
    await store.getState().selectSession(session("a"));
    const s = store.getState();
    expect(s.messages.map((m) => m.uuid)).toEqual(["m0", "m2"]);
    expect([...s.toolUseToSubagentMap]).toEqual([
      ["tool-0", "/q/projects/p/a/subagents/agent-ag0.jsonl"],
      ["tool-x", "/q/projects/p/a/subagents/agent-ag1.jsonl"],
    ]);
  });

  it("steps into a sub-agent with its sidechain lines and back to the parent; another session empties the stack", async () => {
    const { c, store } = setup({
      load_provider_messages_paginated: (a) => pagedLog(a!.sessionPath === "/sub.jsonl" ? [msg(7)] : range(3))(a),
    });
    await store.getState().selectSession(session("a"));
    await store.getState().navigateToSubagent({ agent_id: "ag1", file_path: "/sub.jsonl", message_count: 1 });
    let s = store.getState();
    expect(s.selectedSession).toMatchObject({ file_path: "/sub.jsonl", actual_session_id: "ag1", summary: "ag1", provider: "quorel" });
    expect(s.parentSessionStack.map((p) => p.session_id)).toEqual(["a"]);
    expect(s.messages.map((m) => m.uuid)).toEqual(["m7"]);
    expect(c.callsOf("load_provider_messages_paginated").at(-1)).toMatchObject({ excludeSidechain: false });

    await store.getState().navigateBackToParent();
    s = store.getState();
    expect(s.selectedSession?.session_id).toBe("a");
    expect(s.parentSessionStack).toEqual([]);
    expect(s.messages.map((m) => m.uuid)).toEqual(["m0", "m1", "m2"]);

    await store.getState().navigateToSubagent({ agent_id: "ag1", file_path: "/sub.jsonl", message_count: 1 });
    await store.getState().selectSession(session("b"));
    expect(store.getState().parentSessionStack).toEqual([]);
  });

  it("groups consecutive progress lines of one agent under the first line's uuid", () => {
    const groups = buildAgentProgressGroups([progress(1, "a", "t"), progress(2, "a", "t"), progress(3, "b", "t"), msg(4), progress(5, "b", "t")]);
    expect([...groups].map(([k, g]) => [k, g.agentId, [...g.messageUuids]])).toEqual([
      ["m1", "a", ["m1", "m2"]],
      ["m3", "b", ["m3"]],
      ["m5", "b", ["m5"]],
    ]);
  });
});

describe("fetchFullSessionMessages", () => {
  it("shares one call per file and flags, drops sidechain and hidden lines, and forgets a failure", async () => {
    let calls = 0;
    const { store } = setup({
      load_provider_messages_paginated: pagedLog(range(300)),
      load_provider_messages: () => {
        calls++;
        if (calls === 1) throw new Error("first fails");
        return [msg(0), msg(1, { isSidechain: true }), msg(2, { type: "progress" }), msg(3)];
      },
    });
    await store.getState().selectSession(session("a"));
    await expect(store.getState().fetchFullSessionMessages()).rejects.toThrow("first fails");
    const [x, y] = await Promise.all([store.getState().fetchFullSessionMessages(), store.getState().fetchFullSessionMessages()]);
    expect(x.map((m) => m.uuid)).toEqual(["m0", "m3"]);
    expect(y).toBe(x);
    expect(calls).toBe(2);
  });
});
