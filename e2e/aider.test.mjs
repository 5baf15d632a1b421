// Aider chat histories beside the primary store: the history file four folders below ~/code is a
// project, each run in it a session, and a run opens with its inputs, tool output and answers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-aider-", ["aider"]);

test("the Aider project appears beside the primary project and a run opens", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Aider [1-9]/]);
  const rows = page.getByTestId("project-row");
  // The primary fixture's working folder does not exist here; the Aider folder lies in the
  // fixture home under the temporary folder.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  await rows.filter({ hasText: /^\s*repo/ }).first().waitFor({ timeout: 15_000 });
  await page.getByRole("treeitem", { name: /Temporary locations group/ }).click();
  // Project d, shown under its folder a / b / c.
  await rows.filter({ hasText: "/ a / b / c" }).filter({ hasText: "Aider" }).first().click({ timeout: 15_000 });

  const sessions = page.getByTestId("session-row");
  await sessions.first().waitFor({ timeout: 15_000 });
  assert.equal(await sessions.count(), 3);
  await sessions.filter({ hasText: "rename the lantern module" }).first().click();
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("I renamed the lantern module and updated its imports.").waitFor({ timeout: 15_000 });
  await viewer.getByText("run the tests").first().waitFor();
  await viewer.getByText("All four tests pass.").waitFor();
  await page.close();
});
