// A Cursor Agent store beside the primary one: once providers are looked for, its project lists
// the transcripts by their first user query, and one opens with its messages.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-cursor-agent-", ["cursor-agent"]);

const projectOf = (page, label) =>
  page.locator(`[data-testid="project-row"][data-key^="p:cursor-agent:"][data-label="${label}"]`).first();

test("the Cursor Agent project shows its transcripts, which open with their messages", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Cursor Agent 2$/]);
  // Its project folders lie in the fixture home, a temporary folder.
  await page.getByRole("treeitem", { name: /Temporary locations group/ }).click();
  await projectOf(page, "proj").click({ timeout: 15_000 });
  const sessions = page.getByTestId("session-row");
  await sessions.filter({ hasText: "Light the lantern" }).first().waitFor({ timeout: 15_000 });
  assert.equal(await sessions.count(), 2);
  await sessions.filter({ hasText: "Fix the bug" }).first().click();
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("done", { exact: true }).waitFor({ timeout: 15_000 });
  assert.equal(await page.getByTestId("message-row").count(), 2);
  await page.close();
});
