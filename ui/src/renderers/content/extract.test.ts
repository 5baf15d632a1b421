import { describe, expect, it } from "vitest";
import { extractContent, filterExtracted, isExportableMessage, joinExtracted, summarizeToolInput } from "./extract";

describe("extractContent", () => {
  const long = "x".repeat(600);
  it.each<[string, unknown, { kind: string; text: string }[]]>([
    ["a string", "hello", [{ kind: "text", text: "hello" }]],
    ["no content", undefined, []],
    ["skipped elements", ["s", 3, { no: "type" }, { type: "text", text: 5 }], []],
    ["a long result", [{ type: "tool_result", content: long }], [{ kind: "result", text: `${"x".repeat(500)}...` }]],
    ["an array result", [{ type: "tool_result", content: [] }], [{ kind: "result", text: "[Tool result]" }]],
    ["a failed result", [{ type: "tool_result", content: "bad", is_error: true }], [{ kind: "result", text: "[Error] bad" }]],
    ["a result without content", [{ type: "tool_result" }], []],
    [
      "an MCP call",
      [{ type: "mcp_tool_use", server_name: "fs", tool_name: "read", input: { path: "a", depth: 2, opts: {} } }],
      [{ kind: "tool", text: "[MCP: fs.read(path: a, depth: 2)]" }],
    ],
    ["an MCP call without names", [{ type: "mcp_tool_use" }], [{ kind: "tool", text: "[MCP: unknown]" }]],
    ["a server call", [{ type: "server_tool_use", name: "web_search", input: { query: "q" } }], [{ kind: "tool", text: "[Server: web_search(query: q)]" }]],
    [
      "web search titles",
      [{ type: "web_search_tool_result", content: [{ title: "A" }, { url: "u" }, {}, { title: "" }, { title: "E" }, { title: "F" }] }],
      [{ kind: "search", text: "[Web search: A, u, E]" }],
    ],
    ["web search error", [{ type: "web_search_tool_result", content: { error_code: "x" } }], [{ kind: "search", text: "[Web search results]" }]],
    ["web fetch", [{ type: "web_fetch_tool_result", content: { url: "https://a" } }], [{ kind: "search", text: "[Web fetch: https://a]" }]],
    [
      "code output",
      [{ type: "bash_code_execution_tool_result", content: { stdout: "o", stderr: "e" } }],
      [{ kind: "code", text: "o\n[stderr] e" }],
    ],
    ["silent code", [{ type: "code_execution_tool_result", content: {} }], [{ kind: "code", text: "[code_execution_tool_result]" }]],
    ["file edit", [{ type: "text_editor_code_execution_tool_result", content: { path: "/a" } }], [{ kind: "code", text: "[File unknown: /a]" }]],
    ["MCP text result", [{ type: "mcp_tool_result", content: { text: "t" }, is_error: true }], [{ kind: "result", text: "[Error] t" }]],
    ["documents and images", [{ type: "document", title: "D" }, { type: "image" }, { type: "search_result" }], [
      { kind: "media", text: "[Document: D]" },
      { kind: "media", text: "[Image]" },
      { kind: "search", text: "[Search result]" },
    ]],
    ["redacted and unknown", [{ type: "redacted_thinking" }, { type: "foo" }], [
      { kind: "thinking", text: "[Redacted thinking]" },
      { kind: "text", text: "[foo]" },
    ]],
  ])("%s", (_name, content, expected) => {
    expect(extractContent(content)).toEqual(expected);
  });
});

describe("summarizeToolInput", () => {
  it("cuts long strings and skips nulls and nested values", () => {
    expect(summarizeToolInput({ a: "y".repeat(130), b: null, c: true, d: [1], e: 0 })).toBe(
      `a: ${"y".repeat(120)}..., c: true, e: 0`,
    );
    expect(summarizeToolInput("text")).toBe("");
  });
});

describe("filtering and joining", () => {
  const items = extractContent([
    { type: "text", text: "t" },
    { type: "thinking", thinking: "h" },
    { type: "tool_use", name: "Read" },
    { type: "image" },
  ]);
  it.each([
    [{ text: true, thinking: false, toolCalls: false }, "t\n\n[Image]"],
    [{ text: false, thinking: true, toolCalls: true }, "h\n\nRead\n\n[Image]"],
  ])("%j", (filter, joined) => {
    expect(joinExtracted(filterExtracted(items, filter))).toBe(joined);
  });

  it.each([
    [{ type: "user" }, false, true],
    [{ type: "assistant", isSidechain: true }, false, false],
    [{ type: "assistant", isSidechain: true }, true, true],
    [{ type: "queue-operation" }, true, false],
    [{ type: "summary" }, true, false],
  ])("isExportableMessage(%j, %s)", (message, includeSidechain, expected) => {
    expect(isExportableMessage(message, { includeSidechain })).toBe(expected);
  });
});
