import { afterEach, describe, expect, it, vi } from "vitest";
import type { QuorelMessage, QuorelProject, QuorelSession } from "../../api/types";
import { deferred } from "../../test/mockClient";
import { projectRow, sessionRow } from "../../test/rows";
import { findHitSession, groupHits, loadTitles, rankProjects, titleCacheKey } from "./model";

afterEach(() => vi.restoreAllMocks());

const hit = (uuid: string, extra: Partial<QuorelMessage> = {}): QuorelMessage => ({ uuid, type: "user", sessionId: "s1", projectName: "alpha", ...extra });

describe("groupHits", () => {
  it("groups by provider and project name in order of first appearance, keyboard order running group by group", () => {
    const projects = [projectRow("alpha"), projectRow("other", { path: "/q/projects/beta" }), projectRow("alpha", { provider: "codex", path: "/c/alpha" })];
    const hits = [
      hit("1"),
      hit("2", { projectName: "beta" }),
      hit("3", { provider: "codex" }),
      hit("4"),
      hit("5", { projectName: undefined }),
    ];
    const groups = groupHits(hits, projects);
    expect(groups.map((g) => [g.provider, g.projectName, g.project?.path ?? null])).toEqual([
      ["quorel", "alpha", "/q/projects/alpha"],
      // No project is named "beta"; the last component of a path is enough.
      ["quorel", "beta", "/q/projects/beta"],
      // Same name, other provider: a group of its own, matched to that provider's project.
      ["codex", "alpha", "/c/alpha"],
      ["quorel", "Unknown Project", null],
    ]);
    expect(groups.flatMap((g) => g.hits.map((h) => [h.hit.uuid, h.index]))).toEqual([
      ["1", 0],
      ["4", 1],
      ["2", 2],
      ["3", 3],
      ["5", 4],
    ]);
  });
});

describe("rankProjects", () => {
  it("puts the same name first, a similar name or folder next, the rest, then other providers, keeping list order within a rank", () => {
    const projects = [
      projectRow("zeta"),
      projectRow("codex-app", { provider: "codex" }),
      projectRow("app-tools"),
      projectRow("x", { actual_path: "/w/app" }),
      projectRow("app"),
      projectRow("omega"),
    ];
    expect(rankProjects(projects, hit("h", { projectName: "app" })).map((p) => p.name)).toEqual(["app", "app-tools", "x", "zeta", "omega", "codex-app"]);
  });
});

describe("loadTitles", () => {
  it("takes cached projects at once and loads the others three at a time, each batch settling first", async () => {
    const projects = ["a", "b", "c", "d", "e"].map((n) => projectRow(n));
    const cache = new Map([[titleCacheKey(projects[0]!), { cached: "From the cache" }]]);
    const pending = new Map<string, ReturnType<typeof deferred<QuorelSession[]>>>();
    const load = vi.fn((p: QuorelProject) => {
      const d = deferred<QuorelSession[]>();
      pending.set(p.name, d);
      return d.promise;
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const published: Record<string, string>[] = [];
    const done = loadTitles(projects, cache, load, () => true, (t) => published.push(t));

    expect(published).toEqual([{ cached: "From the cache" }]);
    expect(load.mock.calls.map(([p]) => p.name)).toEqual(["b", "c", "d"]);
    pending.get("b")!.resolve([sessionRow("s-b", { actual_session_id: "real-b", summary: "  Title B  " })]);
    pending.get("c")!.reject(new Error("gone"));
    await Promise.resolve();
    // One of the three is still running: the next batch waits.
    expect(load).toHaveBeenCalledTimes(3);
    pending.get("d")!.resolve([sessionRow("s-d", { summary: "   " })]);
    await vi.waitFor(() => expect(load).toHaveBeenCalledTimes(4));
    pending.get("e")!.resolve([sessionRow("s-e", { summary: "Title E" })]);
    await done;

    expect(published.at(-1)).toEqual({ cached: "From the cache", "s-b": "Title B", "real-b": "Title B", "s-e": "Title E" });
    expect(warn).toHaveBeenCalledWith("Failed to load session titles for c:", expect.any(Error));
    // The failed project is tried again next time; the others come from the cache.
    expect([...cache.keys()]).toEqual(["a", "b", "d", "e"].map((n) => titleCacheKey(projectRow(n))));
  });

  it("stops publishing once a newer grouping took over", async () => {
    const publish = vi.fn();
    let current = true;
    const load = vi.fn(async () => {
      current = false;
      return [sessionRow("s", { summary: "T" })];
    });
    await loadTitles([1, 2, 3, 4].map((i) => projectRow(`p${i}`)), new Map(), load, () => current, publish);
    expect(publish).toHaveBeenCalledTimes(1);
    expect(load).toHaveBeenCalledTimes(3);
  });
});

describe("findHitSession", () => {
  const projects = ["p1", "p2", "p3", "p4", "p5", "app"].map((n) => projectRow(n));
  const lists: Record<string, QuorelSession[]> = { p2: [sessionRow("other")], p5: [sessionRow("x", { actual_session_id: "wanted" })], app: [sessionRow("wanted")] };

  it("looks four ranked projects at a time and takes the first holder in ranked order", async () => {
    const load = vi.fn(async (p: QuorelProject) => {
      if (p.name === "p3") throw new Error("unreadable");
      return lists[p.name] ?? [];
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    // The project of the hit's name ranks first and holds it by session id.
    expect(await findHitSession(hit("h", { sessionId: "wanted", projectName: "app" }), projects, load, () => true)).toEqual({ project: projects[5], session: lists.app![0] });
    expect(load).toHaveBeenCalledTimes(4);

    load.mockClear();
    // No project of that name: p5 holds it by its actual id, in the second batch of four.
    const found = await findHitSession(hit("h", { sessionId: "wanted", projectName: "none" }), projects.slice(0, 5), load, () => true);
    expect(found).toEqual({ project: projects[4], session: lists.p5![0] });
    expect(load).toHaveBeenCalledTimes(5);
  });

  it.each([
    ["no project holds the session", "missing", (): boolean => true, null],
    ["a newer navigation took over", "wanted", (): boolean => false, "stale"],
    ["the hit names no session", undefined, (): boolean => true, null],
  ] as const)("%s", async (_, sessionId, isCurrent, want) => {
    const load = async (p: QuorelProject) => lists[p.name] ?? [];
    expect(await findHitSession(hit("h", { sessionId }), projects, load, isCurrent)).toBe(want);
  });
});
