import { describe, expect, it } from "vitest";
import type { QuorelMessage } from "../../../renderers/content/model";
import { shortModelName, toolNameOfResult } from "../messageLabels";
import { cutPreview, markWidth, minimapRows, minimapScrollTarget, navigatorEntries, shownEntries } from "./entries";

let n = 0;
const msg = (type: string, content: QuorelMessage["content"], extra: Partial<QuorelMessage> = {}): QuorelMessage => ({ uuid: `n${++n}`, type, content, timestamp: "2026-03-01T10:00:00Z", ...extra });

describe("navigator entries", () => {
  it("skips progress and empty records and numbers only what is listed", () => {
    const entries = navigatorEntries(
      [
        msg("progress", undefined, { data: { type: "x" } }),
        msg("user", "Fix the <b>build</b>   please"),
        msg("assistant", ""),
        msg("assistant", [{ type: "tool_use", id: "t", name: "Bash", input: {} }]),
        msg("user", "<command-name>/model</command-name><command-args> summit </command-args>"),
      ],
      true,
    );
    expect(entries.map((e) => [e.kind, e.preview, e.turnIndex, e.hasToolUse])).toEqual([
      ["prompt", "Fix the build please", 1, false],
      ["tool", "Bash", 2, true],
      ["command", "/model summit", 3, false],
    ]);
  });

  it("takes an agent update's summary and its first failed status", () => {
    const text = "<task-notification><task-id>a</task-id><status>completed</status></task-notification><task-notification><task-id>b</task-id><status>killed</status><summary>B died</summary></task-notification>";
    const [entry] = navigatorEntries([msg("user", text)], true);
    expect(entry).toMatchObject({ kind: "agent-update", status: "killed" });
  });

  it("shows nothing for a session of progress records only", () => {
    expect(navigatorEntries([msg("progress", undefined, { data: { type: "agent_progress", agentId: "a" } })], true)).toEqual([]);
  });

  it.each([
    ["short", "abc", "abc"],
    ["a late blank is the cut", `${"a".repeat(80)} ${"b".repeat(69)}`, `${"a".repeat(80)}…`],
    ["no blank after 70: cut at 100", `${"a".repeat(60)} ${"b".repeat(89)}`, `${"a".repeat(60)} ${"b".repeat(39)}…`],
  ])("cuts a preview: %s", (_name, text, expected) => {
    expect(cutPreview(text)).toBe(expected);
  });

  it("filters by prompts only and by text", () => {
    const entries = navigatorEntries([msg("user", "hello world"), msg("assistant", "a reply about cats")], true);
    const label = (k: string) => k;
    expect(shownEntries(entries, true, "cats", label)).toEqual([]);
    expect(shownEntries(entries, false, "CATS", label).map((e) => e.kind)).toEqual(["reply"]);
    expect(shownEntries(entries, false, "repl", label).map((e) => e.kind)).toEqual(["reply"]);
  });
});

describe("minimap", () => {
  it("keeps a short prompt visible among long tool rows, 2 px at least", () => {
    const rows = minimapRows(
      [
        { start: 0, size: 5_000, kind: "tool", failed: false },
        { start: 5_000, size: 10, kind: "prompt", failed: false },
        { start: 5_010, size: 5_000, kind: "tool", failed: false },
      ],
      0,
      10_010,
      100,
    );
    const prompt = rows.flatMap((r, y) => (r?.kind === "prompt" ? [y] : []));
    expect(prompt.length).toBeGreaterThanOrEqual(2);
    expect(rows.filter((r) => r?.kind === "tool").length).toBeGreaterThan(90);
  });

  it("lets the higher priority win a shared pixel row and skips unmeasured items", () => {
    const rows = minimapRows(
      [
        { start: 0, size: 10, kind: "system", failed: false },
        { start: 0, size: 10, kind: "reply", failed: false },
        { start: 20, size: 0, kind: "prompt", failed: false },
        { start: 30, size: 10, kind: null, failed: false },
      ],
      0,
      40,
      40,
    );
    expect(rows.slice(0, 10).every((r) => r?.kind === "reply")).toBe(true);
    expect(rows.slice(20, 40).every((r) => r === null)).toBe(true);
  });

  it.each([
    ["top", 0, 0],
    ["bottom", 100, 9_000],
    ["middle", 50, 4_500],
  ])("a press at the %s scrolls there", (_name, y, expected) => {
    expect(minimapScrollTarget(y, 100, 10_000, 1_000)).toBe(expected);
  });

  it("draws marks at least 3 px wide", () => {
    expect(markWidth(64, "prompt")).toBe(47);
    expect(markWidth(10, "tool")).toBe(3);
  });
});

describe("header labels", () => {
  it.each([
    ["quorel-summit-4-1-20250805", "summit-4.1"],
    ["quorel-meridian-4-20250514", "meridian-4"],
    ["quorel-3-5-meridian-20241022", "meridian-3.5"],
    ["quorel-mythos-preview-20240101", "quorel-mythos-preview"],
    ["gpt-5", "gpt-5"],
  ])("short model name of %s is %s", (id, expected) => {
    expect(shortModelName(id)).toBe(expected);
  });

  it.each([
    [{ toolUse: { name: "Grep" }, toolUseResult: { stdout: "x" } }, "Grep"],
    [{ toolUseResult: { agentId: "a" } }, "Task"],
    [{ toolUseResult: { file: {} } }, "Read"],
    [{ toolUseResult: { stderr: "" } }, "Bash"],
    [{ toolUseResult: { oldString: "" } }, "Edit"],
    [{ toolUseResult: { newTodos: [] } }, "TodoWrite"],
    [{ toolUseResult: "plain" }, "Result"],
  ] as [Partial<QuorelMessage>, string][])("a result shaped %j comes from %s", (fields, expected) => {
    expect(toolNameOfResult({ type: "user", ...fields })).toBe(expected);
  });
});
