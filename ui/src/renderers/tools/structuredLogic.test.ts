import { describe, expect, it } from "vitest";
import { codebaseContext, mcpCallLabel, parseChatEntries, shortenUrl, taskResultView, webSearchItem } from "./structuredLogic";

describe("chat history entries", () => {
  it("keeps user and assistant entries and skips the rest", () => {
    const text = [
      JSON.stringify({ type: "user", timestamp: "2026-01-02T03:04:05Z", message: { content: "hi" } }),
      "not json",
      JSON.stringify({ type: "summary", message: { content: "x" } }),
      JSON.stringify({ type: "assistant", message: { content: [], usage: { input_tokens: 3 }, model: "m1" } }),
      JSON.stringify({ type: "assistant", content: "no message" }),
    ].join("\n");
    const entries = parseChatEntries(text);
    expect(entries.map((e) => [e.role, e.hasContent])).toEqual([
      ["user", true],
      ["assistant", true],
      ["assistant", false],
    ]);
    expect(entries[0]!.timestamp).toBe("2026-01-02T03:04:05Z");
    expect(entries[1]!.usage).toEqual({ input: "3", output: "?" });
    expect(entries[1]!.model).toBe("m1");
    expect(entries[2]!.usage).toBeNull();
  });
});

describe("structured result figures", () => {
  it("names MCP calls with unknown parts", () => {
    expect(mcpCallLabel({ server: "fs", function: "read" })).toBe("fs.read");
    expect(mcpCallLabel({ type: "mcp_tool_call" })).toBe("unknown.unknown");
  });

  it("lists ten relevant files and counts the rest", () => {
    const files = Array.from({ length: 12 }, (_, i) => `/f${i}`);
    expect(codebaseContext({ filesAnalyzed: 40, contextWindow: 2000, relevantFiles: files })).toEqual({
      analyzed: 40,
      contextWindow: "2000",
      files,
      more: 2,
    });
    expect(codebaseContext({})).toEqual({ analyzed: 0, contextWindow: "", files: [], more: 0 });
  });

  it.each([
    ['  {"title":"T","url":"https://a.io"} ', { kind: "link", title: "T", url: "https://a.io", description: null }],
    ['{"other":1}', { kind: "markdown", text: '{"other":1}' }],
    ["A plain sentence.", { kind: "markdown", text: "A plain sentence." }],
    [{ description: "d" }, { kind: "link", title: null, url: null, description: "d" }],
    [{ content: [{ text: "a" }, { n: 1 }] }, { kind: "contents", parts: [{ text: "a" }, { json: { n: 1 } }] }],
    [{ n: 1 }, { kind: "json", value: { n: 1 } }],
    [42, { kind: "unknown" }],
  ])("web search item %j", (item, expected) => {
    expect(webSearchItem(item)).toEqual(expected);
  });

  it("shortens long addresses to 60 characters", () => {
    const url = `https://a.io/${"x".repeat(67)}`;
    expect(url).toHaveLength(80);
    expect(shortenUrl(url)).toBe(`${url.slice(0, 60)}...`);
    expect(shortenUrl("https://a.io")).toBe("https://a.io");
  });
});

describe("task results", () => {
  it("normalises a single task", () => {
    expect(taskResultView({ task: { task_id: 4, description: "Do it", status: "weird", blockedBy: [1, 2] } })).toEqual({
      kind: "single",
      task: { id: "4", subject: "Do it", status: "pending", owner: null, blockedBy: ["1", "2"] },
    });
  });

  it("reads an update with and without a status change", () => {
    expect(taskResultView({ success: true, taskId: "3" })).toEqual({ kind: "updated", taskId: "3", from: null, to: null, icon: "completed", fields: null });
    expect(taskResultView({ success: true, taskId: "3", statusChange: { from: "pending", to: "in_progress" }, updatedFields: ["status"] })).toMatchObject({
      from: "pending",
      to: "in_progress",
      icon: "in_progress",
      fields: ["status"],
    });
  });

  it.each([
    [["completed", "completed", "pending"], 2, false],
    [["completed", "completed", "completed"], 3, true],
  ])("a list of %j counts %d completed", (statuses, completed, all) => {
    const view = taskResultView({ tasks: statuses.map((status, id) => ({ id, status })) });
    expect(view).toMatchObject({ kind: "list", completed, allCompleted: all });
  });

  it("falls back to the message, then to nothing", () => {
    expect(taskResultView({ message: "m" })).toEqual({ kind: "message", message: "m" });
    expect(taskResultView({})).toEqual({ kind: "none" });
  });
});
