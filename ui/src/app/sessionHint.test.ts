import { describe, expect, it, vi } from "vitest";
import {
  HintGeneration,
  normalizeHintPath,
  resolveHint,
  SessionHintDriver,
  type HintDeps,
  type HintSources,
} from "./sessionHint";
import type { QuorelProject, QuorelSession } from "../api/types";

const project = (name: string, path = `/home/me/.quorel/projects/${name}`): QuorelProject => ({
  name,
  path,
  actual_path: `/home/me/${name}`,
  session_count: 0,
  last_modified: "",
});

const session = (id: string, extra: Partial<QuorelSession> = {}): QuorelSession => ({
  session_id: id,
  actual_session_id: id,
  file_path: `/s/${id}.jsonl`,
  project_name: "",
  message_count: 1,
  last_modified: "2026-01-01T00:00:00Z",
  ...extra,
});

function fixture(lists: Map<QuorelProject, QuorelSession[]>, custom: Record<string, string> = {}) {
  let selected: string | null = null;
  const opened: string[] = [];
  const loads: string[] = [];
  const deps: HintDeps & { select(path: string): void } = {
    projects: [...lists.keys()],
    loadSessions: async (p) => {
      loads.push(p.name);
      await Promise.resolve();
      return lists.get(p)!;
    },
    selectedSessionPath: () => selected,
    customName: (id) => custom[id],
    open: async (p, s) => {
      opened.push(`${p.name}/${s.session_id}`);
      selected = s.file_path;
    },
    openPicker: vi.fn(),
    notFound: vi.fn(),
    select: (path) => {
      selected = path;
    },
  };
  return { deps, opened, loads };
}

describe("normalizeHintPath", () => {
  it.each([
    ["C:\\Users\\me\\.quorel\\projects\\p\\s.jsonl", "c:/users/me/.quorel/projects/p/s.jsonl/", true],
    ["\\\\Host\\Share\\a", "//host/share/a", true],
    ["/home/a/", "/home/a", true],
    ["/Home/a", "/home/a", false],
  ])("%s vs %s", (a, b, equal) => {
    expect(normalizeHintPath(a) === normalizeHintPath(b)).toBe(equal);
  });
});

describe("resolveHint", () => {
  const a = project("alpha");
  const b = project("myrepo", "/home/me/.quorel/projects/myrepo");
  const lists = new Map([
    [a, [session("aaaa1111-0000"), session("bbbb2222-0000", { summary: "Fix the parser" })]],
    [
      b,
      [
        session("cccc3333-0000", { summary: "Parser docs", last_modified: "2026-01-01T00:00:00Z" }),
        session("bbbb2222-9999", { summary: "Parser speed", last_modified: "2026-03-01T00:00:00Z" }),
        session("dddd4444-0000", { last_modified: "2026-02-01T00:00:00Z" }),
      ],
    ],
  ]);

  it.each([
    ["uuid prefix, first project in order", { kind: "uuid", value: "BBBB2222" }, "alpha/bbbb2222-0000"],
    ["path with a trailing slash", { kind: "path", value: "/s/cccc3333-0000.jsonl/" }, "myrepo/cccc3333-0000"],
    ["folder by last component, newest session", { kind: "folder", value: "MyRepo" }, "myrepo/bbbb2222-9999"],
    ["title by custom name", { kind: "title", value: "renamed one" }, "alpha/aaaa1111-0000"],
  ])("%s", async (_, hint, want) => {
    const f = fixture(lists, { "aaaa1111-0000": "Renamed one" });
    const r = await resolveHint(hint, f.deps, () => true);
    expect(f.opened).toEqual([want]);
    expect(r).toEqual({ handled: true, matched: true });
  });

  it.each([
    ["unknown uuid", { kind: "uuid", value: "ffff" }],
    ["blank uuid", { kind: "uuid", value: "  " }],
    ["blank title", { kind: "title", value: "" }],
    ["unknown folder", { kind: "folder", value: "nope" }],
  ])("%s opens nothing and says not found", async (_, hint) => {
    const f = fixture(lists);
    await resolveHint(hint, f.deps, () => true);
    expect(f.opened).toEqual([]);
    expect(f.deps.notFound).toHaveBeenCalledTimes(1);
  });

  it("a title matching three sessions opens the picker", async () => {
    const f = fixture(lists);
    await resolveHint({ kind: "title", value: "parser" }, f.deps, () => true);
    expect(f.opened).toEqual([]);
    expect(f.deps.openPicker).toHaveBeenCalledWith(
      [
        { project: a, session: lists.get(a)![1] },
        { project: b, session: lists.get(b)![0] },
        { project: b, session: lists.get(b)![1] },
      ],
      "parser",
    );
  });

  it("a second hint abandons the first", async () => {
    const f = fixture(lists);
    const gen = new HintGeneration();
    const first = resolveHint({ kind: "uuid", value: "dddd" }, f.deps, gen.start());
    const second = resolveHint({ kind: "uuid", value: "aaaa" }, f.deps, gen.start());
    expect(await first).toEqual({ handled: true, matched: false });
    expect(await second).toEqual({ handled: true, matched: true });
    expect(f.opened).toEqual(["alpha/aaaa1111-0000"]);
    expect(f.deps.notFound).not.toHaveBeenCalled();
  });

  it("a session opened by hand meanwhile ends the resolution silently", async () => {
    const f = fixture(lists);
    const pending = resolveHint({ kind: "uuid", value: "dddd" }, f.deps, () => true);
    f.deps.select("/s/by-hand.jsonl");
    expect(await pending).toEqual({ handled: true, matched: false });
    expect(f.opened).toEqual([]);
    expect(f.deps.notFound).not.toHaveBeenCalled();
    expect(f.loads).toEqual(["alpha"]);
  });

  it("projects are scanned one after another", async () => {
    let inFlight = 0;
    let most = 0;
    const f = fixture(lists);
    const load = f.deps.loadSessions;
    f.deps.loadSessions = async (p) => {
      most = Math.max(most, ++inFlight);
      try {
        return await load(p);
      } finally {
        inFlight--;
      }
    };
    await resolveHint({ kind: "title", value: "zzz" }, f.deps, () => true);
    expect(most).toBe(1);
    expect(f.loads).toEqual(["alpha", "myrepo"]);
  });
});

describe("SessionHintDriver", () => {
  const a = project("alpha");
  const lists = new Map([[a, [session("aaaa1111-0000"), session("bbbb2222-0000")]]]);

  function driver(startup: { kind: string; value: string } | null, link = { sessionId: null as string | null, messageId: null as string | null }) {
    const f = fixture(lists);
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    const shown: string[] = [];
    const sources: HintSources = {
      deps: () => f.deps,
      startupHint: async () => {
        await gate;
        return startup;
      },
      deepLink: () => link,
      openedSessionId: () => null,
      showMessage: (id) => shown.push(id),
      navigateToMessage: (id) => shown.push(id),
      clearTargetMessage: () => {},
      clearProjectSelection: () => {},
      unexpected: vi.fn(),
    };
    return { d: new SessionHintDriver(sources), f, release, shown };
  }

  it("runs the start-up hint once, on the first non-empty list, with the link's message", async () => {
    const { d, f, release, shown } = driver({ kind: "uuid", value: "bbbb" }, { sessionId: "bbbb", messageId: "m1" });
    await d.projectsLoaded(0);
    release();
    await d.projectsLoaded(1);
    await d.projectsLoaded(1);
    expect(f.opened).toEqual(["alpha/bbbb2222-0000"]);
    expect(shown).toEqual(["m1"]);
  });

  it("a hint that arrives before the start-up step waits, and the start-up hint is then not fetched", async () => {
    const { d, f, release } = driver({ kind: "uuid", value: "bbbb" });
    await d.hintArrived({ kind: "uuid", value: "aaaa" });
    expect(f.opened).toEqual([]);
    release();
    await d.projectsLoaded(1);
    expect(f.opened).toEqual(["alpha/aaaa1111-0000"]);
  });

  it("a hint that arrives while the start-up hint is fetched wins over it", async () => {
    const { d, f, release } = driver({ kind: "uuid", value: "bbbb" });
    const startup = d.projectsLoaded(1);
    await d.hintArrived({ kind: "uuid", value: "aaaa" });
    release();
    await startup;
    expect(f.opened).toEqual(["alpha/aaaa1111-0000"]);
  });
});
