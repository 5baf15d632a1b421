import { describe, expect, it } from "vitest";
import type { QuorelMessage } from "../../../renderers/content/model";
import { exportBaseName } from "../fileName";
import { exportHtml, isSafeTarget, renderMarkdown } from "./html";
import { exportJson } from "./json";
import { exportMarkdown } from "./markdown";
import { formatDate, formatTime } from "./model";

const T1 = "2026-03-04T09:15:00.000Z";
const T2 = "2026-03-04T10:20:30.000Z";
const localDate = formatDate(T1);

// One list for every format: a user message whose thinking must survive the filter, an
// assistant message with thinking, text, a tool call and usage, and entries that never export.
const fixture: QuorelMessage[] = [
  {
    uuid: "u1",
    type: "user",
    timestamp: T1,
    content: [
      { type: "text", text: "Please look at <b>this</b> & [x](javascript:alert(1))" },
      { type: "thinking", thinking: "user-side thought" },
    ],
  },
  { uuid: "s1", type: "system", timestamp: T1, content: "system note" },
  { uuid: "side", type: "assistant", isSidechain: true, timestamp: T1, content: "from a sub-agent" },
  {
    uuid: "a1",
    type: "assistant",
    timestamp: T2,
    model: "quorel-summit-4-8",
    costUSD: 0.01234,
    usage: { input_tokens: 12, output_tokens: 34 },
    content: [
      { type: "thinking", thinking: "secret plan" },
      { type: "text", text: "Done, see [docs](https://example.com/d) and ![pic](data:image/png;base64,AA)" },
      { type: "tool_use", name: "Read", input: { file_path: "/p/a.ts" } },
    ],
  },
];

const thinkingOff = { contentTypes: { text: true, thinking: false, toolCalls: true } };
const formats = {
  markdown: (o = {}) => exportMarkdown(fixture, "demo", o),
  json: (o = {}) => exportJson(fixture, "demo", o, new Date("2026-03-05T00:00:00.000Z")),
  html: (o = {}) => exportHtml(fixture, "demo", o),
};

describe("file name", () => {
  it.each([
    ["a/b:c", "a_b_c"],
    ['<x>"|?*\\', "_x______"],
    ["tab\there\u0001", "tab_here_"],
    ["  ", "conversation"],
    ["  name  ", "name"],
    ["x".repeat(250), "x".repeat(200)],
    ["😀".repeat(201), "😀".repeat(200)],
  ])("%j → %j", (label, name) => expect(exportBaseName(label)).toBe(name));
});

describe("formats on one list", () => {
  it.each(Object.entries(formats))("%s leaves assistant thinking out while the filter says so", (_, build) => {
    const all = build();
    const filtered = build(thinkingOff);
    expect(all).toContain("secret plan");
    expect(filtered).not.toContain("secret plan");
    expect(filtered).toContain("user-side thought");
    expect(filtered).toContain("Read(file_path: /p/a.ts)");
  });

  it.each(Object.entries(formats))("%s holds only the user and main assistant messages", (_, build) => {
    const text = build();
    expect(text).not.toContain("system note");
    expect(text).not.toContain("from a sub-agent");
    expect(build({ includeSidechain: true })).toContain("from a sub-agent");
  });

  it("writes Markdown line by line", () => {
    const md = formats.markdown();
    expect(md.split("\n").slice(0, 5)).toEqual([
      "# Session: demo",
      "",
      `- **Date**: ${localDate} ~ ${formatTime(T2)}`,
      "- **Messages**: 1 user / 1 assistant",
      "",
    ]);
    expect(md).toContain(`**Assistant** ${formatDate(T2)} ${formatTime(T2)} (quorel-summit-4-8)\n\n<details>\n<summary>Thinking</summary>\n\nsecret plan\n\n</details>\n\n`);
    expect(md).toContain("> **Tool:** `Read(file_path: /p/a.ts)`\n\n*Tokens: in: 12 / out: 34 · $0.0123*\n\n");
    expect(md.endsWith("\n---\n")).toBe(true);
  });

  it("shows a range over two days with both dates", () => {
    const late = [{ ...fixture[0]! }, { ...fixture[3]!, timestamp: "2026-03-09T10:20:30.000Z" }];
    const line = exportMarkdown(late, "d", {}).split("\n")[2];
    expect(line).toBe(`- **Date**: ${localDate} ${formatTime(T1)} ~ ${formatDate("2026-03-09T10:20:30.000Z")} ${formatTime(T2)}`);
  });

  it("writes JSON keys in order and drops the range without times", () => {
    const doc = JSON.parse(formats.json());
    expect(Object.keys(doc)).toEqual(["session", "exportedAt", "dateRange", "messageCount", "messages"]);
    expect(doc.exportedAt).toBe("2026-03-05T00:00:00.000Z");
    expect(doc.dateRange).toEqual({ start: T1, end: T2 });
    expect(doc.messageCount).toEqual({ total: 2, user: 1, assistant: 1 });
    expect(doc.messages[1]).toEqual({
      role: "assistant",
      timestamp: T2,
      content: expect.stringContaining("secret plan\n\nDone"),
      model: "quorel-summit-4-8",
      usage: { input_tokens: 12, output_tokens: 34 },
      costUSD: 0.01234,
    });
    expect(formats.json().startsWith('{\n  "session": "demo"')).toBe(true);
    const untimed = fixture.map(({ timestamp: _, ...m }) => m);
    const noRange = JSON.parse(exportJson(untimed, "d", {}));
    expect("dateRange" in noRange).toBe(false);
  });

  it("escapes what the HTML page inserts and keeps only safe links", () => {
    const html = formats.html();
    expect(html.startsWith("<!DOCTYPE html>\n<html lang=\"en\">")).toBe(true);
    expect(html).not.toContain("<b>this</b>");
    expect(html).toContain("&lt;b&gt;this&lt;/b&gt;");
    expect(html).not.toContain("javascript:");
    expect(html).toContain('<a href="https://example.com/d">docs</a>');
    expect(html).not.toContain("<img");
    expect(html).toContain('<span class="model">quorel-summit-4-8</span>');
    expect(html).toContain('<div class="usage">Tokens: in: 12 / out: 34 · $0.0123</div>');
    expect(exportHtml(fixture, '<script>"x"</script>', {})).toContain("<title>Session: &lt;script&gt;&quot;x&quot;&lt;/script&gt;</title>");
  });

  it.each([
    ["https://a.b", true],
    ["  HTTP://a.b", true],
    ["mailto:x@y.z", true],
    ["#top", true],
    ["/local", true],
    ["JavaScript:alert(1)", false],
    ["data:text/html,x", false],
    ["vbscript:x", false],
    ["relative/path", false],
  ])("link target %j kept: %s", (href, kept) => {
    expect(isSafeTarget(href)).toBe(kept);
    expect(renderMarkdown(`[t](${href.trim()})`).includes("<a ")).toBe(kept);
  });

  it("reads midnight as 00 and unreadable times unchanged", () => {
    const midnight = new Date(2026, 0, 2, 0, 5, 6).toISOString();
    expect(formatTime(midnight)).toBe("00:05:06");
    expect(formatTime("yesterday")).toBe("yesterday");
    expect(formatDate("yesterday")).toBe("yesterday");
  });
});
