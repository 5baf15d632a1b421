// The Cline extension's tasks in VS Code's global storage beside the primary store: each workspace
// of the extension folder is a project labelled by extension and editor, and a task opens with
// the messages its ui_messages.json shows. The command-line client's session store lies beside
// them, and its project and session open the same way.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-cline-", ["cline"]);

test("the Cline projects appear beside the primary project; a task and a command-line session open", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Cline [1-9]/]);
  // None of the workspaces names a folder on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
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
