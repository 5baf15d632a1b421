import { describe, expect, it } from "vitest";
import {
  classifyMessage,
  groupContentBlocks,
  hasCommandTags,
  isEmptyMessage,
  isImageSource,
  isRealPrompt,
  markLintErrors,
  messageRole,
  messageText,
  parseTaskNotifications,
  toolCategory,
  toolUseOf,
  type QuorelMessage,
} from "./model";

describe("toolCategory", () => {
  it.each([
    ["Read", "code"],
    ["read", "code"],
    ["Glob", "file"],
    ["Grep", "search"],
    ["web_search", "web"],
    ["TodoRead", "task"],
    ["KillShell", "terminal"],
    ["default", "info"],
    ["readFile", "code"],
    ["file_read", "code"],
    ["thread", "code"],
    ["spreadsheet_tool", "code"],
    ["mcp__github__create_issue", "file"],
    ["x-read", "neutral"],
    ["v2read", "neutral"],
    ["FILE", "file"],
    ["run_command", "terminal"],
    ["git_status", "git"],
    ["http_get", "web"],
    ["mcp_server_list", "mcp"],
    ["pdf_parse", "document"],
    ["sub_agent", "task"],
    ["ping", "neutral"],
    ["constructor", "neutral"],
  ])("%s is %s", (name, category) => {
    expect(toolCategory(name)).toBe(category);
  });
});

describe("message predicates", () => {
  it("prefers role over type and the string content over blocks", () => {
    expect(messageRole({ type: "user", role: "assistant" })).toBe("assistant");
    expect(messageRole({ type: "user" })).toBe("user");
    expect(messageText({ content: "hi" })).toBe("hi");
    expect(messageText({ content: [{ type: "image" }, { type: "text", text: "a" }, { type: "text", text: "b" }] })).toBe("a");
    expect(messageText({ content: [{ type: "text", text: "" }, { type: "text", text: "b" }] })).toBeNull();
  });

  it("builds the tool call of a provider record from its toolUse field", () => {
    expect(toolUseOf({ type: "assistant", toolUse: { name: "Bash" } })).toEqual({
      type: "tool_use",
      id: "",
      name: "Bash",
      input: {},
    });
    const block = { type: "tool_use", id: "t", name: "Read", input: { p: 1 } };
    expect(toolUseOf({ type: "assistant", toolUse: { id: 3 }, content: [{ type: "text", text: "x" }, block] })).toBe(block);
    expect(toolUseOf({ type: "user", toolUse: { name: "Bash" } })).toBeNull();
  });

  it.each([
    ["data:image/png;base64,AAA", true],
    ["https://x/a.PNG?size=2", true],
    ["/tmp/icon.ico", true],
    ["https://x/a.png.html", false],
    ["data:text/html,<b>", false],
  ])("isImageSource(%s) is %s", (text, expected) => {
    expect(isImageSource(text)).toBe(expected);
  });

  it("finds command tags only as complete elements", () => {
    expect(hasCommandTags({ content: "<command-name>/clear</command-name>" })).toBe(true);
    expect(hasCommandTags({ content: "<command-name>/clear" })).toBe(false);
  });
});

describe("groupContentBlocks", () => {
  it("pairs results with a call earlier in the same array only", () => {
    const early = { type: "tool_result", tool_use_id: "a", content: "too early" };
    const call = { type: "tool_use", id: "a", name: "Read" };
    const result = { type: "tool_result", tool_use_id: "a", content: "ok" };
    const other = { type: "web_search_tool_result", tool_use_id: "a", content: [] };
    const stray = { type: "tool_result", tool_use_id: "elsewhere" };
    const entries = groupContentBlocks([early, "plain", call, result, other, stray]);
    expect(entries).toEqual([
      { kind: "item", key: "item-0", block: early, index: 0 },
      { kind: "item", key: "item-1", block: "plain", index: 1 },
      { kind: "tool", key: "tool-2", toolUse: call, results: [result, other] },
      { kind: "item", key: "item-5", block: stray, index: 5 },
    ]);
  });

  it("attaches later results to the latest call with the same id", () => {
    const first = { type: "tool_use", id: "a" };
    const second = { type: "tool_use", id: "a" };
    const result = { type: "tool_result", tool_use_id: "a" };
    const entries = groupContentBlocks([first, second, result]);
    expect(entries.map((e) => (e.kind === "tool" ? e.results.length : -1))).toEqual([0, 1]);
  });
});

describe("isEmptyMessage", () => {
  const user = (content: QuorelMessage["content"], extra: Partial<QuorelMessage> = {}): QuorelMessage => ({
    type: "user",
    content,
    ...extra,
  });
  it.each<[string, QuorelMessage, boolean]>([
    ["a snapshot", { type: "file-history-snapshot" }, false],
    ["a system message with a subtype", { type: "system", subtype: "compact_boundary" }, false],
    ["a system message with neither subtype nor text", { type: "system" }, true],
    ["an assistant tool call", { type: "assistant", toolUse: { name: "Bash" } }, false],
    ["a tool result", user(undefined, { toolUseResult: { ok: 1 } }), false],
    ["progress with data", { type: "progress", data: { x: 1 } }, false],
    ["blank text blocks", user([{ type: "text", text: "  " }, { type: "thinking", thinking: "" }]), true],
    ["an image block", user([{ type: "image" }]), false],
    ["a set scalar element", user([7]), false],
    ["unset scalar elements", user([0, "", false, null]), true],
    ["no content", user(undefined), true],
    ["blank stdout", user("<local-command-stdout>  </local-command-stdout>"), true],
    ["stdout with output", user("<local-command-stdout>done</local-command-stdout>"), false],
    ["a command name", user("<command-name>/x</command-name>"), false],
    [
      "caveat, output and errors only",
      user("<local-command-caveat>c</local-command-caveat>\n<bash-stdout>o</bash-stdout><bash-stderr>e</bash-stderr>"),
      true,
    ],
    ["a caveat beside a request", user("<local-command-caveat>c</local-command-caveat> please"), false],
  ])("%s: %s", (_name, message, empty) => {
    expect(isEmptyMessage(message)).toBe(empty);
  });
});

describe("classifyMessage", () => {
  const reminder = "<system-reminder>be nice</system-reminder>";
  const notification =
    "<task-notification><task-id> t1 </task-id><status>failed</status><summary>s</summary><result>r</result></task-notification>";
  it.each<[string, QuorelMessage, string, string | null]>([
    ["reminder then request", { type: "user", content: [{ type: "text", text: reminder }, { type: "text", text: " fix it " }] }, "prompt", "fix it"],
    ["reminder alone", { type: "user", content: [{ type: "text", text: reminder }] }, "context", reminder],
    ["interrupted", { type: "user", content: "[Request interrupted by user]" }, "context", "[Request interrupted by user]"],
    ["a slash command", { type: "user", content: "<command-name>/clear</command-name>" }, "command", "<command-name>/clear</command-name>"],
    ["stderr output", { type: "user", content: "<local-command-stderr>x</local-command-stderr>" }, "command", "<local-command-stderr>x</local-command-stderr>"],
    ["command beats context", { type: "user", content: [{ type: "text", text: reminder }, { type: "text", text: "<local-command-stdout>o</local-command-stdout>" }] }, "command", "<local-command-stdout>o</local-command-stdout>"],
    ["a tool result block", { type: "user", content: [{ type: "tool_result", tool_use_id: "a" }] }, "tool", null],
    ["a structured tool result", { type: "user", content: "text", toolUseResult: {} }, "tool", null],
    ["no text at all", { type: "user", content: [] }, "prompt", null],
    ["assistant tool call only", { type: "assistant", content: [{ type: "tool_use", id: "a", name: "Read" }] }, "tool", null],
    ["assistant reply", { type: "assistant", content: [{ type: "text", text: " " }, { type: "text", text: "done" }] }, "reply", "done"],
    ["assistant nothing", { type: "assistant", content: [] }, "reply", null],
    ["summary field", { type: "summary", summary: "S", content: "c" }, "summary", "S"],
    ["summary from text", { type: "summary", content: "c" }, "summary", "c"],
    ["other types", { type: "progress", content: "p" }, "system", "p"],
  ])("%s", (_name, message, kind, text) => {
    expect(classifyMessage(message)).toMatchObject({ kind, text });
  });

  it("carries the first notification of an agent update without its result", () => {
    const c = classifyMessage({ type: "user", content: `${notification}${notification}` });
    expect(c.kind).toBe("agent-update");
    expect(c.notification).toEqual({ taskId: "t1", status: "failed", summary: "s" });
  });

  it("counts commands as real prompts only with a command name", () => {
    expect(isRealPrompt({ kind: "command", text: "<command-name>/x</command-name>" })).toBe(true);
    expect(isRealPrompt({ kind: "command", text: "<local-command-stdout>o</local-command-stdout>" })).toBe(false);
    expect(isRealPrompt({ kind: "prompt", text: null })).toBe(true);
    expect(isRealPrompt({ kind: "context", text: "x" })).toBe(false);
  });
});

describe("parseTaskNotifications", () => {
  it("reads every complete element in order and leaves missing parts out", () => {
    const text =
      "<task-notification><task-id>a</task-id></task-notification> x <task-notification><status> done </status></task-notification><task-notification>";
    expect(parseTaskNotifications(text)).toEqual([{ taskId: "a" }, { status: "done" }]);
  });
});

describe("markLintErrors", () => {
  it("marks lint error lines and spaces the problem count", () => {
    const text = "eslint found:\n  12:5  error  no-unused-vars\n  3:1  warning  x\n✖ 2 problems (1 error)";
    expect(markLintErrors(text)).toBe(
      "eslint found:\n[!]   12:5  error  no-unused-vars\n  3:1  warning  x\n\n✖ 2 problems (1 error)",
    );
  });

  it("leaves other output alone", () => {
    const text = "  12:5  error  tsc";
    expect(markLintErrors(text)).toBe(text);
  });
});
