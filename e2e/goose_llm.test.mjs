// Goose and llm stores beside the primary one: the Goose project is named after its working
// folder and its session opens with thinking and a tool request carrying its folded response;
// the llm log is one project whose conversation shows each prompt and response, the response
// with its model.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-goose-llm-", ["goose", "llm"]);

const findBoth = (page) => findOtherProviders(page, [/^Goose [1-9]/, /^llm [1-9]/]);

test("the Goose project appears and its session shows thinking and a tool request with its response", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findBoth(page);
  // The folder /srv/goose-app does not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  await page.getByTestId("project-row").filter({ hasText: "goose-app" }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "Fix the login form" }).first().click({ timeout: 15_000 });
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText(/The submit handler was never bound/).waitFor({ timeout: 15_000 });
  await viewer.getByText(/Why does the login form not submit/).waitFor();
  await viewer.getByText(/The form handler may never be bound/).waitFor();
  // The page shows read_file in its file-reading card, the response folded in.
  const call = viewer.locator("[data-open]", { has: page.getByText(/^Read/) });
  assert.equal(await call.count(), 1);
  assert.match(await call.innerText(), /^Read\s+form\.html\s+Completed/);
  // The question, the turn with its request and the closing turn: the response is no row.
  assert.equal(await page.getByTestId("message-row").count(), 3);
  await page.close();
});

test("the llm project appears and its conversation shows the prompt and the response with its model", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findBoth(page);
  await page.getByTestId("project-row").filter({ hasText: /^\s*llm/ }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "Ungrouped prompts" }).first().waitFor({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "Lantern build notes" }).first().click();
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("Why does the lantern build fail?").waitFor({ timeout: 15_000 });
  await viewer.getByText(/misses its include path; add the folder to it/).waitFor();
  const rows = page.getByTestId("message-row");
  // The prompt, its response, and the response of an exchange without a prompt.
  assert.equal(await rows.count(), 3);
  const answer = rows.filter({ hasText: /misses its include path/ });
  assert.match(await answer.innerText(), /quorel-summit-4-8/);
  assert.doesNotMatch(await rows.filter({ hasText: "Why does the lantern build fail?" }).innerText(), /quorel-summit-4-8/);
  await page.close();
});
