// An Open Interpreter store beside the primary one: once providers are looked for, its project
// lists the rollouts of both session folders by their first user text, and one opens with its
// messages.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-openinterpreter-", ["openinterpreter"]);

test("the Open Interpreter project shows its rollouts, which open with their messages", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Open Interpreter 2$/]);
  // The rollouts' working folder does not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  await page
    .locator('[data-testid="project-row"][data-key^="p:openinterpreter:"][data-label="app"]')
    .first()
    .click({ timeout: 15_000 });
  const sessions = page.getByTestId("session-row");
  // The live rollout and the compressed one of the archive; the live one's twin is no session.
  await sessions.filter({ hasText: "Light the lantern" }).first().waitFor({ timeout: 15_000 });
  assert.equal(await sessions.count(), 2);
  await sessions.filter({ hasText: "Where is the lantern oil?" }).first().click();
  await page.getByTestId("message-rows").getByText("One file.").waitFor({ timeout: 15_000 });
  const text = (await page.getByTestId("message-scroll-area").textContent()) ?? "";
  assert.match(text, /Where is the lantern oil\?/);
  await page.close();
});
