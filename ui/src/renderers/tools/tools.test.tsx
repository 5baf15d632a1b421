import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { initI18n } from "../../i18n";

import { opened, RecordingOpener } from "../testing/recordingOpener";

import { ExpandKeyProvider, clearExpandState } from "../expand/expandState";
import {
  ServerBlockRenderer,
  ToolResultDisplay,
  ToolUseDisplay,
  ToolUseResultDisplay,
  UnifiedToolExecution,
} from "./index";

initI18n();
afterEach(() => {
  cleanup();
  clearExpandState();
  opened.length = 0;
});

const draw = (ui: ReactElement) => render(<ExpandKeyProvider value="msg">{ui}</ExpandKeyProvider>, { wrapper: RecordingOpener });
const openCard = () => fireEvent.click(screen.getAllByRole("button", { expanded: false })[0]!);
const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join("\n");

describe("tool execution cards", () => {
  it("shows a Read call's range and its status", () => {
    draw(
      <UnifiedToolExecution
        toolUse={{ type: "tool_use", id: "t1", name: "Read", input: { file_path: "/w/a.ts", offset: 10, limit: 20 } }}
        toolResults={[{ type: "tool_result", tool_use_id: "t1", content: "ok" }]}
      />,
    );
    expect(screen.getByText("Completed")).toBeTruthy();
    openCard();
    expect(screen.getByText("/w/a.ts (L10–30)")).toBeTruthy();
  });

  it("reads Pending in the chip and in the result list when no result came", () => {
    draw(<UnifiedToolExecution toolUse={{ type: "tool_use", id: "t2", name: "Read", input: { file_path: "/a" } }} toolResults={[]} />);
    openCard();
    expect(screen.getAllByText("Pending")).toHaveLength(2);
  });

  it.each([
    ["Error: no such file", true],
    ["errors were reported", false],
  ])("a result %j marks the card failed: %s", (content, failed) => {
    draw(
      <UnifiedToolExecution
        toolUse={{ type: "tool_use", id: "t3", name: "Glob", input: { pattern: "*.ts" } }}
        toolResults={[{ type: "tool_result", tool_use_id: "t3", content }]}
      />,
    );
    expect(screen.getByText(failed ? "Error" : "Completed")).toBeTruthy();
    expect(screen.queryByText(/An error occurred/) !== null).toBe(failed);
  });

  it.each([
    ["a text", "File does not exist."],
    ["text blocks", [{ type: "text", text: "File does not exist." }]],
  ])("draws a result its tool marked failed, given as %s, as an error inside the failed card", (_, content) => {
    const { container } = draw(
      <UnifiedToolExecution
        toolUse={{ type: "tool_use", id: "t4", name: "Read", input: { file_path: "/w/missing.css" } }}
        toolResults={[{ type: "tool_result", tool_use_id: "t4", content, is_error: true }]}
      />,
    );
    expect(screen.getByText("Error")).toBeTruthy();
    openCard();
    expect(screen.getByText("Tool Execution Error")).toBeTruthy();
    expect(screen.getByText("File does not exist.")).toBeTruthy();
    expect(screen.queryByText("Tool Execution Result")).toBeNull();
    expect(container.querySelector(".lucide-circle-check")).toBeNull();
  });

  it("keeps a failed result of another shape in error colours", () => {
    draw(
      <UnifiedToolExecution
        toolUse={{ type: "tool_use", id: "t5", name: "Read", input: { file_path: "/w/a.png" } }}
        toolResults={[{ type: "tool_result", tool_use_id: "t5", content: [{ type: "image", source: { type: "url", url: "https://example.com/a.png" } }], is_error: true }]}
      />,
    );
    openCard();
    const listed = screen.getByText(/^Tool Execution Result/).closest("[data-open]")!;
    expect(listed.className).toContain("bg-destructive/10");
  });

  it("keeps each line of a plain-text result on its own line", () => {
    const { container } = draw(
      <UnifiedToolExecution
        toolUse={{ type: "tool_use", id: "t6", name: "Grep", input: { pattern: "import", output_mode: "content" } }}
        toolResults={[{ type: "tool_result", tool_use_id: "t6", content: "a.py:3:import os\nb.py:10:import sys" }]}
      />,
    );
    openCard();
    const paragraph = [...container.querySelectorAll(".prose p")].find((p) => p.textContent!.includes("a.py:3"))!;
    expect(paragraph.querySelectorAll("br")).toHaveLength(1);
    expect(paragraph.textContent).toBe("a.py:3:import os\nb.py:10:import sys");
  });

  it.each([
    ["shell", "Terminal", "lucide-terminal"],
    ["read_file", "Read", "lucide-file-text"],
    ["web_fetch", "WebFetch", "lucide-globe"],
    ["Task", "Agent", "lucide-bot"],
    ["Workflow", "Workflow", "lucide-workflow"],
    ["Shell_Exec", "Shell_Exec", "lucide-terminal"],
    ["Frobnicate", "Frobnicate", "lucide-wrench"],
  ])("draws a call named %s as %s with its icon", (name, title, icon) => {
    draw(<UnifiedToolExecution toolUse={{ type: "tool_use", id: "t4", name, input: {} }} toolResults={[]} />);
    const header = screen.getByText(title).closest("button")!;
    // The chevron first, then the tool's icon.
    expect(header.querySelectorAll("svg")[1]!.getAttribute("class")).toContain(icon);
  });

  it("caps a generic call's input at 6,000 characters", () => {
    draw(<UnifiedToolExecution toolUse={{ type: "tool_use", id: "t5", name: "Custom", input: { blob: "x".repeat(7000) } }} toolResults={[]} />);
    openCard();
    const pre = screen.getByText(/…\(truncated\)/);
    expect(pre.textContent!.length).toBe(6000 + "\n…(truncated)".length);
  });

  it("opens a generic card by itself when the search hits its input", () => {
    draw(<UnifiedToolExecution toolUse={{ type: "tool_use", id: "t6", name: "Custom", input: { needle: "haystack" } }} toolResults={[]} searchQuery="HAYSTACK" />);
    expect(screen.getByText("haystack", { selector: "mark" })).toBeTruthy();
  });

  it("draws a MultiEdit call as one edit result per entry, alone and paired", () => {
    const toolUse = {
      type: "tool_use",
      id: "t7",
      name: "MultiEdit",
      input: { file_path: "/w/m.ts", edits: [1, 2, 3].map((n) => ({ old_string: `a${n}`, new_string: `b${n}` })) },
    };
    const paired = draw(<UnifiedToolExecution toolUse={toolUse} toolResults={[]} />);
    expect(paired.getAllByText("File Edit Result")).toHaveLength(3);
    cleanup();
    draw(<ToolUseDisplay toolUse={toolUse} />);
    openCard();
    expect(screen.getAllByText("File Edit Result")).toHaveLength(3);
  });

  it("shows an agent's result text and a conversation button", () => {
    const onView = vi.fn();
    draw(
      <UnifiedToolExecution
        toolUse={{ type: "tool_use", id: "a1", name: "Task", input: { subagent_type: "Explore", description: "Look around", prompt: "Find it\nthen more" } }}
        toolResults={[{ type: "tool_result", tool_use_id: "a1", content: [{ type: "text", text: "Found **it**" }], totalDurationMs: 61_000 }]}
        onViewSubagent={onView}
      />,
    );
    expect(screen.getByText("Explore")).toBeTruthy();
    openCard();
    expect(screen.getByText(/— Find it$/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Toggle result" }));
    expect(screen.getByText("it").tagName).toBe("STRONG");
    fireEvent.click(screen.getByText("View Conversation"));
    expect(onView).toHaveBeenCalledWith("a1");
  });
});

describe("lone tool calls", () => {
  it.each([
    ["mcp__filesystem__read_file", "filesystem", " / read_file"],
    ["mcp__solo", "mcp", " / solo"],
  ])("splits %s into server and tool", (name, server, tool) => {
    const { container } = draw(<ToolUseDisplay toolUse={{ type: "tool_use", id: "m1", name, input: {} }} />);
    expect(screen.getByText("MCP Tool")).toBeTruthy();
    openCard();
    expect(screen.getByText(server).parentElement!.textContent).toBe(`${server}${tool}`);
    expect(container.textContent).not.toContain("Show input parameters");
  });

  it("draws AskUserQuestion with no questions through the generic card", () => {
    draw(<UnifiedToolExecution toolUse={{ type: "tool_use", id: "q1", name: "AskUserQuestion", input: { questions: [] } }} toolResults={[]} />);
    openCard();
    expect(screen.getByText("Input (questions)")).toBeTruthy();
  });

  it("opens an AskUserQuestion card by itself when the search hits an option", () => {
    const input = { questions: [{ header: "Scope", question: "Which files?", multiSelect: true, options: [{ label: "Only tests", description: "unit files" }] }] };
    draw(<UnifiedToolExecution toolUse={{ type: "tool_use", id: "q2", name: "AskUserQuestion", input }} toolResults={[]} searchQuery="tests" />);
    expect(screen.getByText("tests", { selector: "mark" })).toBeTruthy();
    expect(screen.getByText("Which files?")).toBeTruthy();
  });

  it("lists Grep's flags and hides absent rows", () => {
    draw(<ToolUseDisplay toolUse={{ type: "tool_use", id: "g1", name: "Grep", input: { pattern: "foo", "-i": true, "-C": 2 } }} />);
    openCard();
    expect(screen.getByText("-i")).toBeTruthy();
    expect(screen.getByText("-C 2")).toBeTruthy();
    expect(screen.queryByText("glob:")).toBeNull();
  });
});

describe("structured results", () => {
  it("shows the first 15 lines of a 40-line text until expanded", () => {
    draw(<ToolUseResultDisplay toolResult={lines(40)} />);
    expect(screen.getByText("Expand (40lines) ▼")).toBeTruthy();
    fireEvent.click(screen.getByText("25lines more lines"));
    expect(screen.getByText("Collapse ▲")).toBeTruthy();
    expect(screen.getByText(/line 40/)).toBeTruthy();
  });

  it("opens a long text by itself when the search hits a hidden line", () => {
    draw(<ToolUseResultDisplay toolResult={lines(40)} searchQuery="line 33" />);
    expect(screen.getByText("line 33", { selector: "mark" })).toBeTruthy();
    expect(screen.queryByText(/more lines/)).toBeNull();
  });

  it.each<[string, unknown, string | null]>([
    ["a failed agent", { agentId: "ag1", status: "error", content: "boom" }, null],
    ["a finished agent", { agentId: "ag1", status: "completed" }, null],
    ["a bare status", { status: "modified" }, "Git Workflow"],
    ["a JSON stdout", { stdout: '{"a":1}' }, "JSON Output"],
    ["a tool error", "Error: <b>bad</b> thing", "Tool Execution Error"],
    ["a chat log", ['{"type":"user","content":"x"}', '{"type":"assistant","content":"y"}'].join("\n"), "Chat History (2 messages)"],
  ])("draws %s as %s", (_label, value, title) => {
    const { container } = draw(<ToolUseResultDisplay toolResult={value} />);
    if (title === null) expect(container.textContent).toBe("");
    else expect(screen.getByText(title)).toBeTruthy();
  });

  it("shows raw HTML of a tool error as text", () => {
    const { container } = draw(<ToolUseResultDisplay toolResult={"Error: <b>bad</b> thing"} />);
    expect(container.querySelector("b")).toBeNull();
    expect(container.textContent).toContain("<b>bad</b> thing");
  });

  it("shows No content for chat entries without a message", () => {
    draw(<ToolUseResultDisplay toolResult={{ content: ['{"type":"user","content":"x"}', '{"type":"assistant","content":"y"}'].join("\n") }} />);
    expect(screen.getAllByText("No content")).toHaveLength(2);
  });

  it("lists ten relevant files and counts the rest", () => {
    draw(<ToolUseResultDisplay toolResult={{ type: "codebase_context", relevantFiles: Array.from({ length: 12 }, (_, i) => `/f${i}`) }} />);
    fireEvent.click(screen.getByText(/Relevant Files \(12 files\)/));
    expect(screen.getByText("/f9")).toBeTruthy();
    expect(screen.queryByText("/f10")).toBeNull();
    expect(screen.getByText("...and 2 more files")).toBeTruthy();
  });

  it("prefixes a git command and shows only the files toggle", () => {
    draw(<ToolUseResultDisplay toolResult={{ type: "git_workflow", command: "status", files: ["a.ts"] }} />);
    expect(screen.getByText("git status")).toBeTruthy();
    expect(screen.getByText(/Changed Files \(1 file\)/)).toBeTruthy();
    expect(screen.queryByText("View Diff")).toBeNull();
  });

  it.each([
    [["completed", "completed", "pending"], "2/3", "text-info"],
    [["completed", "completed", "completed"], "3/3", "text-success"],
  ])("counts a task list of %j as %s", (statuses, count, colour) => {
    draw(<ToolUseResultDisplay toolResult={{ tasks: statuses.map((status, id) => ({ id, status, subject: `s${id}` })) }} />);
    expect(screen.getByText(count).className).toContain(colour);
  });

  it("opens web search links through the opener and never links other schemes", () => {
    const long = `https://example.com/${"p".repeat(60)}`;
    draw(
      <ToolUseResultDisplay
        toolResult={{ query: "q", results: [JSON.stringify({ title: "T", url: long }), { title: "Bad", url: "javascript:alert(1)" }, 42] }}
      />,
    );
    const link = screen.getByTitle(long);
    expect(link.textContent).toBe(`${long.slice(0, 60)}...`);
    fireEvent.click(link);
    expect(opened).toEqual([long]);
    expect(document.querySelector('a[href^="javascript"]')).toBeNull();
    expect(screen.getByText("Unknown result format")).toBeTruthy();
  });
});

describe("tool_result blocks", () => {
  it("draws numbered lines as file content", () => {
    draw(<ToolResultDisplay toolResult={{ tool_use_id: "r1", content: "     1→alpha\n     2→beta" }} index={0} />);
    expect(screen.getByText("File Content")).toBeTruthy();
    expect(screen.getByText("2 lines")).toBeTruthy();
  });

  it("draws a file search with one row per path", () => {
    const { container } = draw(<ToolResultDisplay toolResult={{ tool_use_id: "r2", content: "Found 3 files\n/w/a.ts\n/w/b.ts\n/w/c.ts" }} index={0} />);
    expect(screen.getByText("File Search Result")).toBeTruthy();
    expect(container.querySelectorAll("[data-file-row]")).toHaveLength(3);
    expect(screen.getAllByRole("button", { name: "Copy Path" })).toHaveLength(3);
  });

  it("draws nothing for an image of a media type it does not accept", () => {
    const { container } = draw(
      <ToolResultDisplay toolResult={{ tool_use_id: "r3", content: [{ type: "image", source: { type: "base64", data: "AAAA", media_type: "image/tiff" } }] }} index={0} />,
    );
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByText("Tool Execution Result")).toBeTruthy();
  });
});

describe("server-side results", () => {
  it.each([
    ["url_too_long", "URL exceeds maximum length (250 characters)"],
    ["quota_exceeded", "quota_exceeded"],
  ])("shows the web fetch error %s as its sentence", (code, text) => {
    draw(<ServerBlockRenderer block={{ type: "web_fetch_tool_result", tool_use_id: "w1", content: { type: "web_fetch_tool_error", error_code: code } }} />);
    expect(screen.getByText("Web Fetch Error")).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("shows exit 0 and No output for a silent code execution", () => {
    draw(<ServerBlockRenderer block={{ type: "code_execution_tool_result", tool_use_id: "c1", content: { stdout: "", stderr: "", return_code: 0 } }} />);
    expect(screen.getByText("exit: 0").className).toContain("text-success");
    expect(screen.getByText("No output")).toBeTruthy();
  });

  it.each([
    [{ operation: "view", path: "/a" }, "View File", "true"],
    [{ operation: "create", path: "/a", success: false }, "Create File", "false"],
  ])("marks a text-editor result %j", (content, title, success) => {
    const { container } = draw(<ServerBlockRenderer block={{ type: "text_editor_code_execution_tool_result", tool_use_id: "e1", content }} />);
    expect(screen.getByText(title)).toBeTruthy();
    expect(container.querySelector(`[data-success="${success}"]`)).not.toBeNull();
  });

  it("shows No tools found for an empty tool search", () => {
    draw(<ServerBlockRenderer block={{ type: "tool_search_tool_result", tool_use_id: "s1", content: [] }} />);
    expect(screen.getByText("No tools found")).toBeTruthy();
  });

  it.each([
    [{}, null, []],
    [{ cache_write: 12 }, "$0.0100", ["cache"]],
  ])("a step with tokens %j", (tokens, cost, chips) => {
    const { container } = draw(<ServerBlockRenderer block={{ type: "opencode_step", reason: "end_turn", cost: 0.01, tokens }} />);
    expect(screen.getByText("Turn ended")).toBeTruthy();
    expect(container.querySelector("[data-step-cost]")?.textContent ?? null).toBe(cost);
    expect([...container.querySelectorAll("[data-chip]")].map((c) => c.getAttribute("data-chip"))).toEqual(chips);
  });

  it("shows a document's text preview and never decodes a PDF", () => {
    const { container } = draw(
      <>
        <ServerBlockRenderer block={{ type: "document", title: "Notes", source: { type: "text", media_type: "text/plain", data: "hello" }, citations: { enabled: true } }} />
        <ServerBlockRenderer block={{ type: "document", source: { type: "base64", media_type: "application/pdf", data: "JVBERi0=" } }} />
      </>,
    );
    const [text, pdf] = [...container.children];
    expect(within(text as HTMLElement).getByText("hello")).toBeTruthy();
    expect(within(text as HTMLElement).getByText("Citations enabled")).toBeTruthy();
    expect(within(pdf as HTMLElement).getByText("Base64 encoded PDF")).toBeTruthy();
    expect(container.textContent).not.toContain("JVBERi0=");
  });
});
