import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { initI18n } from "../../i18n";
import { ExpandKeyProvider, clearExpandState } from "../expand/expandState";
import {
  AgentProgressGroup,
  AgentTaskGroup,
  CommandRenderer,
  FileHistorySnapshotRenderer,
  ProgressRenderer,
  SystemMessageRenderer,
  TaskNotificationGroup,
  TaskOperationGroup,
} from "./index";

initI18n();
beforeEach(() => clearExpandState());
afterEach(cleanup);

const scoped = (node: ReactNode) => render(<ExpandKeyProvider value="m1">{node}</ExpandKeyProvider>);

describe("CommandRenderer", () => {
  it("shows a bare slash command as a head without a toggle", () => {
    scoped(<CommandRenderer text="<command-name>/compact</command-name><command-message>compact</command-message>" />);
    expect(screen.getByText("/compact")).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("puts local output under the command head, or in its own box without one", () => {
    const { unmount } = scoped(<CommandRenderer text="<command-name>/cost</command-name><local-command-stdout>$1.20</local-command-stdout>" />);
    const toggle = screen.getByRole("button", { name: "Expand /cost" });
    expect(screen.queryByText("$1.20")).toBeNull();
    fireEvent.click(toggle);
    expect(screen.getByRole("button", { name: "Collapse /cost" })).toBeTruthy();
    expect(screen.getByText("$1.20")).toBeTruthy();
    unmount();
    scoped(<CommandRenderer text="<local-command-stdout>$1.20</local-command-stdout>" />);
    expect(screen.getByText("Command Output")).toBeTruthy();
    expect(screen.getByText("$1.20")).toBeTruthy();
  });

  it("shows local stderr as an error item named by its tag", () => {
    scoped(<CommandRenderer text="<local-command-stderr>no such command</local-command-stderr>" />);
    expect(screen.getByText("Error Output (local-command-stderr)")).toBeTruthy();
    expect(screen.getByText("no such command")).toBeTruthy();
  });

  it("opens by itself on a search hit and keeps terminal markup as text", () => {
    const { container } = scoped(
      <CommandRenderer text={"<command-name>/x</command-name><command-args>go</command-args><local-command-stdout>\u001b[31m<script>alert(1)</script>\u001b[0m</local-command-stdout>"} searchQuery="alert" />,
    );
    expect(container.querySelector("script")).toBeNull();
    expect(container.querySelector("mark")!.textContent).toBe("alert");
    expect(screen.getByText("go")).toBeTruthy();
  });

  it("draws nothing for text without anything to show", () => {
    const { container } = scoped(<CommandRenderer text={"<command-args>  </command-args>\n\n"} />);
    expect(container.textContent).toBe("");
  });
});

describe("SystemMessageRenderer", () => {
  it.each([
    [61_500, "1m 1.5s"],
    [1_500, "1.50s"],
  ])("a turn of %i ms reads %s", (ms, text) => {
    scoped(<SystemMessageRenderer subtype="turn_duration" durationMs={ms} />);
    expect(screen.getByText("Turn Duration")).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("draws nothing without content and subtype, and labels an unknown subtype", () => {
    const { container, unmount } = scoped(<SystemMessageRenderer />);
    expect(container.textContent).toBe("");
    unmount();
    scoped(<SystemMessageRenderer subtype="api_retry" />);
    expect(screen.getByText("api_retry")).toBeTruthy();
  });

  it("colours a compaction with a warning as a warning and finds the current hit in the warning", () => {
    const { container } = scoped(
      <SystemMessageRenderer
        subtype="compact_boundary"
        level="info"
        expandKey="u1"
        content={"summary line\nnear the limit"}
        compactMetadata={{ trigger: "auto", preTokens: 150000, postTokens: 20000, warning: "limit reached" }}
        searchQuery="limit"
        isCurrentMatch
        currentMatchIndex={1}
      />,
    );
    expect(container.firstElementChild!.className).toContain("bg-warning/10");
    expect(screen.getByText(/150,000 → 20,000 tokens/)).toBeTruthy();
    const current = container.querySelector("mark[data-search-highlight=current]")!;
    expect(current.closest("div")!.textContent).toBe("limit reached");
    expect(container.querySelectorAll("mark")).toHaveLength(2);
  });

  it("starts a compaction closed with the first line as summary", () => {
    scoped(<SystemMessageRenderer subtype="compact_boundary" content={"first\nsecond"} compactMetadata={{ trigger: "manual" }} />);
    const header = screen.getByRole("button", { name: /Conversation Compacted/ });
    expect(header.getAttribute("aria-expanded")).toBe("false");
    expect(screen.getByTitle("first")).toBeTruthy();
    fireEvent.click(header);
    expect(screen.getByText("Trigger: manual")).toBeTruthy();
  });

  it("lists the hooks of a stop-hook summary", () => {
    scoped(<SystemMessageRenderer subtype="stop_hook_summary" hookCount={2} hookInfos={[{ command: "lint" }, { command: "test" }]} preventedContinuation stopReasonSystem="blocked" />);
    expect(screen.getByText("Prevented")).toBeTruthy();
    expect(screen.getByText("2 hooks")).toBeTruthy();
    expect(screen.getByText("lint")).toBeTruthy();
    expect(screen.getByText("blocked")).toBeTruthy();
  });

  it("hands tagged text to the command renderer", () => {
    scoped(<SystemMessageRenderer subtype="local_command" content="<command-name>/mcp</command-name>" />);
    expect(screen.getByText("/mcp")).toBeTruthy();
  });
});

describe("ProgressRenderer", () => {
  it("shows type, status, time and the shortened tool-use id", () => {
    scoped(<ProgressRenderer data={{ type: "bash_progress", status: "running", elapsedTimeMs: 2500, toolName: "Bash", message: { n: 1 } }} toolUseID="toolu_0123456789abcdef" />);
    expect(screen.getByText("Bash", { selector: "span.font-bold" })).toBeTruthy();
    expect(screen.getByText("Running")).toBeTruthy();
    expect(screen.getByText("2.50s")).toBeTruthy();
    expect(screen.getByText("toolu_012345...")).toBeTruthy();
    expect(screen.getByText('{"n":1}')).toBeTruthy();
  });

  it("names an unknown type and status by themselves", () => {
    scoped(<ProgressRenderer data={{ type: "custom_step", status: "paused" }} />);
    expect(screen.getByText("custom_step")).toBeTruthy();
    expect(screen.getByText("paused")).toBeTruthy();
  });
});

describe("FileHistorySnapshotRenderer", () => {
  it("lists original paths, else the keys", () => {
    scoped(<FileHistorySnapshotRenderer messageId="m-1" isSnapshotUpdate snapshot={{ trackedFileBackups: { "a.ts": { originalPath: "/p/a.ts" }, "b.ts": "x" } }} />);
    expect(screen.getByText("File History Update")).toBeTruthy();
    expect(screen.getByText("2 files tracked")).toBeTruthy();
    expect(screen.getByText("/p/a.ts")).toBeTruthy();
    expect(screen.getByText("b.ts")).toBeTruthy();
  });

  it("says when nothing is tracked", () => {
    scoped(<FileHistorySnapshotRenderer snapshot={{}} />);
    expect(screen.getByText("No files tracked in this snapshot")).toBeTruthy();
  });
});

const note = (id: string, status?: string, extra = "") =>
  `<task-notification><task-id>${id}</task-id>${status ? `<status>${status}</status>` : ""}<summary>task ${id}</summary>${extra}</task-notification>`;

describe("TaskNotificationGroup", () => {
  it("counts a notification without status as done and opens a row's output", () => {
    scoped(<TaskNotificationGroup text={note("abcdefghij") + note("b2", "failed", "<result>**boom**</result>") + "\n\nafter text"} />);
    expect(screen.getByText("DONE 1")).toBeTruthy();
    expect(screen.getByText("FAIL 1")).toBeTruthy();
    expect(screen.getByText("Error")).toBeTruthy();
    expect(screen.getByText("abcdefgh")).toBeTruthy();
    fireEvent.click(screen.getByText("task b2").closest("button")!);
    expect(screen.getByText("boom").tagName).toBe("STRONG");
    expect(screen.getByText("Details")).toBeTruthy();
  });

  it("draws nothing without notifications", () => {
    const { container } = scoped(<TaskNotificationGroup text="no tasks" />);
    expect(container.textContent).toBe("");
  });
});

describe("AgentTaskGroup", () => {
  it("shows a failed task among several in the destructive colours", () => {
    const { container } = scoped(
      <AgentTaskGroup tasks={[{ agentId: "a1", status: "completed", description: "one" }, { agentId: "a2", status: "error", description: "two", outputFile: "/tmp/out/a2.jsonl" }]} />,
    );
    const chip = screen.getByText("1/2 completed");
    expect(chip.className).toContain("text-destructive");
    expect(container.querySelector("[data-state=error]")).not.toBeNull();
    fireEvent.click(screen.getByText("Parallel Tasks").closest("button")!);
    fireEvent.click(screen.getByText("two").closest("button")!);
    expect(screen.getByText("a2.jsonl")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Copy full path" })).toBeTruthy();
  });
});

describe("AgentProgressGroup", () => {
  it("labels the group by its last step and counts the steps", () => {
    const entries = [
      { uuid: "1", data: { status: "running", prompt: "Find the bug" } },
      { uuid: "2", data: { status: "completed", normalizedMessages: [{ message: { content: [{ type: "tool_use", name: "Read" }] } }] } },
    ];
    scoped(<AgentProgressGroup entries={entries} agentId="ag" />);
    expect(screen.getByText("2 steps").className).toContain("text-success");
    fireEvent.click(screen.getByRole("button"));
    expect(screen.getByText("Find the bug")).toBeTruthy();
    expect(screen.getAllByText("Read")).toHaveLength(2);
  });
});

describe("TaskOperationGroup", () => {
  it("shows a task updated from an earlier group with the registry's subject and no toggle", () => {
    const { container } = scoped(
      <TaskOperationGroup
        operations={[
          { toolName: "TaskCreate", input: { subject: "New", description: "details" }, task: { id: "3" } },
          { toolName: "TaskUpdate", input: { taskId: "1", status: "completed" } },
          { toolName: "TaskGet", input: { taskId: "9" } },
        ]}
        taskRegistry={{ "1": { subject: "Old task", description: "d" } }}
      />,
    );
    expect(screen.getByText("2 tasks")).toBeTruthy();
    const old = container.querySelector("[data-task-id='1']")!;
    expect(old.textContent).toContain("Old task");
    expect(old.querySelector("button")).toBeNull();
    fireEvent.click(container.querySelector("[data-task-id='3'] button")!);
    expect(screen.getByText("details")).toBeTruthy();
    expect(screen.getByText("TaskGet")).toBeTruthy();
  });

  it("draws a TodoWrite's entries as counted rows with their status icons", () => {
    const todos = [
      { content: "Find the rule", status: "completed" },
      { content: "Change the style", status: "in_progress", priority: "high" },
      { content: "Run the checks", status: "pending" },
    ];
    const { container } = scoped(<TaskOperationGroup operations={[{ toolName: "TodoWrite", input: { todos } }]} />);
    expect(screen.getByText("3 tasks")).toBeTruthy();
    const rows = [...container.querySelectorAll("[data-todo-status]")];
    expect(rows.map((r) => [r.getAttribute("data-todo-status"), r.textContent])).toEqual([
      ["completed", "Find the rule"],
      ["in_progress", "Change the stylehigh"],
      ["pending", "Run the checks"],
    ]);
    expect(rows.map((r) => r.querySelector("svg")?.getAttribute("class"))).toEqual([
      expect.stringContaining("text-success"),
      expect.stringContaining("animate-spin"),
      expect.stringContaining("text-muted-foreground"),
    ]);
    expect(screen.queryByText("TodoWrite")).toBeNull();
  });
});
