import { afterEach, describe, expect, it, vi } from "vitest";
import { handleRequest, type WorkerAnswer, type WorkerRequest } from "./search.worker";
import { buildSearchIndex, isSearchIndexReady, searchSessionIndex, setSearchWorkerFactory, type WorkerLike } from "./searchClient";
import { SessionSearchIndex } from "./searchIndex";
import { scanMessages, searchableText, toolIdText, type SearchableMessage } from "./searchText";

const m = (uuid: string, type: string, content: unknown, extra: Partial<SearchableMessage> = {}): SearchableMessage => ({ uuid, type, content, ...extra });

describe("searchable text", () => {
  it.each([
    ["string content", m("a", "user", "Hello"), "Hello"],
    ["text and thinking blocks, images skipped", m("a", "assistant", [{ type: "text", text: "one" }, { type: "image", text: "never" }, { type: "thinking", thinking: "two" }]), "one two"],
    ["tool input values", m("a", "assistant", [{ type: "tool_use", name: "Bash", input: { command: "ls", n: [1, true] } }]), "Bash ls 1 true"],
    ["web search titles", m("a", "user", [{ type: "web_search_tool_result", content: [{ title: "T", url: "u" }] }]), "T u"],
    ["structured result", m("a", "user", [], { toolUseResult: { stdout: "out", stderr: "err", other: "no" } }), "out err"],
    ["compaction warning", m("a", "system", "x", { compactMetadata: { warning: "w" } }), "x w"],
  ])("%s", (_name, message, expected) => {
    expect(searchableText(message)).toBe(expected);
  });

  it("adds a number longer than the remaining budget whole and stops there", () => {
    const big = 10 ** 20;
    const text = searchableText(m("a", "assistant", [{ type: "tool_use", name: "T", input: { a: "x".repeat(4_995), b: big, c: "after" } }]));
    expect(text).toBe(`T ${"x".repeat(4_995)} ${String(big)}`);
  });

  it("collects tool ids for the tool-id search", () => {
    const msg = m("a", "assistant", [{ type: "tool_use", id: "toolu_1" }, { type: "tool_result", tool_use_id: "toolu_2" }], { toolUse: { id: "toolu_3" } });
    expect(toolIdText(msg)).toBe("toolu_1 toolu_2 toolu_3");
  });
});

describe("hits", () => {
  it("counts non-overlapping occurrences, last occurrence first", () => {
    expect(scanMessages([m("a", "user", "ababab")], "ab", "content").map((h) => [h.matchIndex, h.matchCount])).toEqual([
      [2, 3],
      [1, 3],
      [0, 3],
    ]);
    expect(scanMessages([m("a", "user", "aaaa")], "aa", "content")).toHaveLength(2);
  });

  // The index may only narrow where it loses nothing: an occurrence inside a word is not a
  // word prefix, yet it must be found by the index just as by the scan.
  const corpus = [
    m("m0", "user", "Foo at the start"),
    m("m1", "assistant", "inside a word: xfooy and barfoo"),
    m("m2", "user", [{ type: "text", text: "FOO foo" }]),
    m("m3", "assistant", [{ type: "tool_use", id: "toolu_foo", name: "Read", input: { path: "/tmp/foo.txt" } }]),
    m("m4", "user", "nothing here"),
    m("m5", "user", "   "),
  ];
  it.each([["foo"], ["oo"], ["FOO F"], ["/tmp/"], ["zzz"], ["o a"]])("index and direct scan agree for %j", (query) => {
    const index = new SessionSearchIndex();
    index.build(corpus);
    for (const filterType of ["content", "toolId"] as const) {
      expect(index.search(query, filterType)).toEqual(scanMessages(corpus, query, filterType));
    }
  });

  it("orders by message, newest first", () => {
    const hits = scanMessages(corpus, "foo", "content");
    expect(hits[0]).toEqual({ messageUuid: "m3", messageIndex: 3, matchIndex: 0, matchCount: 1 });
    expect(hits.map((h) => h.messageIndex)).toEqual([...hits.map((h) => h.messageIndex)].sort((a, b) => b - a));
  });
});

describe("worker protocol", () => {
  it("answers a search only after a build, and nothing after clear", () => {
    const answers: WorkerAnswer[] = [];
    const send = (r: WorkerRequest) => handleRequest(r, (a) => answers.push(a));
    send({ type: "search", id: 1, query: "foo", filterType: "content" });
    send({ type: "build", messages: corpus2() });
    send({ type: "search", id: 2, query: "foo", filterType: "content" });
    send({ type: "clear" });
    send({ type: "search", id: 3, query: "foo", filterType: "content" });
    expect(answers).toEqual([
      { type: "search-result", id: 1, results: [] },
      { type: "build-complete", count: 2 },
      { type: "search-result", id: 2, results: [{ messageUuid: "b", messageIndex: 1, matchIndex: 0, matchCount: 1 }] },
      { type: "search-result", id: 3, results: [] },
    ]);
  });
  const corpus2 = () => [m("a", "user", "bar"), m("b", "user", "foo")];
});

describe("search client", () => {
  afterEach(() => {
    setSearchWorkerFactory(null);
    vi.useRealTimers();
  });

  /** A worker that runs the real handler, or stays silent after the build. */
  function fakeWorker(silentSearch: boolean): WorkerLike {
    const w: WorkerLike = {
      onmessage: null,
      onerror: null,
      postMessage(req) {
        if (silentSearch && req.type === "search") return;
        handleRequest(req, (a) => queueMicrotask(() => w.onmessage?.({ data: a } as MessageEvent<WorkerAnswer>)));
      },
    };
    return w;
  }

  it("asks the worker once it reports the build complete", async () => {
    setSearchWorkerFactory(() => fakeWorker(false));
    const list = [m("a", "user", "foo")];
    buildSearchIndex(list);
    expect(isSearchIndexReady()).toBe(false);
    await Promise.resolve();
    expect(isSearchIndexReady()).toBe(true);
    expect(await searchSessionIndex("foo", "content")).toHaveLength(1);
  });

  it("answers null after the time-out so the caller scans", async () => {
    vi.useFakeTimers();
    setSearchWorkerFactory(() => fakeWorker(true));
    buildSearchIndex([m("a", "user", "foo")]);
    await vi.advanceTimersByTimeAsync(0);
    const answer = searchSessionIndex("foo", "content");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await answer).toBeNull();
  });

  it("builds the in-page index in idle slices where no worker can be made", async () => {
    vi.useFakeTimers();
    setSearchWorkerFactory(() => {
      throw new Error("no workers here");
    });
    const list = Array.from({ length: 120 }, (_, i) => m(`u${i}`, "user", i === 7 ? "needle" : "hay"));
    buildSearchIndex(list);
    expect(isSearchIndexReady()).toBe(false);
    await vi.advanceTimersByTimeAsync(50 * 3);
    expect(isSearchIndexReady()).toBe(true);
    expect((await searchSessionIndex("needle", "content"))?.map((h) => h.messageUuid)).toEqual(["u7"]);
  });
});
