// The ForgeCode database beside the primary store in lorevane-web: once providers are looked
// for, its workspace is listed as the project named after the folder its conversations ran in,
// and a conversation opens with its tool call and the call's result.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-forgecode-", ["forgecode"]);

test("the ForgeCode workspace is the project app and its conversation shows the tool call and result", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^ForgeCode [1-9]/]);
  // The working folder /srv/app does not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  const projects = page.getByTestId("project-row");
  await projects.filter({ hasText: /^\s*app/ }).first().click({ timeout: 15_000 });
  const sessions = page.getByTestId("session-row");
  await sessions.nth(2).waitFor({ timeout: 15_000 });
  assert.equal(await sessions.count(), 3);
  // Newest first: c_2, then c_1 with the tool call.
  await sessions.nth(1).click();
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("The file counts 3 otters.").waitFor({ timeout: 15_000 });
  await viewer.getByText("How many otters does src/main.rs count?").waitFor();
  // The result answers the Read call: no message of its own, its output inside the call.
  const call = viewer.locator("[data-open]", { has: page.getByText(/^Read/) });
  assert.equal(await call.count(), 1);
  assert.match(await call.innerText(), /src\/main\.rs[\s\S]*Completed/);
  await call.locator("button[aria-expanded]").first().click();
  await call.getByText("let otters = 3;").waitFor({ timeout: 15_000 });
  assert.equal(await page.getByRole("option", { name: /message \d+$/ }).count(), 3);
  await page.close();
});
