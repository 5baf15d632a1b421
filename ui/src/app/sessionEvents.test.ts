import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SessionFileSubscription, type SessionFileChange } from "./sessionEvents";

const texts = { startFailed: "start failed", cleanupFailed: "cleanup failed", disconnected: "disconnected" };

class FakeEventSource {
  static CLOSED = 2;
  static last: FakeEventSource | null = null;
  readyState = 1;
  onerror: (() => void) | null = null;
  closed = false;
  private listeners = new Map<string, (e: { data: string }) => void>();
  constructor(public url: string) {
    FakeEventSource.last = this;
  }
  addEventListener(name: string, fn: (e: { data: string }) => void) {
    this.listeners.set(name, fn);
  }
  emit(name: string, data: string) {
    this.listeners.get(name)?.({ data });
  }
  close() {
    this.closed = true;
  }
}

const change = (sessionPath: string, projectPath = "/q/projects/p"): string =>
  JSON.stringify({ projectPath, sessionPath, eventType: "session-file-changed" });

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("EventSource", FakeEventSource);
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete (window as { __LOREVANE_BRIDGE__?: unknown }).__LOREVANE_BRIDGE__;
  localStorage.clear();
});

function subscribe() {
  const seen: SessionFileChange[] = [];
  const errors: string[] = [];
  const sub = new SessionFileSubscription({ onSessionChanged: (c) => seen.push(c), debounceMs: 100, notifyError: (m) => errors.push(m), texts });
  return { sub, seen, errors };
}

describe("browser-mode event stream", () => {
  it("sends the stored token, drops data that is not JSON and debounces per session file", async () => {
    localStorage.setItem("webui-auth-token", "a b");
    const { sub, seen } = subscribe();
    await sub.start();
    const es = FakeEventSource.last!;
    expect(es.url).toMatch(/\/api\/events\?token=a%20b$/);
    es.emit("session-file-changed", "{not json");
    es.emit("session-file-changed", change("/q/projects/p/a.jsonl", "first"));
    es.emit("session-file-changed", change("/q/projects/p/b.jsonl"));
    await vi.advanceTimersByTimeAsync(50);
    es.emit("session-file-changed", change("/q/projects/p/a.jsonl", "latest"));
    await vi.advanceTimersByTimeAsync(100);
    expect(seen.map((c) => [c.sessionPath, c.projectPath])).toEqual([
      ["/q/projects/p/b.jsonl", "/q/projects/p"],
      ["/q/projects/p/a.jsonl", "latest"],
    ]);
    expect(console.warn).toHaveBeenCalledWith("Invalid SSE payload:", "{not json");
  });

  it("a stream closed for good stops watching and tells the user; stopping cancels pending events", async () => {
    const { sub, seen, errors } = subscribe();
    await sub.start();
    const es = FakeEventSource.last!;
    es.emit("session-file-changed", change("/x.jsonl"));
    es.readyState = FakeEventSource.CLOSED;
    es.onerror?.();
    await vi.advanceTimersByTimeAsync(500);
    expect(seen).toEqual([]);
    expect(errors).toEqual(["disconnected"]);
    expect(sub.isWatching()).toBe(false);
    expect(es.closed).toBe(true);
  });
});

describe("desktop event channel", () => {
  it("listens through the bridge, and a stop during set-up removes the new listener at once", async () => {
    let callback: ((m: { payload: unknown }) => void) | null = null;
    let resolveListen!: (id: number) => void;
    const invoke = vi.fn((cmd: string) => (cmd === "plugin:event|listen" ? new Promise<number>((r) => (resolveListen = r)) : Promise.resolve(null)));
    (window as { __LOREVANE_BRIDGE__?: unknown }).__LOREVANE_BRIDGE__ = {
      invoke,
      transformCallback: (fn: (m: { payload: unknown }) => void) => ((callback = fn), 7),
      unregisterCallback: vi.fn(),
    };
    const { sub, seen } = subscribe();
    const started = sub.start();
    await sub.stop();
    resolveListen(42);
    await started;
    expect(invoke).toHaveBeenCalledWith("plugin:event|listen", { event: "session-file-changed", handler: 7 });
    expect(invoke).toHaveBeenCalledWith("plugin:event|unlisten", { event: "session-file-changed", eventId: 42 });
    expect(sub.isWatching()).toBe(false);

    const again = sub.start();
    resolveListen(43);
    await again;
    expect(sub.isWatching()).toBe(true);
    callback!({ payload: JSON.parse(change("/q/projects/p/a.jsonl")) });
    await vi.advanceTimersByTimeAsync(100);
    expect(seen.map((c) => c.sessionPath)).toEqual(["/q/projects/p/a.jsonl"]);
  });
});
