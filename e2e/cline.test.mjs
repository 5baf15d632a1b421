// The Cline extension's tasks in VS Code's global storage beside the primary store: each workspace
// of the extension folder is a project labelled by extension and editor, and a task opens with
// the messages its ui_messages.json shows. The command-line client's session store lies beside
// them, and its project and session open the same way. A task opens as the extension showed it:
// its prompt as the user's message, and a command's output under the call. A listed task whose
// folder is gone shows its failure where its messages would be; a task that has said nothing says so.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-cline-", ["cline"], (home) => {
  // A task of workspace a whose messages file holds no message yet.
  const ext = join(home, ".config", "Code", "User", "globalStorage", "cline.quorel-dev");
  const history = join(ext, "state", "taskHistory.json");
  writeFileSync(history, JSON.stringify([...JSON.parse(readFileSync(history, "utf8")), { id: "t5", ts: 1735700400000, task: "Nothing said yet", cwdOnTaskInitialization: "/w/a" }]));
  mkdirSync(join(ext, "tasks", "t5"));
  writeFileSync(join(ext, "tasks", "t5", "ui_messages.json"), "[]");
});

/** A fresh page with the Cline projects found and the unavailable locations open. */
async function clinePage() {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Cline [1-9]/]);
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  return page;
}

test("the Cline projects appear beside the primary project; a task and a command-line session open", async () => {
  // None of the workspaces names a folder on this machine.
  const page = await clinePage();
  const rows = page.getByTestId("project-row").filter({ hasText: "Cline (VS Code)" });
  await rows.first().waitFor({ timeout: 15_000 });
  assert.equal(await rows.count(), 3);
  // The command-line project, named by its working folder.
  await page.getByTestId("project-row").filter({ has: page.getByText("app", { exact: true }) }).first().click();
  await page.getByTestId("session-row").filter({ hasText: "hello" }).first().click({ timeout: 15_000 });
  await page.getByTestId("message-rows").getByText("hello", { exact: true }).waitFor({ timeout: 15_000 });

  await rows.filter({ has: page.getByText("a", { exact: true }) }).first().click({ timeout: 15_000 });

  const sessions = page.getByTestId("session-row");
  await sessions.filter({ hasText: "Greet me" }).first().click({ timeout: 15_000 });
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("hi", { exact: true }).waitFor({ timeout: 15_000 });
  await viewer.getByText("q?", { exact: true }).waitFor({ timeout: 15_000 });
  await page.close();
});

test("a Cline task shows its prompt as the user's and the command's output under the call", async () => {
  const page = await clinePage();
  const rows = page.getByTestId("project-row").filter({ hasText: "Cline (VS Code)" });
  await rows.filter({ has: page.getByText("b", { exact: true }) }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "List the files in the nest" }).first().click({ timeout: 15_000 });
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("The nest holds two files.").waitFor({ timeout: 15_000 });

  // The prompt is the user's message, headed as one.
  const prompt = page.getByTestId("message-row").filter({ has: page.getByText("List the files in the nest", { exact: true }) });
  assert.equal(await prompt.count(), 1);
  assert.match((await prompt.textContent()) ?? "", /^\s*User/);
  // Prompt, reply, the call with its output, completion: the output is no row of its own.
  assert.equal(await page.getByTestId("message-row").count(), 4);
  const call = viewer.locator("[data-open]", { hasText: "ls nest" }).first();
  await call.locator("button[aria-expanded]").first().click();
  await call.getByText(/eggs\.txt/).first().waitFor({ timeout: 15_000 });
  assert.match((await call.textContent()) ?? "", /feathers\.txt/);
  await page.close();
});

test("a listed task whose folder is gone shows its failure in the message pane; Retry asks again and the rest stays usable", async () => {
  const page = await clinePage();
  const reads = [];
  page.on("request", (r) => r.url().includes("load_provider_messages_paginated") && reads.push(r.url()));
  // The history entry t3 names no workspace and has no task folder.
  await page.getByTestId("project-row").filter({ has: page.getByText("unknown", { exact: true }) }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "default" }).first().click({ timeout: 15_000 });
  const pane = page.getByTestId("messages-error");
  await pane.waitFor({ timeout: 15_000 });
  assert.match(await pane.textContent(), /This session's messages could not be loaded.*UI messages file not found for task t3/);
  assert.equal(await page.getByTestId("app-error").count(), 0);
  await page.screenshot({ path: join(artifacts, "cline-unreadable-task.png") });
  const before = reads.length;
  const answered = page.waitForResponse((r) => r.url().includes("load_provider_messages_paginated"), { timeout: 15_000 });
  await page.getByTestId("messages-error-retry").click();
  assert.equal((await answered).status(), 500);
  await pane.waitFor({ timeout: 15_000 });
  assert.equal(reads.length, before + 1);

  // Its token figures fail in the statistics view, not over the window.
  await page.getByRole("button", { name: /^Token Statistics/ }).first().click();
  await page.getByTestId("session-stats-error").getByText("UI messages file not found for task t3").waitFor({ timeout: 15_000 });
  assert.equal(await page.getByTestId("app-error").count(), 0);
  await page.getByRole("button", { name: "View Message" }).first().click();

  // The explorer still opens another task.
  await page.getByTestId("project-row").filter({ hasText: "Cline (VS Code)" }).filter({ has: page.getByText("a", { exact: true }) }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "Greet me" }).first().click({ timeout: 15_000 });
  await page.getByTestId("message-rows").getByText("hi", { exact: true }).waitFor({ timeout: 15_000 });
  assert.equal(await page.getByTestId("messages-error").count(), 0);
  await page.close();
});

test("a task without a message says that the session has none", async () => {
  const page = await clinePage();
  await page.getByTestId("project-row").filter({ hasText: "Cline (VS Code)" }).filter({ has: page.getByText("a", { exact: true }) }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "Nothing said yet" }).first().click({ timeout: 15_000 });
  await page.getByText("This session has no messages").waitFor({ timeout: 15_000 });
  assert.equal(await page.getByText("Please select a session").count(), 0);
  await page.screenshot({ path: join(artifacts, "cline-empty-task.png") });
  await page.close();
});
