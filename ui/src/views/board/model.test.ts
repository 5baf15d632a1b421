import { describe, expect, it } from "vitest";
import type { QuorelMessage } from "../../renderers/content/model";
import {
  boardChoices,
  brushTally,
  commandScore,
  commitMessageOf,
  cutText,
  DAY_MS,
  estimateBlockHeight,
  foldBlocks,
  inDateFilter,
  isVerifiedCommit,
  messageFeatures,
  pixelHeight,
  placeExpandedCard,
  shortToolLabel,
  structuredInput,
  toolChips,
  type Brush,
} from "./model";

const toolCall = (name: string, input: Record<string, unknown>, extra: Partial<QuorelMessage> = {}): QuorelMessage => ({
  uuid: `${name}-${JSON.stringify(input)}`,
  type: "assistant",
  content: [],
  toolUse: { id: "t1", name, input },
  timestamp: "2026-03-02T10:00:00.000Z",
  ...extra,
});
const said = (type: string, content: string, extra: Partial<QuorelMessage> = {}): QuorelMessage => ({ uuid: content, type, content, ...extra });

describe("message features", () => {
  it.each<[string, QuorelMessage, Partial<ReturnType<typeof messageFeatures>>]>([
    ["primary Bash commit", toolCall("Bash", { command: 'git commit -m "fix"' }), { isCommit: true, isGit: true, isShell: false }],
    ["git status through run_command", toolCall("run_command", { CommandLine: "  git status" }), { isCommit: false, isGit: true, isShell: false }],
    ["plain shell", toolCall("Bash", { command: "npm test" }), { isShell: true, shellCommand: "npm test", shellCommands: ["npm test"] }],
    ["edit of a markdown file", toolCall("Edit", { file_path: "docs/README.md" }), { isFileEdit: true, editedFiles: ["docs/README.md"], editedMdFile: "docs/README.md" }],
    ["patch tool counts as edit", toolCall("apply_patch", { path: "a.ts" }), { isFileEdit: true, editedFiles: ["a.ts"], editedMdFile: null }],
    ["markdown named in the reply", said("assistant", "I will update the notes in docs/plan.md now"), { editedMdFile: "docs/plan.md", isFileEdit: false }],
    ["system error", said("system", "x", { stopReasonSystem: "API_Error" }), { isError: true }],
    ["tool result with stderr", said("user", "out", { toolUseResult: { stderr: "boom" } }), { isError: true }],
    ["empty stderr is no error", said("user", "out", { toolUseResult: { stderr: "" } }), { isError: false }],
    ["cancelled reply", said("assistant", "x", { stop_reason: "consumer_cancelled" }), { isCancelled: true }],
    ["cancel text", said("user", "[request canceled by user]"), { isCancelled: true }],
    ["links", said("assistant", "see https://example.test/a"), { hasUrls: true }],
    ["a bare scheme is no link", said("assistant", "https:// alone"), { hasUrls: false }],
    ["raw error", said("user", "<local-command-stdout>Build FAILED</local-command-stdout>"), { isRawError: true }],
    ["mcp without a call", said("user", "uses mcp_server here"), { isMcp: true }],
    ["hook commands", said("system", "hook", { hookInfos: [{ command: "lint" }, { command: "" }] }), { shellCommands: ["lint"] }],
    [
      "mcp servers of a user message",
      { uuid: "m", type: "user", content: [{ type: "mcp_tool_use", server_name: "docs" }, { type: "text", text: "q" }] },
      { mcpServers: ["docs"] },
    ],
  ])("%s", (_, message, expected) => {
    expect(messageFeatures(message, null)).toMatchObject({ ...expected, brushMatch: true });
  });

  const edit = toolCall("Edit", { file_path: "src/util/a.ts" });
  const mdEdit = toolCall("Write", { file_path: "docs/guide.markdown" });
  const commit = toolCall("Bash", { command: 'git commit -m "fix"' });
  const grep = toolCall("Grep", { pattern: "x" });
  const hook = said("system", "h", { hookInfos: [{ command: "make lint" }] });
  const mcpUser: QuorelMessage = { uuid: "u", type: "user", content: [{ type: "mcp_tool_use", server_name: "docs" }] };

  it.each<[Brush, QuorelMessage, boolean]>([
    [{ type: "tool", value: "search" }, grep, true],
    [{ type: "tool", value: "search" }, edit, false],
    [{ type: "tool", value: "code" }, edit, true],
    [{ type: "tool", value: "document" }, mdEdit, true],
    [{ type: "tool", value: "document" }, edit, false],
    [{ type: "tool", value: "git" }, commit, true],
    [{ type: "tool", value: "terminal" }, commit, true],
    [{ type: "file", value: "a.ts" }, edit, true],
    [{ type: "file", value: "src/util/a.ts" }, edit, true],
    [{ type: "file", value: "b.ts" }, edit, false],
    [{ type: "command", value: "make lint" }, hook, true],
    [{ type: "command", value: "make" }, hook, false],
    [{ type: "mcp", value: "all" }, mcpUser, true],
    [{ type: "mcp", value: "docs" }, mcpUser, true],
    [{ type: "mcp", value: "other" }, mcpUser, false],
    [{ type: "mcp", value: "all" }, edit, false],
  ])("brush %o on %#", (brush, message, match) => {
    expect(messageFeatures(message, brush).brushMatch).toBe(match);
  });
});

describe("toolbar choices", () => {
  const now = Date.parse("2026-03-10T12:00:00.000Z");
  const at = (ms: number) => new Date(ms).toISOString();

  it.each([
    [10, now - 7 * DAY_MS, 1.25],
    [3, now, 3],
    [4, now - DAY_MS + 1, 4],
    [4, now - DAY_MS, 2],
  ])("%s uses at %s score %s", (count, latest, score) => {
    expect(commandScore(count, latest, now)).toBe(score);
  });

  it("ranks frequent old commands below recent ones, keeps ten, and sorts the rest", () => {
    const old = Array.from({ length: 10 }, () => toolCall("Bash", { command: "make old" }, { timestamp: at(now - 7 * DAY_MS) }));
    const fresh = Array.from({ length: 3 }, () => toolCall("Bash", { command: "make fresh" }, { timestamp: at(now) }));
    const many = Array.from({ length: 12 }, (_, i) => toolCall("Bash", { command: `echo ${i}` }, { timestamp: at(now - 30 * DAY_MS) }));
    const choices = boardChoices(
      [
        [...old, ...fresh, toolCall("Bash", { command: "git status" }, { timestamp: at(now) })],
        [toolCall("Edit", { file_path: "z.ts" }), toolCall("Grep", { path: "a.ts" }), ...many],
      ],
      now,
    );
    expect(choices.commands.slice(0, 2)).toEqual(["make fresh", "make old"]);
    expect(choices.commands).toHaveLength(10);
    expect(choices.tools).toEqual(["code", "git", "search", "terminal"]);
    expect(choices.files).toEqual(["a.ts", "z.ts"]);
  });
});

describe("blocks and heights", () => {
  const reply = (tokens: number): QuorelMessage => ({
    uuid: `r${tokens}`,
    type: "assistant",
    content: "ok",
    usage: { input_tokens: tokens / 2, output_tokens: tokens / 4, cache_read_input_tokens: tokens / 4 },
  });

  it.each([
    ["three replies with 2,000 tokens", [reply(1000), reply(600), reply(400)], 24],
    ["one reply with 100 tokens", [reply(100)], 4],
    ["640 tokens", [reply(640)], 16],
    ["no usage: a quarter of the text", [said("assistant", "x".repeat(800))], 5],
  ])("zoom 0: %s", (_, messages, height) => {
    const blocks = foldBlocks(messages, 0);
    expect(blocks).toHaveLength(1);
    expect(pixelHeight(blocks[0]!)).toBe(height);
    expect(estimateBlockHeight(blocks[0], 0)).toBe(height);
  });

  it("folds per zoom and skips messages with nothing to show", () => {
    const messages = [
      said("user", "hi"),
      said("user", "again"),
      toolCall("Read", { file_path: "a" }),
      toolCall("Grep", { pattern: "b" }),
      { uuid: "empty", type: "assistant", content: [] } as QuorelMessage,
      said("assistant", "done"),
    ];
    const shape = (zoom: 0 | 1) => foldBlocks(messages, zoom).map((b) => 1 + b.followers.length);
    expect(shape(0)).toEqual([2, 2, 1]);
    expect(shape(1)).toEqual([1, 1, 2, 1]);
  });

  it.each([
    [1, [toolCall("Read", {})], 80],
    [1, [toolCall("Read", {}), toolCall("Grep", {})], 92],
    [1, [said("user", "short")], 60],
    [1, [said("user", "x".repeat(100))], 90],
    [2, [toolCall("Read", {})], 140],
    [2, [said("user", "x".repeat(49))], 70],
    [2, [said("user", "x".repeat(199))], 120],
    [2, [said("user", "x".repeat(499))], 180],
    [2, [said("user", "x".repeat(500))], 250],
  ] as const)("zoom %s estimate %#", (zoom, messages, height) => {
    expect(estimateBlockHeight(foldBlocks(messages, zoom)[0], zoom)).toBe(height);
  });

  it("tallies brush matches in eight segments", () => {
    const blocks = foldBlocks([toolCall("Edit", { path: "a.ts" }), said("user", "x"), said("assistant", "y"), said("user", "z")], 1);
    const tally = brushTally(blocks, { type: "file", value: "a.ts" });
    expect(tally).toMatchObject({ matched: 1, total: 4 });
    expect(tally.lit).toEqual([true, true, false, false, false, false, false, false]);
  });
});

describe("card texts", () => {
  const long = `echo ${"x".repeat(60)}`;
  it.each([
    ["Bash", { command: 'git commit -m "x"' }, "Git Commit"],
    ["run_command", { CommandLine: "git diff HEAD" }, "Git Diff"],
    ["execute_command", { cmd: "npm run  build " }, "Run build"],
    ["bash", { command: long }, `Run: ${long.slice(0, 47)}...`],
    ["bash", {}, "Run command"],
    ["read_file", { path: "/home/u/src/a.ts" }, "Read .../a.ts"],
    ["read_resource", { Uri: "mem://x" }, "Read mem://x"],
    ["Read", {}, "Read file"],
    ["edit_file", { TargetFile: "src/a.ts" }, "Edit src/a.ts"],
    ["list_dir", { DirectoryPath: "/a/b/c" }, "List c/"],
    ["grep_search", { Query: "foo", SearchPath: "src" }, 'Search "foo" in src'],
    ["grep_search", { Query: "foo" }, 'Search "foo"'],
    ["find_by_name", {}, "Search files"],
    ["search_web", { q: "cats" }, 'Web search: "cats"'],
    ["browser_subagent", { TaskName: "Check" }, "Browser: Check"],
    ["view_file_outline", {}, "View Outline"],
    ["some_other_tool", {}, "some other tool"],
  ])("%s %o is %s", (name, input, label) => {
    expect(shortToolLabel(name, input)).toBe(label);
  });

  it("cuts a long shell command to 60 characters and an ellipsis", () => {
    expect(cutText("y".repeat(61), 60)).toBe(`${"y".repeat(60)}…`);
    expect(cutText("y".repeat(60), 60)).toBe("y".repeat(60));
  });

  it("orders structured keys and lays out their values", () => {
    expect(structuredInput({ query: "q", description: "d", zeta: 1 })?.map((e) => e.key)).toEqual(["description", "query", "zeta"]);
    const entries = structuredInput({ b: null, a: [1, "x"], file_path: "p", task: "t", nested: { k: "v".repeat(60) } })!;
    expect(entries.map((e) => e.key)).toEqual(["task", "file_path", "a", "b", "nested"]);
    expect(entries.map((e) => e.value)).toEqual([
      { kind: "quoted", text: "t" },
      { kind: "quoted", text: "p" },
      { kind: "chips", items: ["1", "x"] },
      { kind: "null" },
      { kind: "plain", text: `${JSON.stringify({ k: "v".repeat(60) }).slice(0, 50)}...` },
    ]);
    expect(entries.map((e) => [e.label, e.hasIcon, e.block])).toEqual([
      ["task", false, true],
      ["file path", true, false],
      ["a", false, false],
      ["b", false, false],
      ["nested", false, false],
    ]);
    expect(structuredInput("text")).toBeNull();
  });

  it("counts tool chips by normalised name", () => {
    const [block] = foldBlocks([toolCall("run_command", {}), toolCall("bash", {}), toolCall("read_file", {}), toolCall("bash", {})], 1);
    expect(toolChips(block!)).toEqual([
      { name: "bash", count: 3, category: "terminal" },
      { name: "read", count: 1, category: "code" },
    ]);
  });
});

describe("verified commit", () => {
  const at = "2026-03-02T10:00:00.000Z";
  const sec = (iso: string) => Date.parse(iso) / 1000;
  const commitCall = (command: string) => toolCall("Bash", { command }, { timestamp: at });

  it.each([
    ['git commit -m "fix"', [{ hash: "a", message: "fix typo", timestamp: sec(at) - 3600 }], true],
    ["git commit -m 'fix'", [{ hash: "a", message: "fix typo", timestamp: sec(at) - 3600 }], true],
    ['git commit -m "other"', [{ hash: "a", message: "fix typo", timestamp: sec(at) - 3600 }], false],
    ['git commit -m "other"', [{ hash: "a", message: "fix typo", timestamp: sec(at) + 59 }], true],
    // Without a quoted message only the time can verify it.
    ["git commit --amend", [{ hash: "a", message: "fix typo", timestamp: sec(at) - 3600 }], false],
    ['git commit -m "fix"', [], false],
  ])("%s", (command, commits, verified) => {
    const m = commitCall(command);
    expect(isVerifiedCommit(messageFeatures(m, null), m, commits)).toBe(verified);
  });

  it("reads the quoted message", () => {
    expect(commitMessageOf(`git commit -m "a b" && x`)).toBe("a b");
    expect(commitMessageOf("git commit")).toBe("");
  });
});

describe("expanded card placement", () => {
  it.each([
    ["near the bottom opens upward", { top: 700, bottom: 760, right: 300 }, 800, { left: 312, bottom: 40, maxHeight: 600 }],
    ["at the very bottom keeps 20 px", { top: 780, bottom: 795, right: 0 }, 800, { left: 12, bottom: 20, maxHeight: 600 }],
    ["in the upper half opens downward", { top: 100, bottom: 160, right: 300 }, 800, { left: 312, top: 100, maxHeight: 600 }],
    ["above the window keeps 20 px", { top: -50, bottom: 10, right: 300 }, 500, { left: 312, top: 20, maxHeight: 460 }],
  ])("%s", (_, card, height, placement) => {
    expect(placeExpandedCard(card, height)).toEqual(placement);
  });
});

describe("lane date filter", () => {
  const day = (d: number, h = 0, min = 0) => new Date(2026, 2, d, h, min).getTime();
  it.each([
    ["start included", { start: new Date(day(2)), end: null }, day(2), true],
    ["before start", { start: new Date(day(2)), end: null }, day(2) - 1, false],
    ["midnight end covers that day", { start: null, end: new Date(day(3)) }, day(3, 23, 59), true],
    ["midnight end excludes the next day", { start: null, end: new Date(day(3)) }, day(4), false],
    ["timed end includes itself", { start: null, end: new Date(day(3, 12)) }, day(3, 12), true],
    ["timed end excludes a later time", { start: null, end: new Date(day(3, 12)) }, day(3, 12) + 1, false],
    ["open filter", { start: null, end: null }, 0, true],
  ])("%s", (_, filter, ms, inside) => {
    expect(inDateFilter(ms, filter)).toBe(inside);
  });
});
