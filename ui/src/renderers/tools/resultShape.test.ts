import { describe, expect, it } from "vitest";
import {
  commandFigures,
  commandOutputKind,
  isChatLog,
  isFileStructure,
  liftReminders,
  parseFileSearch,
  parseNumberedText,
  reminderHeading,
  resultImageUrl,
  responseFigures,
  stringLayout,
  structuredKind,
} from "./resultShape";

const chat = (...types: string[]) => types.map((type) => JSON.stringify({ type, message: { content: "x" } })).join("\n");

describe("structured result shapes in their order", () => {
  it.each<[string, unknown, string]>([
    ["an array", [{ type: "text", text: "a" }], "contentArray"],
    ["an error text", "Error: boom", "toolError"],
    ["an error without its colon", "Error boom", "textOutput"],
    ["a chat log", chat("user", "assistant"), "chatHistory"],
    ["any other text", "hello", "textOutput"],
    ["an agent launch", { agentId: "a1", isAsync: true, status: "async_launched" }, "agent"],
    ["a finished agent", { agentId: "a1", status: "completed" }, "agent"],
    ["a failed agent", { agentId: "a1", status: "error", content: "x" }, "agent"],
    ["a running agent", { agentId: "a1", status: "running" }, "gitWorkflow"],
    ["a numeric agent id", { agentId: 7, status: "completed" }, "gitWorkflow"],
    ["an MCP call", { server: "fs", method: "read" }, "mcpCall"],
    ["an MCP call by type", { type: "mcp_tool_call", function: "f" }, "mcpCall"],
    ["a server without a method", { server: "fs", diff: "" }, "commandResult"],
    ["a codebase context", { filesAnalyzed: 0 }, "codebaseContext"],
    ["a terminal stream", { command: "ls", output: "a", stream: "stdout" }, "terminalStream"],
    ["a command with output but no stream", { command: "ls", output: "a" }, "commandResult"],
    ["a git command", { command: "git status" }, "gitWorkflow"],
    ["a bare status text", { status: "ok" }, "gitWorkflow"],
    ["an empty status", { status: "", diff: 0, commit: false, stdout: "x" }, "commandResult"],
    ["a web search", { query: "q", results: ["a"] }, "webSearch"],
    ["a search without results", { query: "q", results: [] }, "commandResult"],
    ["a todo update", { oldTodos: [], newTodos: [] }, "todoUpdate"],
    ["a task", { task: { id: 1 } }, "taskResult"],
    ["a task update", { success: false, taskId: "3" }, "taskResult"],
    ["an empty task list", { tasks: [] }, "commandResult"],
    ["a file list", { filenames: ["/a"], numFiles: 1 }, "fileList"],
    ["a file list without a count", { filenames: ["/a"] }, "commandResult"],
    ["a file", { file: { content: "x", filePath: "/a" } }, "fileContent"],
    ["a file holding a chat log", { file: { content: chat("user", "user") } }, "chatHistory"],
    ["a file edit", { filePath: "/a", newString: "b" }, "fileEdit"],
    ["a patch", { filePath: "/a", structuredPatch: [] }, "structuredPatch"],
    ["a chat log content", { content: chat("assistant", "user") }, "chatHistory"],
    ["a content array", { content: [1], totalTokens: 3 }, "contentArray"],
    ["an empty content array", { content: [] }, "commandResult"],
    ["a content text", { content: "done" }, "textOutput"],
    ["a content text beside stdout", { content: "done", stdout: "x" }, "commandResult"],
    ["a number", 42, "commandResult"],
    ["null", null, "commandResult"],
  ])("%s", (_label, value, expected) => {
    expect(structuredKind(value).kind).toBe(expected);
  });

  it("passes the texts and file the renderers need", () => {
    expect(structuredKind({ content: "done" })).toEqual({ kind: "textOutput", text: "done" });
    expect(structuredKind([1])).toEqual({ kind: "contentArray", value: { content: [1] } });
    expect(structuredKind({ file: { content: "c" } })).toEqual({ kind: "fileContent", file: { content: "c" } });
  });
});

describe("chat log test", () => {
  it.each([
    [chat("user", "assistant"), true],
    [chat("user"), false],
    [`${chat("user", "assistant")}\n{"type":"progress"}\n{"type":"system"}`, true],
    [`${chat("user", "assistant")}\n{"type":"progress"}\n{"type":"system"}\n{"type":"x"}`, false],
    [`${chat("user", "assistant")}\nnot json`, false],
    [`${chat("user")}\n{"type":"progress"}\n{"type":"system"}`, false],
    ['{"type":"user"}\n{"type":"assistant"}', false],
    [`\n\n${chat("user", "assistant")}\n\n`, true],
  ])("%j is a chat log: %s", (text, expected) => {
    expect(isChatLog(text)).toBe(expected);
  });
});

describe("string result layouts", () => {
  it.each([
    ["     1→alpha\n     2→beta", "numbered"],
    ["     1→alpha", "plain"],
    ["Found 3 files\n/a/x.ts\n/a/y.ts\n/a/z.ts", "fileSearch"],
    ["found 1 file\n/a/x.md", "fileSearch"],
    ["Found 3 files", "plain"],
    ["results\nsrc/a.rs\nmore", "fileSearch"],
    ["results\nsrc/a.txt\nmore", "plain"],
    ["src/a.ts\nb\n", "plain"],
  ])("%j is laid out as %s", (text, expected) => {
    expect(stringLayout(text)).toBe(expected);
  });

  it("splits numbered text into code, description and reminders", () => {
    const parsed = parseNumberedText(
      "Here is the file:\n     1→const a = 1;\n     2→  return a;\n  trailing note  \n<system-reminder>\n Be careful \n</system-reminder>",
    );
    expect(parsed.code).toBe("const a = 1;\n  return a;");
    expect(parsed.description).toBe("Here is the file: trailing note");
    expect(parsed.reminders).toEqual([{ type: "system-reminder", message: "Be careful" }]);
  });

  it("gives one row per file of a search", () => {
    const parsed = parseFileSearch("Found 3 files\n/w/src/a.ts\n\nC:\\w\\b.py\nc.go\n");
    expect(parsed.heading).toBe("Found 3 files");
    expect(parsed.rows).toEqual([
      { line: "/w/src/a.ts", name: "a.ts", folder: "/w/src" },
      { line: "C:\\w\\b.py", name: "b.py", folder: "C:\\w" },
      { line: "c.go", name: "c.go", folder: null },
    ]);
  });

  it("lifts only complete reminders and names their heading", () => {
    expect(liftReminders("a <system-reminder>x</system-reminder> b <system-reminder>open")).toEqual({
      text: "a  b <system-reminder>open",
      reminders: [{ type: "system-reminder", message: "x" }],
    });
    expect(reminderHeading("system-reminder")).toBe("system reminder");
    expect(reminderHeading("")).toBeNull();
  });

  it("recognises file structures", () => {
    expect(isFileStructure("src/\n├ a.ts")).toBe(true);
    expect(isFileStructure("- item\n- other")).toBe(false);
  });
});

describe("images inside a tool result", () => {
  it.each([
    [{ source: { type: "base64", data: "AAA", media_type: "image/png" } }, "data:image/png;base64,AAA"],
    [{ source: { type: "base64", data: "AAA", media_type: "image/tiff" } }, null],
    [{ source: { type: "base64", data: 3, media_type: "image/png" } }, null],
    [{ source: { type: "url", url: "https://a.io/x.png" } }, "https://a.io/x.png"],
    [{ source: { type: "url", url: "file:///etc/passwd" } }, null],
    [{}, null],
  ])("%j draws from %s", (block, expected) => {
    expect(resultImageUrl(block)).toBe(expected);
  });
});

describe("command results", () => {
  it.each([
    [{ stdout: "x" }, { stdout: "x", stderr: "", filePath: "", rawJson: false }],
    [{ interrupted: false }, { stdout: "", stderr: "", filePath: "", interrupted: false, rawJson: false }],
    [{ other: 1 }, { stdout: "", stderr: "", filePath: "", rawJson: true }],
    [{}, { stdout: "", stderr: "", filePath: "", rawJson: false }],
    [7, { stdout: "", stderr: "", filePath: "", rawJson: false }],
  ])("%j gives %j", (value, expected) => {
    expect(commandFigures(value)).toEqual(expected);
  });

  it.each([
    ['  {"a":[1]}  ', "json"],
    ["{not json} with build", "build"],
    ["Test Suites: 1 passed", "test"],
    ["webpack compiled", "build"],
    ["added 3 packages with npm", "package"],
    ["a | b\n--|--\n1 | 2", "table"],
    ["a | b\n--|--", "terminal"],
    ["hello", "terminal"],
  ])("%j is %s output", (text, expected) => {
    expect(commandOutputKind(text).kind).toBe(expected);
  });

  it("pretty-prints JSON output", () => {
    expect(commandOutputKind('{"a":1}').json).toBe('{\n  "a": 1\n}');
  });
});

describe("content-array response figures", () => {
  it("keeps the non-zero figures and the known usage counts", () => {
    expect(
      responseFigures({ totalDurationMs: 1234, totalTokens: 0, totalToolUseCount: 2, wasInterrupted: false, usage: { input_tokens: 5, output_tokens: "x", reasoning_tokens: 0 } }),
    ).toEqual({ durationMs: 1234, toolUses: 2, interrupted: false, usage: { input: 5, reasoning: 0 } });
    expect(responseFigures({})).toEqual({});
  });
});
