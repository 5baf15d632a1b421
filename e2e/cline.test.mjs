// The Cline extension's tasks in VS Code's global storage beside the primary store: each workspace
// of the extension folder is a project labelled by extension and editor, and a task opens with
// the messages its ui_messages.json shows. The command-line client's session store lies beside
// them, and its project and session open the same way. A task opens as the extension showed it:
// its prompt as the user's message, and a command's output under the call.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-cline-", ["cline"]);

// A fresh page showing the extension's project rows.
async function openClineProjects() {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Cline [1-9]/]);
  // None of the workspaces names a folder on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  const rows = page.getByTestId("project-row").filter({ hasText: "Cline (VS Code)" });
  return { page, rows };
}

test("the Cline projects appear beside the primary project; a task and a command-line session open", async () => {
  const { page, rows } = await openClineProjects();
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
  const { page, rows } = await openClineProjects();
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
