import { describe, expect, it } from "vitest";
import {
  foldTaskOperations,
  notificationStatus,
  parseCommandText,
  progressIcon,
  progressLabel,
  splitMatchIndex,
  textOutsideNotifications,
  type TaskOperation,
} from "./systemUtils";

describe("parseCommandText", () => {
  it("drops a message that repeats the command name", () => {
    const c = parseCommandText("<command-name>/review</command-name>\n<command-message>review</command-message>");
    expect(c).toEqual({ name: "/review", outputs: [], notes: [], localOutputs: [], remainder: "" });
  });

  it("sorts outputs, errors, notes and local output, and keeps the rest", () => {
    const text = [
      "<command-name>/x</command-name><command-args> a b </command-args>",
      "<bash-stdout>ok</bash-stdout><bash-stderr>bad</bash-stderr><tool_output>   </tool_output>",
      "<local-command-stdout>local</local-command-stdout><local-command-stderr>oops</local-command-stderr>",
      "<local-command-caveat>careful</local-command-caveat>",
      "",
      "left <b>over</b>",
      "<foo-stdout>unclosed</bar-stdout>",
    ].join("\n");
    const c = parseCommandText(text);
    expect(c.args).toBe("a b");
    expect(c.outputs).toEqual([
      { tag: "bash-stdout", content: "ok", error: false },
      { tag: "bash-stderr", content: "bad", error: true },
      { tag: "local-command-stderr", content: "oops", error: true },
    ]);
    expect(c.notes).toEqual(["careful"]);
    expect(c.localOutputs).toEqual(["local"]);
    expect(c.remainder).toBe("left <b>over</b>\n<foo-stdout>unclosed</bar-stdout>");
  });
});

describe("splitMatchIndex", () => {
  it.each([
    [0, 2, { inFirst: true, index: 0 }],
    [2, 2, { inFirst: false, index: 0 }],
    [3, 2, { inFirst: false, index: 1 }],
  ])("hit %i with %i in the first text", (i, hits, out) => expect(splitMatchIndex(i, hits)).toEqual(out));
});

describe("task notifications", () => {
  it.each([
    [undefined, "completed"],
    ["completed", "completed"],
    ["running", "running"],
    ["killed", "failed"],
    ["stopped", "failed"],
    ["weird", "completed"],
  ])("status %s shows as %s", (status, shown) => expect(notificationStatus(status ? { status } : {})).toBe(shown));

  it("keeps the text around the notifications without blank lines", () => {
    expect(textOutsideNotifications("intro\n\n<task-notification><task-id>1</task-id></task-notification>\n\n  \nend")).toBe("intro\nend");
  });
});

describe("agent progress entries", () => {
  const entry = (content: unknown[], prompt?: string) => ({ data: { normalizedMessages: [{ message: { content: "x" } }, { message: { content } }], prompt } });

  it.each([
    [entry([{ type: "text", text: "t" }, { type: "tool_use", name: "Edit" }]), "Edit", "edit"],
    [entry([{ type: "text", text: "y".repeat(61) }]), `${"y".repeat(60)}...`, "bot"],
    [entry([{ type: "tool_use", name: "Grep" }]), "Grep", "read"],
    [entry([{ type: "tool_use", name: "Bash" }]), "Bash", "terminal"],
    [{ data: { prompt: "first line\nsecond" } }, "first line", "bot"],
    [{}, "", "bot"],
  ])("%# is labelled %j with the %s icon", (e, label, icon) => {
    expect(progressLabel(e)).toBe(label);
    expect(progressIcon(e)).toBe(icon);
  });
});

describe("foldTaskOperations", () => {
  const ops: TaskOperation[] = [
    { toolName: "TaskCreate", input: { subject: "Write docs", description: "all of them" }, task: { id: "1" } },
    { toolName: "TaskUpdate", input: { taskId: "1", status: "in_progress", subject: "ignored" } },
    { toolName: "TaskUpdate", input: { taskId: "7", status: "completed" } },
    { toolName: "TaskList", input: {} },
    { toolName: "TaskUpdate", input: { status: "completed" } },
    { toolName: "TaskCreate", input: { taskId: "1", subject: "Rewrite docs" } },
  ];

  it("folds creates and updates in order of first appearance and keeps the rest apart", () => {
    const { tasks, others } = foldTaskOperations(ops, { "7": { subject: "From earlier", description: "old" } });
    expect(tasks).toEqual([
      { id: "1", subject: "Rewrite docs", status: "pending", createdHere: true },
      { id: "7", subject: "From earlier", description: "old", status: "completed", createdHere: false },
    ]);
    expect(others.map((o) => o.toolName)).toEqual(["TaskList", "TaskUpdate"]);
  });

  it("takes the to-do list from the turn's last TodoWrite and keeps one without entries apart", () => {
    const first = [{ content: "a", status: "pending" }];
    const last = [{ content: "a", status: "completed" }, { content: "b", status: "in_progress" }];
    const { tasks, todos, others } = foldTaskOperations([
      { toolName: "TodoWrite", input: { todos: first } },
      { toolName: "TodoWrite", input: { todos: last } },
      { toolName: "TodoWrite", input: {} },
    ]);
    expect(tasks).toEqual([]);
    expect(todos).toEqual(last);
    expect(others.map((o) => o.toolName)).toEqual(["TodoWrite"]);
  });

  it("fills a missing subject from an update's active form", () => {
    const { tasks } = foldTaskOperations([
      { toolName: "TaskCreate", task: { id: "2" } },
      { toolName: "TaskUpdate", input: { taskId: "2", activeForm: "Running tests" } },
    ]);
    expect(tasks[0]).toEqual({ id: "2", subject: "Running tests", status: "pending", createdHere: true });
  });
});
