import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { QuorelMessage } from "../../renderers/content/model";
import { mockClient, silentNotifier } from "../../test/mockClient";
import { clearSearchIndex, setSearchWorkerFactory } from "../../workers/searchClient";
import { setClient } from "../client";
import { createAppStore } from "..";
import type { QuorelSession } from "../../api/types";
import { readMessageFilter } from "./messageFilters";

const session: QuorelSession = {
  session_id: "s1",
  actual_session_id: "actual-1",
  file_path: "/q/projects/p/s1.jsonl",
  project_name: "p",
  message_count: 10,
  last_modified: "2026-01-01T00:00:00Z",
};

// Message 3 says foo twice, message 7 once (the second time inside a word).
const messages: QuorelMessage[] = Array.from({ length: 10 }, (_, i) => ({
  uuid: `m${i}`,
  type: i % 2 ? "assistant" : "user",
  content: i === 3 ? "foo and FOO" : i === 7 ? "a snafoo" : `message ${i}`,
}));

function storeWith(fetchFull: () => Promise<QuorelMessage[]>) {
  const store = createAppStore(silentNotifier());
  store.setState({ selectedSession: session, fetchFullSessionMessages: fetchFull } as never);
  return store;
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  setSearchWorkerFactory(() => {
    throw new Error("no worker in tests");
  });
});

afterEach(() => {
  clearSearchIndex();
  setSearchWorkerFactory(null);
  setClient(null);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("in-session search", () => {
  it("finds three matches, the newest first, and cycles through them", async () => {
    const store = storeWith(async () => messages);
    await store.getState().setSessionSearchQuery("foo");
    const s = () => store.getState().sessionSearch;
    expect(s().matches.map((m) => [m.messageUuid, m.matchIndex])).toEqual([
      ["m7", 0],
      ["m3", 1],
      ["m3", 0],
    ]);
    expect(s().currentMatchIndex).toBe(0);
    expect(s().results.map((m) => m.uuid)).toEqual(["m7", "m3", "m3"]);
    const visited = [0, 1, 2, 3].map(() => {
      store.getState().goToNextMatch();
      return s().currentMatchIndex;
    });
    expect(visited).toEqual([1, 2, 0, 1]);
    store.getState().goToMatchIndex(0);
    store.getState().goToPrevMatch();
    expect(s().currentMatchIndex).toBe(2);
    store.getState().goToMatchIndex(3);
    expect(console.warn).toHaveBeenCalledWith("[Search] Invalid match index: 3 (total: 3)");
    expect(s().currentMatchIndex).toBe(2);
  });

  it("gives the same hits before and after the in-page index is ready", async () => {
    vi.useFakeTimers();
    const store = storeWith(async () => messages);
    await store.getState().setSessionSearchQuery("foo");
    const before = store.getState().sessionSearch.matches;
    await vi.advanceTimersByTimeAsync(200);
    await store.getState().setSessionSearchQuery("foo");
    expect(store.getState().sessionSearch.matches).toEqual(before);
    expect(before).toHaveLength(3);
  });

  it("drops a late answer after the query moved on", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let calls = 0;
    const store = storeWith(async () => {
      if (calls++ === 0) await gate;
      return messages;
    });
    const slow = store.getState().setSessionSearchQuery("foo");
    await store.getState().setSessionSearchQuery("message 2");
    release();
    await slow;
    expect(store.getState().sessionSearch.query).toBe("message 2");
    expect(store.getState().sessionSearch.matches.map((m) => m.messageUuid)).toEqual(["m2"]);
  });

  it("reports a failure and keeps the query without matches", async () => {
    const notify = silentNotifier();
    const store = createAppStore(notify);
    store.setState({ selectedSession: session, fetchFullSessionMessages: async () => Promise.reject(new Error("disk gone")) } as never);
    await store.getState().setSessionSearchQuery("foo");
    expect(notify.error).toHaveBeenCalledWith("messageViewer.searchError", { error: "disk gone" });
    expect(store.getState().sessionSearch).toMatchObject({ query: "foo", matches: [], isSearching: false });
  });

  it("clears on a blank query and keeps the filter type", async () => {
    const store = storeWith(async () => messages);
    store.getState().setSearchFilterType("toolId");
    await store.getState().setSessionSearchQuery("foo");
    await store.getState().setSessionSearchQuery("  ");
    expect(store.getState().sessionSearch).toMatchObject({ query: "", matches: [], currentMatchIndex: -1, filterType: "toolId" });
  });
});

describe("message filter persistence", () => {
  it.each([
    ["missing", null, true],
    ["not JSON", "{", true],
    ["lacking contentTypes", JSON.stringify({ roles: {} }), true],
    ["thinking as text", JSON.stringify({ roles: {}, contentTypes: { thinking: "no" } }), true],
    ["thinking off", JSON.stringify({ roles: {}, contentTypes: { thinking: false } }), false],
  ])("a stored value %s reads thinking as %s", (_name, raw, thinking) => {
    if (raw !== null) localStorage.setItem("message-filter", raw);
    expect(readMessageFilter().contentTypes.thinking).toBe(thinking);
  });

  it("writes the whole filter on each toggle and tells when a filter is active", () => {
    const store = createAppStore(silentNotifier());
    expect(store.getState().isMessageFilterActive()).toBe(false);
    store.getState().toggleContentType("toolCalls");
    store.getState().toggleRole("user");
    expect(JSON.parse(localStorage.getItem("message-filter")!)).toEqual({
      roles: { user: false, assistant: true },
      contentTypes: { text: true, thinking: true, toolCalls: false, commands: true, parallelTasks: true },
    });
    expect(store.getState().isMessageFilterActive()).toBe(true);
    store.getState().resetMessageFilter();
    expect(store.getState().isMessageFilterActive()).toBe(false);
  });

  it("remembers the navigator and minimap flags", () => {
    localStorage.setItem("navigator-open", "yes");
    const store = createAppStore(silentNotifier());
    expect(store.getState().isNavigatorOpen).toBe(false);
    expect(store.getState().isMinimapOpen).toBe(false);
    store.getState().toggleMinimap();
    expect(localStorage.getItem("minimap-open")).toBe("true");
  });
});

describe("target message", () => {
  it("writes the deep link with the session's actual id", () => {
    const client = mockClient({});
    setClient(client);
    const store = createAppStore(silentNotifier());
    store.setState({ selectedSession: session });
    store.getState().navigateToMessage("m5", { historyMode: "replace" });
    expect(store.getState()).toMatchObject({ targetMessageUuid: "m5", shouldHighlightTarget: true });
    expect(client.writeDeepLink).toHaveBeenCalledWith({ sessionId: "actual-1", messageId: "m5" }, "replace");
    store.getState().clearTargetMessage();
    expect(store.getState()).toMatchObject({ targetMessageUuid: null, shouldHighlightTarget: false });
  });
});

describe("capture selection", () => {
  const order = ["a", "b", "c", "d", "e"];
  it.each([
    ["plain click", [["c", false, false]], ["c"]],
    ["command click toggles", [["a", false, false], ["c", false, true], ["a", false, true]], ["c"]],
    ["shift selects the range from the anchor", [["b", false, false], ["d", true, false]], ["b", "c", "d"]],
    ["shift+command adds the range", [["a", false, false], ["d", false, true], ["e", true, true]], ["a", "d", "e"]],
    ["an id outside the order is alone", [["a", false, false], ["zz", true, false]], ["zz"]],
  ] as [string, [string, boolean, boolean][], string[]][])("%s", (_name, clicks, expected) => {
    const store = createAppStore(silentNotifier());
    for (const [id, shift, cmd] of clicks) store.getState().handleSelectionClick(id, order, shift, cmd);
    expect([...store.getState().selectedMessageIds].sort()).toEqual(expected);
  });

  it("counts hidden messages only in capture mode and keeps them on exit", () => {
    const store = createAppStore(silentNotifier());
    store.getState().hideMessage("a");
    expect(store.getState().isMessageHidden("a")).toBe(false);
    store.getState().enterCaptureMode();
    expect(store.getState().isMessageHidden("a")).toBe(true);
    store.getState().handleSelectionClick("b", order, false, false);
    store.getState().exitCaptureMode();
    expect(store.getState()).toMatchObject({ hiddenMessageIds: ["a"], selectedMessageIds: [], selectionAnchor: null });
  });
});
