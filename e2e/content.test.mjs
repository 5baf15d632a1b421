// What a reader sees of a session's content: a pasted image beside its prompt, an interrupted
// prompt, a to-do list, a failing call in error colours, a plain-text search result with its
// lines, full tool labels in collapsed rows; and a page that starts without leaving the machine.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, makeProject, serveFixtureHome, sessionWriter } from "./harness.mjs";

// A 24 × 24 red square.
const PNG =
  "iVBORw0KGgoAAAANSUhEUgAAABgAAAAYCAIAAABvFaqvAAAAH0lEQVR4nGO4YGBAFcQwatCoQaMGjRo0atCoQQNvEACIEqwf/dB3RAAAAABJRU5ErkJggg==";

function sessionLines(cwd) {
  const { add, text } = sessionWriter("content-4444", cwd, new Date(Date.UTC(2024, 6, 2, 9, 0, 0)));
  const call = (uuid, id, name, input) =>
    add("assistant", uuid, { role: "assistant", model: "quorel-summit-4-8", content: [{ type: "tool_use", id, name, input }] });
  const result = (uuid, id, content, extra = {}, isError = false) =>
    add("user", uuid, { role: "user", content: [{ type: "tool_result", tool_use_id: id, content, ...(isError ? { is_error: true } : {}) }] }, extra);

  add("user", "u0", {
    role: "user",
    content: [
      { type: "text", text: "why is this button red?" },
      { type: "image", source: { type: "base64", media_type: "image/png", data: PNG } },
    ],
  });
  add("assistant", "a0", { role: "assistant", model: "quorel-summit-4-8", content: [{ type: "text", text: "Let me look." }] });
  add("user", "u1", { role: "user", content: [{ type: "text", text: "[Request interrupted by user]" }] });

  const todos = [
    { content: "Find the colour rule", status: "completed", activeForm: "Finding the colour rule" },
    { content: "Change the button style", status: "in_progress", activeForm: "Changing the button style" },
    { content: "Run the style checks", status: "pending", activeForm: "Running the style checks" },
  ];
  call("a1", "toolu_todo", "TodoWrite", { todos });
  result("u2", "toolu_todo", "Todos have been modified successfully.", { toolUseResult: { oldTodos: [], newTodos: todos } });

  call("a2", "toolu_read", "Read", { file_path: "/w/missing/styles/components/buttons/primary/button.css" });
  result("u3", "toolu_read", "File does not exist.", {}, true);

  call("a3", "toolu_grep", "Grep", { pattern: "import", output_mode: "content" });
  call("a5", "toolu_bash", "Bash", { command: "npm run lint -- --fix --max-warnings 0 src/components/buttons/primary", description: "Lint the buttons" });
  result("u6", "toolu_bash", "ok", { toolUseResult: { stdout: "ok", stderr: "", interrupted: false } });
  call("a4", "toolu_search", "WebSearch", { query: "button colour contrast rules for accessible interfaces in dark themes" });
  result("u5", "toolu_search", "No results.");
  result("u4", "toolu_grep", "a.py:3:import os\nb.py:10:import sys");
  return text();
}

const fixture = serveFixtureHome("lorevane-content-", (home) => {
  const { workDir, projectDir } = makeProject(home, "demo");
  writeFileSync(join(projectDir, "content-4444.jsonl"), sessionLines(workDir));
});

test("a session shows images, interrupted prompts, to-do rows, failed calls, result lines and whole labels", async () => {
  const page = await fixture.browser.newPage();
  await page.setViewportSize({ width: 1200, height: 1500 });
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  await page.addInitScript(() => localStorage.clear());
  await page.goto(fixture.server.startUrl);

  await page.getByRole("treeitem", { name: /Temporary locations group/ }).click({ timeout: 15_000 });
  await page.getByTestId("project-row").first().click();
  await page.getByTestId("session-row").first().click();
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("why is this button red?").waitFor({ timeout: 15_000 });

  // The pasted image beside its prompt, and the interrupted prompt.
  const image = viewer.locator("img[src^='data:image/png']");
  await image.waitFor();
  assert.ok((await image.evaluate((img) => img.naturalWidth)) > 0, "the pasted image is decoded");
  await viewer.getByText("[Request interrupted by user]").waitFor();

  // One counted row per to-do, each with the icon of its status.
  const todoGroup = viewer.locator("div", { has: page.getByText("Task Operations", { exact: true }) }).last();
  await todoGroup.getByText("3 tasks").waitFor();
  const todos = todoGroup.locator("[data-todo-status]");
  assert.deepEqual(
    await todos.evaluateAll((rows) => rows.map((r) => [r.getAttribute("data-todo-status"), r.textContent, r.querySelector("svg") !== null])),
    [
      ["completed", "Find the colour rule", true],
      ["in_progress", "Change the button style", true],
      ["pending", "Run the style checks", true],
    ],
  );

  // Collapsed rows keep their whole label; the argument gives way and keeps its text as tooltip.
  const headers = viewer.locator("[data-open] > div > button[aria-expanded]");
  const labels = await headers.evaluateAll((buttons) =>
    buttons.map((b) => {
      const label = b.querySelector("span:not([aria-hidden]):not(.inline-flex)");
      return { text: label?.textContent ?? "", cut: label ? label.scrollWidth > label.clientWidth + 1 || label.getBoundingClientRect().right > b.getBoundingClientRect().right + 1 : true };
    }),
  );
  for (const name of ["Read", "Grep", "Terminal", "WebSearch"]) {
    const row = labels.find((l) => l.text.startsWith(name));
    assert.ok(row, `a collapsed ${name} row is drawn: ${JSON.stringify(labels)}`);
    assert.equal(row.cut, false, `the ${name} label is whole`);
  }
  for (const argument of ["/w/missing/styles/components/buttons/primary/button.css", "npm run lint -- --fix --max-warnings 0 src/components/buttons/primary"]) {
    const cut = viewer.locator(`[title='${argument}']`);
    assert.ok(await cut.evaluate((el) => el.scrollWidth > el.clientWidth), `the argument is the part that is cut: ${argument}`);
  }

  // The failing Read: a failed card in error colours, its result an error.
  const read = viewer.locator("[data-failed]", { has: page.getByText(/^Read/) });
  assert.equal(await read.count(), 1);
  await read.locator("button[aria-expanded]").first().click();
  await read.getByText("Tool Execution Error").waitFor();
  await read.getByText("File does not exist.").waitFor();
  const colours = await read.evaluate((card) => {
    const probe = document.createElement("div");
    probe.className = "bg-destructive/10";
    document.body.append(probe);
    const want = getComputedStyle(probe).backgroundColor;
    probe.remove();
    return { card: getComputedStyle(card).backgroundColor, want };
  });
  assert.equal(colours.card, colours.want, "the failed card has the error background");

  // The Grep result keeps its two lines.
  const grep = viewer.locator("[data-open]", { has: page.getByText(/^Grep/) }).first();
  await grep.locator("button[aria-expanded]").first().click();
  const output = grep.locator(".prose p", { hasText: "a.py:3:import os" });
  assert.deepEqual((await output.innerText()).split("\n"), ["a.py:3:import os", "b.py:10:import sys"]);

  // The interface faces came with the page.
  const faces = await page.evaluate(async () => {
    await document.fonts.ready;
    return [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, ""));
  });
  assert.ok(faces.includes("IBM Plex Sans"), `the interface face is loaded: ${faces}`);
  const outside = requests.filter((url) => !/^(data|blob):/.test(url) && new URL(url).hostname !== "127.0.0.1");
  assert.deepEqual(outside, [], "no request leaves the machine");

  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, "content-fidelity.png"), fullPage: true });
  await page.close();
});
