// A Cursor store beside the primary one: once providers are looked for, its workspace "app"
// lists the composer "Fix", which opens with its user and assistant bubbles.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-cursor-", ["cursor"]);

const projectOf = (page, label) =>
  page.locator(`[data-testid="project-row"][data-key^="p:cursor:"][data-label="${label}"]`).first();

test("the Cursor workspace shows its composer, which opens with both messages", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  // The workspace, the one of ws-1 and the unassigned bucket.
  await findOtherProviders(page, [/^Cursor 3$/]);
  // The workspace folders /w/app and /home/me/my app do not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  await projectOf(page, "app").click({ timeout: 15_000 });
  const sessions = page.getByTestId("session-row");
  await sessions.filter({ hasText: "Fix" }).first().click({ timeout: 15_000 });
  assert.equal(await sessions.count(), 1);
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("Fix the lantern").waitFor({ timeout: 15_000 });
  await viewer.getByText("The lantern is fixed.").waitFor({ timeout: 15_000 });
  assert.equal(await page.getByTestId("message-row").count(), 2);
  await page.close();
});
