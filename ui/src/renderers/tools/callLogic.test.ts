import { describe, expect, it } from "vitest";
import {
  agentTypeStyle,
  editEntries,
  fallbackLayout,
  firstResultText,
  formatAgentCount,
  grepFlags,
  isErrorResult,
  normalizeToolName,
  parseQuestions,
  readRangeSuffix,
  resultStatus,
  splitMcpName,
  toolInputSummary,
  truncateForDisplay,
  workflowRunId,
  workflowScriptName,
} from "./callLogic";

describe("tool names", () => {
  it.each([
    ["shell", "Bash"],
    ["BASH", "Bash"],
    ["read_file", "Read"],
    ["web_fetch", "WebFetch"],
    ["WebSearch", "WebSearch"],
    ["Shell_Exec", "Shell_Exec"],
    ["Edit", "Edit"],
  ])("%s is drawn as %s", (name, expected) => {
    expect(normalizeToolName(name)).toBe(expected);
  });

  it.each([
    ["mcp__filesystem__read_file", { server: "filesystem", tool: "read_file" }],
    ["mcp__solo", { server: "mcp", tool: "solo" }],
    ["mcp__a__b__c", { server: "a", tool: "b__c" }],
    ["mcpx__a", null],
  ])("splits %s", (name, expected) => {
    expect(splitMcpName(name)).toEqual(expected);
  });
});

describe("input summary", () => {
  it.each([
    [{ command: "  ls -la\nsecond" }, "ls -la"],
    [{ command: "", file_path: "/w/a.ts" }, "/w/a.ts"],
    [{ command: 3, i: "x" }, "x"],
    [{ path: "\n\n" }, null],
    [{ other: "x" }, null],
    [{ query: "q".repeat(130) }, `${"q".repeat(120)}…`],
  ])("%j gives %j", (input, expected) => {
    expect(toolInputSummary(input)).toBe(expected);
  });
});

describe("result errors and status", () => {
  it.each([
    [{ is_error: true, content: "fine" }, true],
    [{ content: "Error: no such file" }, true],
    [{ content: "error" }, true],
    [{ content: "ERROR happened" }, true],
    [{ content: "errors were found" }, false],
    [{ content: { error_code: "x" } }, true],
    [{ content: { code: "x" } }, false],
    [{ content: "ok", is_error: false }, false],
  ])("%j is an error: %s", (result, expected) => {
    expect(isErrorResult(result)).toBe(expected);
  });

  it("reads pending, completed and error", () => {
    expect(resultStatus([])).toBe("pending");
    expect(resultStatus([{ content: "ok" }])).toBe("completed");
    expect(resultStatus([{ content: "ok" }, { content: "Error: x" }])).toBe("error");
  });
});

describe("display texts", () => {
  it("caps long texts at 6,000 characters", () => {
    expect(truncateForDisplay("a".repeat(6000))).toBe("a".repeat(6000));
    expect(truncateForDisplay("a".repeat(6001))).toBe(`${"a".repeat(6000)}\n…(truncated)`);
  });

  it.each([
    [10, 20, " (L10–30)"],
    [10, undefined, " (L10)"],
    [undefined, 20, " (20)"],
    [0, 5, " (L0–5)"],
    [undefined, undefined, ""],
    ["10", undefined, ""],
  ])("read range of offset %s and limit %s", (offset, limit, expected) => {
    expect(readRangeSuffix(offset, limit)).toBe(expected);
  });

  it.each([
    [999, "999"],
    [1234, "1.2k"],
    [999_950, "1.0M"],
    [2_500_000, "2.5M"],
  ])("count %d reads %s", (n, expected) => {
    expect(formatAgentCount(n)).toBe(expected);
  });
});

describe("agent and workflow calls", () => {
  it.each([
    ["Explore", "Explore"],
    ["explore-deep", "Explore"],
    ["my-code-reviewer", "code-reviewer"],
    ["PLANNER", "Plan"],
    ["custom", "general-purpose"],
  ])("type %s is styled as %s", (type, expected) => {
    expect(agentTypeStyle(type)).toBe(expected);
  });

  it("takes the first string result, else the first text block of the first array result", () => {
    expect(firstResultText([{ content: [{ type: "text", text: "a" }] }, { content: "b" }])).toBe("b");
    expect(firstResultText([{ content: 1 }, { content: [{ type: "image" }, { type: "text", text: "a" }] }])).toBe("a");
    expect(firstResultText([{ content: [{ type: "image" }] }, { content: [{ type: "text", text: "late" }] }])).toBeNull();
  });

  it("finds the script name and run id", () => {
    expect(workflowScriptName('export default {\n  name: "release-check",\n}')).toBe("release-check");
    expect(workflowScriptName("name: 'x\ny'")).toBeNull();
    expect(workflowRunId("wrote C:\\runs\\workflows\\\\wf_ab1.2-c/out.json")).toBe("wf_ab1.2-c");
    expect(workflowRunId("workflows/wf_-bad")).toBeNull();
  });
});

describe("call layouts", () => {
  it("reads questions only when every one has a text", () => {
    expect(parseQuestions({ questions: [] })).toBeNull();
    expect(parseQuestions({ questions: [{ question: "a" }, { header: "x" }] })).toBeNull();
    expect(
      parseQuestions({ questions: [{ question: "Pick", header: "H", multiSelect: "yes", options: [{ label: "A", description: "d" }, { nope: 1 }] }] }),
    ).toEqual([{ question: "Pick", header: "H", multiSelect: false, options: [{ label: "A", description: "d" }] }]);
  });

  it("lists grep flags", () => {
    expect(grepFlags({ "-i": true, "-n": false, multiline: true, "-A": 2, "-C": 0 })).toEqual(["-i", "--multiline", "-A 2", "-C 0"]);
    expect(grepFlags({ "-i": false, "-n": true })).toEqual(["-n"]);
  });

  it("gives one edit per MultiEdit entry", () => {
    const edits = editEntries("MultiEdit", {
      file_path: "/a.ts",
      edits: [{ old_string: "a", new_string: "b" }, { old_string: "c", new_string: 4, replace_all: true }, "bad"],
    });
    expect(edits).toEqual([
      { filePath: "/a.ts", oldString: "a", newString: "b", replaceAll: false },
      { filePath: "/a.ts", oldString: "c", newString: "", replaceAll: true },
      { filePath: "/a.ts", oldString: "", newString: "", replaceAll: false },
    ]);
  });

  it.each([
    ["mcp__x__y", { file_path: "a", content: "b" }, "mcp"],
    ["Save", { file_path: "a", content: "b" }, "fileCreation"],
    ["Write", {}, "fileCreation"],
    ["Patch", { file_path: "a", old_string: "", new_string: "" }, "fileEdit"],
    ["Spawn", { description: "d", prompt: "p" }, "task"],
    ["Spawn", { description: "d" }, "generic"],
  ])("a lone %s call with %j uses the %s layout", (name, input, expected) => {
    expect(fallbackLayout(name, input)).toBe(expected);
  });
});
