// A Zed threads database beside the primary store: its project is named after the first folder
// of a thread, and the thread opens with its thinking block and its tool call with the result.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-zed-", ["zed"]);

test("the Zed project appears and its thread shows thinking and a tool call with its result", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Zed [1-9]/]);
  // The folder /srv/owl-app does not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  await page.getByTestId("project-row").filter({ hasText: "owl-app" }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "Count the owls" }).first().click({ timeout: 15_000 });
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("There are 3 owls in owls.md.").waitFor({ timeout: 15_000 });
  await viewer.getByText(/The notes list the owls one per line/).waitFor();
  // The page shows read_file in its file-reading card, the result folded in.
  const call = viewer.locator("[data-open]", { has: page.getByText(/^Read/) });
  assert.equal(await call.count(), 1);
  assert.match(await call.innerText(), /^Read\s+owls\.md\s+Completed/);
  await page.close();
});
