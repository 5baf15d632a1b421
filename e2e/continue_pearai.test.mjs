// The Continue and PearAI stores beside the primary one: once providers are looked for, each
// lists its workspace projects in the same tree, and their sessions open. A Continue session
// with a tool call shows the call with its result.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-continue-", ["continue", "pearai"]);

const projectOf = (page, provider, label) =>
  page.locator(`[data-testid="project-row"][data-key^="p:${provider}:"][data-label="${label}"]`).first();

test("Continue and PearAI projects appear beside the primary project and their sessions open", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  // The chips count projects; a sibling badge of the shared "unknown" project counts sessions.
  await findOtherProviders(page, [/^Continue 3$/, /^PearAI 2$/]);
  // The workspaces /srv/w and /srv/pearfield do not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  await page.getByTestId("project-row").filter({ hasText: /^\s*repo/ }).first().waitFor({ timeout: 15_000 });
  await projectOf(page, "pearai", "pearfield").waitFor({ timeout: 15_000 });

  await projectOf(page, "continue", "w").click({ timeout: 15_000 });
  const sessions = page.getByTestId("session-row");
  await sessions.filter({ hasText: "Orchard notes" }).first().waitFor({ timeout: 15_000 });
  assert.equal(await sessions.count(), 2);
  await sessions.filter({ hasText: "Plan the kiwi harvest" }).first().click();
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("Start with the kiwi rows.").waitFor({ timeout: 15_000 });
  // The tool item and the item without a message are not shown.
  assert.equal(await page.getByTestId("message-row").count(), 3);
  assert.doesNotMatch((await viewer.textContent()) ?? "", /kiwi rows counted/);

  await projectOf(page, "pearai", "pearfield").click();
  await sessions.filter({ hasText: "Pear harvest" }).first().click({ timeout: 15_000 });
  await viewer.getByText("When do pears ripen?").waitFor({ timeout: 15_000 });
  await page.close();
});

test("a Continue session with a tool call shows the call and its result", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Continue 3$/, /^PearAI 2$/]);
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  await projectOf(page, "continue", "app").click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "Read the orchard map" }).first().click({ timeout: 15_000 });
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("Apples grow in the north field, pears in the south.").waitFor({ timeout: 15_000 });
  // The question, the call with its result, the answer: the tool item is no row of its own.
  assert.equal(await page.getByTestId("message-row").count(), 3);
  // The call is drawn as the tool it names, its result inside it.
  const call = viewer.locator("[data-open]", { hasText: "Read" }).first();
  await call.getByText("Completed").waitFor({ timeout: 15_000 });
  await call.locator("button[aria-expanded]").first().click();
  await call.getByText(/North field: apples/).first().waitFor({ timeout: 15_000 });
  assert.match((await call.textContent()) ?? "", /South field: pears/);
  await page.close();
});
