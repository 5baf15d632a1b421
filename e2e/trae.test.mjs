// A Trae workspace beside the primary store: once providers are looked for, its project "app"
// lists both conversations of its chat store, and "b" opens with its one question.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-trae-", ["trae"]);

test("the Trae project shows its two conversations and the second one opens", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Trae 1$/]);
  // The workspace folder /w/app does not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  await page.locator('[data-testid="project-row"][data-key^="p:trae:"][data-label="app"]').first().click({ timeout: 15_000 });
  const sessions = page.getByTestId("session-row");
  // "a" has no user text, so its id names it; "b" is named by its question.
  await sessions.filter({ hasText: "hi b" }).first().waitFor({ timeout: 15_000 });
  assert.equal(await sessions.count(), 2);
  await sessions.filter({ hasText: "hi b" }).first().click();
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("hi b").waitFor({ timeout: 15_000 });
  assert.equal(await page.getByTestId("message-row").count(), 1);
  await page.close();
});
