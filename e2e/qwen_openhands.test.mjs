// Qwen Code and OpenHands stores beside the primary one: their projects show in the same tree,
// and an OpenHands session opens with its tool call carrying the folded result.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-qwen-openhands-", ["qwen", "openhands"]);

// The filter chips count each provider's projects once its scan is in.
const findBoth = (page) => findOtherProviders(page, [/^Qwen Code [1-9]/, /^OpenHands [1-9]/]);

test("the Qwen and OpenHands projects appear beside the primary project", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findBoth(page);
  // Neither working folder exists on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  const rows = page.getByTestId("project-row");
  await rows.filter({ hasText: "qwen-app" }).first().waitFor({ timeout: 15_000 });
  await rows.filter({ hasText: "OpenHands" }).first().waitFor();
  await rows.filter({ hasText: /^\s*repo/ }).first().waitFor();
  await page.close();
});

test("an OpenHands session opens with its tool call and result folded into one card", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await findBoth(page);
  await page.getByTestId("project-row").filter({ hasText: "OpenHands" }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "Count the herons" }).first().click({ timeout: 15_000 });
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("There are 3 herons.").waitFor({ timeout: 15_000 });
  await viewer.getByText("I will count them.").waitFor();
  // The observation answers the "run" call: no message of its own, its output inside the call.
  const call = viewer.locator("[data-open]", { has: page.getByText(/^run/) });
  assert.equal(await call.count(), 1);
  assert.match(await call.innerText(), /grep -c heron notes\.txt[\s\S]*Completed/);
  await call.locator("button[aria-expanded]").first().click();
  await call.getByText("Tool Execution Result").waitFor();
  assert.match(await call.innerText(), /Tool Execution Result\s+3\s*$/);
  // Only the user's message, the call's thought and the reply are rows of their own.
  assert.equal(await page.getByRole("option", { name: /message \d+$/ }).count(), 3);
  await page.close();
});
