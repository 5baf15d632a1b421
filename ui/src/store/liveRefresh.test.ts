import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "./index";
import { setClient } from "./client";
import { mockClient, silentNotifier } from "../test/mockClient";
import type { QuorelProject, QuorelSession } from "../api/types";
import { initI18n } from "../i18n";

initI18n();

const project: QuorelProject = { name: "p", path: "/q/projects/p", actual_path: "/w/p", session_count: 1, last_modified: "2024-01-01T00:00:00Z" };
const open: QuorelSession = {
  session_id: "a",
  actual_session_id: "a",
  file_path: "/q/projects/p/a.jsonl",
  project_name: "p",
  message_count: 1,
  last_modified: "2024-01-01T00:00:00Z",
};

function setup() {
  const c = mockClient({
    load_provider_messages_paginated: { messages: [{ uuid: "m1", type: "user" }], total_count: 1, has_more: false, next_offset: 1 },
    load_provider_sessions_page: { sessions: [open], total: 1, offset: 0, limit: 250, nextOffset: 1, hasMore: false },
    get_session_subagents: [],
  });
  setClient(c);
  const store = createAppStore(silentNotifier());
  store.setState({ selectedProject: project, selectedSession: open, messages: [{ uuid: "m1", type: "user" }] });
  const reads = () => c.callsOf("load_provider_messages_paginated").length;
  const lists = () => c.callsOf("load_provider_sessions_page").length;
  return { c, store, reads, lists };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  setClient(null);
});

describe("live refresh scheduling", () => {
  it("a refresh whose reads fail keeps what is shown and says so in notices, never on the error screen", async () => {
    const c = mockClient({
      load_provider_messages_paginated: () => Promise.reject(new Error("file vanished")),
      load_provider_sessions_page: () => Promise.reject(new Error("folder vanished")),
      get_session_subagents: [],
    });
    setClient(c);
    const notify = silentNotifier();
    const store = createAppStore(notify);
    store.setState({ selectedProject: project, sessions: [open], selectedSession: open, messages: [{ uuid: "m1", type: "user" }] });
    store.getState().triggerSessionRefresh(project.path, open.file_path);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(c.callsOf("load_provider_messages_paginated")).toHaveLength(1);
    expect(notify.error).toHaveBeenCalledWith("session.live.refreshSessionError", { error: "file vanished" });
    expect(notify.error).toHaveBeenCalledWith("session.live.refreshProjectError", { error: "folder vanished" });
    expect(store.getState()).toMatchObject({ error: null, messagesError: null, sessionsError: null, messages: [{ uuid: "m1" }], sessions: [open] });
  });

  it("ten events within a second give one session refresh 1.5 s after the last, and a list refresh per 250 ms window", async () => {
    const { store, reads, lists } = setup();
    for (let i = 0; i < 10; i++) {
      store.getState().triggerSessionRefresh(project.path, open.file_path);
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(1_300);
    expect(lists()).toBe(4);
    expect(reads()).toBe(0);
    await vi.advanceTimersByTimeAsync(200);
    expect(reads()).toBe(1);
    expect(store.getState().lastUpdateTime[project.path]).toBeTypeOf("number");
  });

  it("an event 2 s after a refresh ended waits 3 s", async () => {
    const { store, reads } = setup();
    store.getState().triggerSessionRefresh(project.path, open.file_path);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(reads()).toBe(1);
    await vi.advanceTimersByTimeAsync(2_000);
    store.getState().triggerSessionRefresh(project.path, open.file_path);
    await vi.advanceTimersByTimeAsync(2_900);
    expect(reads()).toBe(1);
    await vi.advanceTimersByTimeAsync(100);
    expect(reads()).toBe(2);
  });

  it("a file written faster than the delay is still refreshed every 5 s", async () => {
    const { store, reads } = setup();
    for (let t = 0; t < 12_000; t += 500) {
      store.getState().triggerSessionRefresh(project.path, open.file_path);
      await vi.advanceTimersByTimeAsync(500);
    }
    // Refreshes at about 5 s and 10 s, although an event came every half second.
    expect(reads()).toBe(2);
  });

  it("while the reader is scrolled up only the list refreshes; back at the end the parked refresh runs", async () => {
    const { store, reads, lists } = setup();
    store.getState().setActiveSessionNearBottom(false);
    store.getState().triggerSessionRefresh(project.path, open.file_path);
    await vi.advanceTimersByTimeAsync(10_000);
    expect([lists(), reads()]).toEqual([1, 0]);
    store.getState().setActiveSessionNearBottom(true);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(reads()).toBe(1);
  });

  it("an event for another session refreshes only the matching project's list", async () => {
    const { store, reads, lists } = setup();
    store.getState().triggerSessionRefresh(project.path, "/q/projects/p/other.jsonl");
    store.getState().triggerSessionRefresh("/q/projects/elsewhere", "/q/projects/elsewhere/x.jsonl");
    await vi.advanceTimersByTimeAsync(5_000);
    expect([lists(), reads()]).toEqual([1, 0]);
    expect(Object.keys(store.getState().lastUpdateTime).sort()).toEqual(["/q/projects/elsewhere", project.path]);
  });

  it("wildcard paths stand for the selected project and session", async () => {
    const { store, reads, lists } = setup();
    store.getState().triggerSessionRefresh("/q/projects/*", "/q/projects/p/*");
    await vi.advanceTimersByTimeAsync(1_500);
    expect([lists(), reads()]).toEqual([1, 1]);
  });
});
