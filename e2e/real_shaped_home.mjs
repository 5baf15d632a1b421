// A home shaped like a real one: the primary fixture store (whose working folder /w/repo is
// gone) with an Aider history beside it, and a project "shapes" in a git repository whose
// sessions carry what real logs carry and small fixtures do not: an MCP tool with a long
// name and its result, replies of models about to retire, a file written and edited, and
// sessions on several days.
import { execFileSync } from "node:child_process";
import { mkdirSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { makeProject, seedHome, sessionWriter } from "./harness.mjs";

export const LONG_TOOL = "mcp__filesystem__read_multiple_files_with_long_name";
export const TOOL_SESSION = "5a4e0000-0000-4000-8000-000000000001";
/** The sessions of "shapes". */
export const SHAPES_SESSIONS = 5;
const sid = (i) => `5a4e0000-0000-4000-8000-00000000000${i}`;
const at = (day, hour) => new Date(Date.UTC(2026, 2, day, hour, 0, 0));

function write(projectDir, id, w, end) {
  const file = join(projectDir, `${id}.jsonl`);
  writeFileSync(file, w.text());
  utimesSync(file, end, end);
}

/** Fills `home`; answers the working folder of "shapes". */
export function fillRealShapedHome(home) {
  seedHome(home, ["aider"]);
  const { workDir, projectDir } = makeProject(home, "shapes");
  mkdirSync(join(workDir, "src"));
  writeFileSync(join(workDir, "src", "lamp.ts"), "export const lamp = 2;\n");
  const when = at(2, 9).toISOString().replace(".000Z", "+0000");
  const env = { ...process.env, GIT_AUTHOR_DATE: when, GIT_COMMITTER_DATE: when, GIT_AUTHOR_NAME: "dev", GIT_AUTHOR_EMAIL: "dev@localhost", GIT_COMMITTER_NAME: "dev", GIT_COMMITTER_EMAIL: "dev@localhost" };
  execFileSync("git", ["init", "-q"], { cwd: workDir, env });
  execFileSync("git", ["commit", "-q", "--allow-empty", "-m", "start"], { cwd: workDir, env });

  // Five messages on one day: a question, the long-named call, its result, a long answer.
  const tools = sessionWriter(TOOL_SESSION, workDir, at(3, 10));
  tools.add("user", "t-q", { role: "user", content: "read the three config files and tell me what differs" });
  tools.add("assistant", "t-call", {
    id: "t-m1",
    role: "assistant",
    model: "quorel-summit-4-8",
    content: [{ type: "tool_use", id: "toolu_long", name: LONG_TOOL, input: { paths: ["a.json", "b.json", "c.json"] } }],
    usage: { input_tokens: 900, output_tokens: 40 },
  });
  tools.add("user", "t-result", { role: "user", content: [{ type: "tool_result", tool_use_id: "toolu_long", content: "a.json: {}\nb.json: {}\nc.json: {}" }] });
  tools.add("assistant", "t-answer", {
    id: "t-m2",
    role: "assistant",
    model: "quorel-summit-4-8",
    content: [{ type: "text", text: "All three files are empty objects, so nothing differs between them. ".repeat(6) }],
    usage: { input_tokens: 1000, output_tokens: 120 },
  });
  tools.add("user", "t-thanks", { role: "user", content: "thanks, that settles it" });
  write(projectDir, TOOL_SESSION, tools, at(3, 11));

  // Replies of two models past or near their end of life, a day apart.
  for (const [i, model, day] of [[2, "quorel-summit-4", 4], [3, "quorel-3-5-breeze", 5]]) {
    const w = sessionWriter(sid(i), workDir, at(day, 14));
    w.add("user", `r${i}-q`, { role: "user", content: `summarise the lamp module (${model})` });
    w.add("assistant", `r${i}-a`, { id: `r${i}-m`, role: "assistant", model, content: [{ type: "text", text: "It exports one constant." }], usage: { input_tokens: 5000, output_tokens: 700 } });
    write(projectDir, sid(i), w, at(day, 15));
  }

  // A file written, then edited.
  const lamp = join(workDir, "src", "lamp.ts");
  const edits = sessionWriter(sid(4), workDir, at(6, 9));
  edits.add("user", "e-q", { role: "user", content: "bump the lamp" });
  const call = (uuid, id, name, input) =>
    edits.add("assistant", uuid, { id: `m-${uuid}`, role: "assistant", model: "quorel-summit-4-8", content: [{ type: "tool_use", id, name, input }] });
  const result = (uuid, id, toolUseResult) =>
    edits.add("user", uuid, { role: "user", content: [{ type: "tool_result", tool_use_id: id, content: "ok" }] }, { toolUseResult });
  call("e1", "w1", "Write", { file_path: lamp, content: "export const lamp = 1;\n" });
  result("e1r", "w1", { type: "create", filePath: lamp, content: "export const lamp = 1;\n" });
  call("e2", "w2", "Edit", { file_path: lamp, old_string: "lamp = 1", new_string: "lamp = 2" });
  result("e2r", "w2", { filePath: lamp, originalFile: "export const lamp = 1;\n", oldString: "lamp = 1", newString: "lamp = 2" });
  write(projectDir, sid(4), edits, at(6, 10));
  // Sixty messages over two days.
  const long = sessionWriter(sid(5), workDir, at(7, 22));
  long.add("user", "l-start", { role: "user", content: "a long talk about the lamp" });
  for (let i = 0; i < 30; i++) {
    long.add("user", `l-q${i}`, { role: "user", content: `question ${i}: ${"what about the lamp? ".repeat(4)}` });
    long.add("assistant", `l-a${i}`, { id: `l-m${i}`, role: "assistant", model: "quorel-summit-4-8", content: [{ type: "text", text: `reply ${2 * i + 1}: ${"The lamp is fine. ".repeat(8)}` }] });
  }
  long.add("user", "l-last", { role: "user", content: "and the next morning?" }, { timestamp: at(8, 8).toISOString() });
  long.add("assistant", "l-end", { id: "l-mend", role: "assistant", model: "quorel-summit-4-8", content: [{ type: "text", text: "reply 59" }] }, { timestamp: at(8, 8).toISOString() });
  write(projectDir, sid(5), long, at(8, 9));
  return workDir;
}
