import { describe, expect, it } from "vitest";
import type { QuorelMessage } from "../../../renderers/content/model";
import { defaultMessageFilter, type MessageFilter } from "../../../store/slices/messageFilters";
import {
  applyMessageFilter,
  assembleMessageList,
  buildAgentProgressGroups,
  buildAgentTaskGroups,
  buildTaskOperationGroups,
  detectParallelTasks,
  estimateItemHeight,
  messageCategories,
  orderMessages,
  scrollIndexFor,
  textAllowance,
  type MessageItem,
  type MessageListItem,
} from "./index";

const T0 = Date.parse("2026-03-10T12:00:00Z");
const at = (ms: number) => new Date(T0 + ms).toISOString();

let seq = 0;
function msg(type: string, fields: Partial<QuorelMessage> = {}): QuorelMessage {
  seq++;
  return { uuid: `m${seq}`, type, timestamp: at(seq * 1000), content: `text ${seq}`, ...fields };
}
const user = (f: Partial<QuorelMessage> = {}) => msg("user", f);
const assistant = (f: Partial<QuorelMessage> = {}) => msg("assistant", f);

function filterWith(patch: { roles?: Partial<MessageFilter["roles"]>; contentTypes?: Partial<MessageFilter["contentTypes"]> }): MessageFilter {
  const f = defaultMessageFilter();
  return { roles: { ...f.roles, ...patch.roles }, contentTypes: { ...f.contentTypes, ...patch.contentTypes } };
}

const uuids = (list: readonly QuorelMessage[]) => list.map((m) => m.uuid);
const rows = (items: readonly MessageListItem[]) =>
  items.map((i) => (i.type === "message" ? i.message.uuid : i.type === "date-divider" ? "|" : `hidden(${i.hiddenUuids.join(",")})`));

describe("message filter", () => {
  const prompt = user({ uuid: "u" });
  const reply = assistant({ uuid: "text" });
  const onlyTool = assistant({ uuid: "tool", content: [{ type: "tool_use", id: "t1", name: "Bash", input: {} }] });
  const structuredTool = assistant({ uuid: "structured", content: [], toolUse: { id: "t2", name: "Read", input: {} } });
  const thinking = assistant({ uuid: "think", content: [{ type: "thinking", thinking: "hmm" }] });
  const unknownBlock = assistant({ uuid: "other", content: [{ type: "image", source: {} }] });
  const system = msg("system", { uuid: "sys" });
  const all = [prompt, reply, onlyTool, structuredTool, thinking, unknownBlock, system];

  it("returns the same list with every flag on", () => {
    expect(applyMessageFilter(all, defaultMessageFilter())).toBe(all);
  });

  it.each([
    ["users off", filterWith({ roles: { user: false } }), ["text", "tool", "structured", "think", "other", "sys"]],
    ["assistants off", filterWith({ roles: { assistant: false } }), ["u", "sys"]],
    ["tool calls off", filterWith({ contentTypes: { toolCalls: false } }), ["u", "text", "think", "other", "sys"]],
    ["text off", filterWith({ contentTypes: { text: false } }), ["u", "tool", "structured", "think", "other", "sys"]],
    ["thinking off", filterWith({ contentTypes: { thinking: false } }), ["u", "text", "tool", "structured", "other", "sys"]],
  ])("%s", (_name, filter, expected) => {
    expect(uuids(applyMessageFilter(all, filter))).toEqual(expected);
  });
});

describe("agent task groups and parallel tasks", () => {
  const launch = (agentId: string, ms: number, extra: Record<string, unknown> = {}) =>
    user({ uuid: `launch-${agentId}`, timestamp: at(ms), content: [], toolUseResult: { isAsync: true, agentId, description: `do ${agentId}`, ...extra } });

  it.each([
    [1_500, 1, true],
    [2_500, 2, false],
  ])("launches %d ms apart form %d group(s); parallel: %s", (gap, groupCount, parallel) => {
    const list = [user({ uuid: "p" }), launch("a", 0), launch("b", gap)];
    const groups = buildAgentTaskGroups(list);
    expect(groups.size).toBe(groupCount);
    const detected = detectParallelTasks(list);
    expect(detected.has(list[1]!) && detected.has(list[2]!)).toBe(parallel);
    expect(detected.has(list[0]!)).toBe(false);
  });

  it("completions and notifications join their agent's group and settle its task", () => {
    const list = [
      launch("a", 0),
      launch("b", 500),
      user({ uuid: "done-a", content: [], toolUseResult: { agentId: "a", status: "error" } }),
      user({ uuid: "note-b", content: "<task-notification><task-id>b</task-id><status>completed</status></task-notification>" }),
      msg("queue-operation", { uuid: "queue-x", content: "<task-notification><task-id>x</task-id>" }),
    ];
    const group = buildAgentTaskGroups(list).get("launch-a")!;
    expect([...group.messageUuids].sort()).toEqual(["done-a", "launch-a", "launch-b", "note-b"]);
    expect(group.tasks.map((t) => [t.agentId, t.status])).toEqual([
      ["a", "error"],
      ["b", "completed"],
    ]);
  });

  it("finds Codex sub-agent turns only with two spawns in one turn", () => {
    const codex = (type: string, content: unknown, uuid: string) => msg(type, { uuid, provider: "codex", content: content as QuorelMessage["content"] });
    const spawn = (id: string) => ({ type: "tool_use", id, name: "spawn_agent", input: {} });
    const list = [
      codex("user", "first turn", "t1"),
      codex("assistant", [spawn("s1")], "one-spawn"),
      codex("user", "second turn", "t2"),
      codex("assistant", [spawn("s2"), spawn("s3")], "two-spawns"),
      codex("user", [{ type: "tool_result", tool_use_id: "s2", content: "ok" }], "answer"),
      codex("assistant", [{ type: "tool_use", id: "w", name: "wait_agent", input: {} }], "wait"),
    ];
    expect(uuids([...detectParallelTasks(list)]).sort()).toEqual(["answer", "two-spawns", "wait"]);
  });

  it("finds providers' multi-agent calls and their answers", () => {
    const call = (id: string, name: string) => ({ type: "tool_use", id, name, input: {} });
    const list = [
      msg("assistant", { uuid: "q", provider: "qwen", content: [call("a", "agent"), call("b", "task")] }),
      msg("user", { uuid: "qa", provider: "qwen", content: [{ type: "tool_result", tool_use_id: "b" }] }),
      msg("assistant", { uuid: "o1", provider: "opencode", content: [call("c", "Task")] }),
      msg("assistant", { uuid: "g", provider: "gemini", content: [{ type: "tool_use", id: "d", name: "x", agentId: "1" }, call("e", "agent")] }),
    ];
    expect(uuids([...detectParallelTasks(list)]).sort()).toEqual(["g", "q", "qa"]);
  });

  it("gives no categories for an empty list and removes nothing when shown", () => {
    expect(messageCategories([]).size).toBe(0);
    const list = [launch("a", 0), launch("b", 100)];
    expect(messageCategories(list)).toEqual(new Set(["parallel-task"]));
    expect(applyMessageFilter(list, filterWith({ contentTypes: { parallelTasks: false } }))).toEqual([]);
  });
});

describe("agent progress and task operation groups", () => {
  const progress = (agentId: string, uuid: string) => msg("progress", { uuid, content: undefined, data: { type: "agent_progress", agentId } });

  it("groups consecutive progress of one agent; anything else ends the run", () => {
    const list = [progress("a", "p1"), progress("a", "p2"), progress("b", "p3"), user({ uuid: "u" }), progress("b", "p4")];
    const groups = buildAgentProgressGroups(list);
    expect([...groups.keys()]).toEqual(["p1", "p3", "p4"]);
    expect(groups.get("p1")!.entries.map((e) => e.uuid)).toEqual(["p1", "p2"]);
  });

  it("pairs task calls with results inside the window and names tasks from the registry", () => {
    const call = (id: string, name: string, input: Record<string, unknown>) => ({ type: "tool_use", id, name, input });
    const list = [
      msg("assistant", { uuid: "c1", timestamp: at(0), content: [call("k1", "TaskCreate", { subject: "Write docs" })] }),
      msg("user", { uuid: "r1", timestamp: at(1_000), content: [], toolUseResult: { task: { id: 7, subject: "Write docs", status: "pending" } } }),
      msg("assistant", { uuid: "c2", timestamp: at(3_000), content: [call("k2", "TaskUpdate", { taskId: "7" })] }),
      msg("user", { uuid: "r2", timestamp: at(4_000), content: [], toolUseResult: { success: true, taskId: "7", statusChange: { to: "done" } } }),
      msg("assistant", { uuid: "late", timestamp: at(60_000), content: [call("k3", "TaskList", {})] }),
    ];
    const groups = buildTaskOperationGroups(list);
    expect([...groups.keys()]).toEqual(["c1", "late"]);
    const g = groups.get("c1")!;
    expect([...g.messageUuids]).toEqual(["c1", "r1", "c2", "r2"]);
    expect(g.operations.map((o) => [o.toolName, o.task])).toEqual([
      ["TaskCreate", { id: "7", subject: "Write docs", status: "pending" }],
      ["TaskUpdate", { id: "7", status: "done" }],
    ]);
    expect(g.taskRegistry.get("7")).toEqual({ id: "7", subject: "Write docs" });
    expect(g.taskRegistry.get("_pending_k1")?.subject).toBe("Write docs");
    // A call left without a result is still shown when its group closes.
    expect(groups.get("late")!.operations.map((o) => o.toolName)).toEqual(["TaskList"]);
  });
});

describe("ordering", () => {
  it("walks the thread depth first with children in time order", () => {
    const list = [
      msg("user", { uuid: "root", parentUuid: null, timestamp: at(0) }),
      msg("assistant", { uuid: "late-child", parentUuid: "root", timestamp: at(5_000) }),
      msg("assistant", { uuid: "early-child", parentUuid: "root", timestamp: at(1_000) }),
      msg("user", { uuid: "grandchild", parent_uuid: "early-child", timestamp: at(9_000) }),
    ];
    expect(uuids(orderMessages(list))).toEqual(["root", "early-child", "grandchild", "late-child"]);
  });

  it("falls back to time order when the earliest message's parent is not loaded", () => {
    const list = [
      msg("user", { uuid: "b", parentUuid: "not-loaded", timestamp: at(2_000) }),
      msg("assistant", { uuid: "c", parentUuid: "b", timestamp: at(3_000) }),
      msg("assistant", { uuid: "a", parentUuid: "elsewhere", timestamp: at(1_000) }),
    ];
    expect(uuids(orderMessages(list))).toEqual(["a", "b", "c"]);
  });

  it("keeps a repeated uuid at its first place with its last data", () => {
    const list = [user({ uuid: "x", content: "old", timestamp: at(0) }), user({ uuid: "y", timestamp: at(0) }), user({ uuid: "x", content: "new", timestamp: at(0) })];
    const items = assembleMessageList(list, defaultMessageFilter(), null).items.filter((i): i is MessageItem => i.type === "message");
    expect(items.map((i) => [i.message.uuid, i.message.content])).toEqual([
      ["x", "new"],
      ["y", list[1]!.content],
    ]);
  });

  it("folds local command output into its command and keeps the thread whole", () => {
    const list = [
      msg("user", { uuid: "cmd", content: "<command-name>/status</command-name>", timestamp: at(0) }),
      msg("user", { uuid: "out", parentUuid: "cmd", content: "<local-command-stdout>all good</local-command-stdout>", timestamp: at(1_000) }),
      msg("user", { uuid: "next", parentUuid: "out", content: "thanks", timestamp: at(2_000) }),
    ];
    const items = assembleMessageList(list, defaultMessageFilter(), null).items;
    expect(rows(items)).toEqual(["|", "cmd", "next"]);
    expect((items[1] as MessageItem).message.content).toBe("<command-name>/status</command-name>\n<local-command-stdout>all good</local-command-stdout>");
  });
});

describe("rows", () => {
  it("hides a message as a placeholder and keeps its replies (capture mode)", () => {
    const list = [
      msg("user", { uuid: "a", timestamp: at(0) }),
      msg("assistant", { uuid: "b", parentUuid: "a", timestamp: at(1_000) }),
      msg("user", { uuid: "c", parentUuid: "b", timestamp: at(2_000) }),
      msg("assistant", { uuid: "d", parentUuid: "c", timestamp: at(3_000) }),
    ];
    const cases: [string[], string[]][] = [
      [["b"], ["|", "a", "hidden(b)", "c", "d"]],
      [["b", "c"], ["|", "a", "hidden(b,c)", "d"]],
      [["d"], ["|", "a", "b", "c", "hidden(d)"]],
    ];
    for (const [hidden, expected] of cases) expect(rows(assembleMessageList(list, defaultMessageFilter(), hidden).items)).toEqual(expected);
  });

  it("starts a day divider at each new local day only", () => {
    const day = (d: number, h: number) => new Date(2026, 2, d, h, 0).toISOString();
    const list = [
      user({ uuid: "a", timestamp: day(1, 9) }),
      user({ uuid: "untimed", timestamp: undefined }),
      user({ uuid: "b", timestamp: day(1, 20) }),
      user({ uuid: "c", timestamp: day(2, 8) }),
    ];
    // A missing time sorts first and neither gets nor moves a divider.
    expect(rows(assembleMessageList(list, defaultMessageFilter(), null).items)).toEqual(["untimed", "|", "a", "b", "|", "c"]);
  });

  it.each([
    ["4 minutes, same model", 4 * 60_000, "m", "m", true],
    ["6 minutes", 6 * 60_000, "m", "m", false],
    ["another model", 60_000, "m", "n", false],
  ])("continuation after %s: %s", (_name, gap, modelA, modelB, continued) => {
    const base = new Date(2026, 2, 1, 10, 0).getTime();
    const list = [
      assistant({ uuid: "a", model: modelA, timestamp: new Date(base).toISOString() }),
      assistant({ uuid: "b", model: modelB, timestamp: new Date(base + gap).toISOString() }),
    ];
    const items = assembleMessageList(list, defaultMessageFilter(), null).items;
    expect((items.find((i) => i.type === "message" && i.message.uuid === "b") as MessageItem).isContinuation).toBe(continued);
  });

  it("gives a reply after midnight its header back", () => {
    const list = [
      assistant({ uuid: "a", model: "m", timestamp: new Date(2026, 2, 1, 23, 58).toISOString() }),
      assistant({ uuid: "b", model: "m", timestamp: new Date(2026, 2, 2, 0, 1).toISOString() }),
    ];
    const items = assembleMessageList(list, defaultMessageFilter(), null).items;
    expect(rows(items)).toEqual(["|", "a", "|", "b"]);
    expect((items[3] as MessageItem).isContinuation).toBe(false);
  });

  it("scrolls to a grouped member's leader", () => {
    const list = [
      user({ uuid: "l1", timestamp: at(0), content: [], toolUseResult: { isAsync: true, agentId: "a" } }),
      user({ uuid: "l2", timestamp: at(100), content: [], toolUseResult: { isAsync: true, agentId: "b" } }),
      user({ uuid: "plain", timestamp: at(200) }),
    ];
    const { items, leaders } = assembleMessageList(list, defaultMessageFilter(), null);
    const index = new Map(items.flatMap((i, n) => (i.type === "message" ? [[i.message.uuid!, n] as const] : [])));
    expect(scrollIndexFor(index, leaders, "l2")).toBe(index.get("l1"));
    expect(scrollIndexFor(index, leaders, "plain")).toBe(index.get("plain"));
    expect(scrollIndexFor(index, leaders, "unknown")).toBeUndefined();
  });
});

describe("height estimates", () => {
  it.each([
    ["short text", user({ content: "hello" }), 0],
    ["10 lines of breaks", user({ content: "a\n".repeat(9) + "a" }), 6 * 18],
    ["long text is capped", user({ content: "x".repeat(200_000) }), 1_400],
    ["with a tool the cap is higher", assistant({ content: "x".repeat(200_000), toolUse: { name: "Bash" } }), 2_200],
    ["numbers count by their printed length", user({ content: [], toolUseResult: { n: 12345 } }), 0],
    ["nothing counted", user({ content: [] }), 0],
  ])("text allowance: %s", (_name, m, expected) => {
    expect(textAllowance(m)).toBe(expected);
  });

  it("gives undrawn rows no height and continuations less", () => {
    const { items } = assembleMessageList(
      [
        assistant({ uuid: "a", model: "m", timestamp: at(0), content: "hi" }),
        assistant({ uuid: "b", model: "m", timestamp: at(1_000), content: "there" }),
        assistant({ uuid: "side", isSidechain: true, timestamp: at(2_000) }),
      ],
      defaultMessageFilter(),
      null,
    );
    const byUuid = (u: string) => items.find((i) => i.type === "message" && i.message.uuid === u);
    expect(estimateItemHeight(byUuid("a"), false)).toBe(180);
    expect(estimateItemHeight(byUuid("b"), false)).toBe(152);
    expect(estimateItemHeight(byUuid("side"), false)).toBe(0);
    expect(estimateItemHeight(byUuid("side"), true)).toBe(180);
  });
});
