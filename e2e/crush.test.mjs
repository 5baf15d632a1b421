// A Crush database inside a project folder of the home: the explorer lists the project
// under ~/projects/app, and its session opens with a thinking block and a tool call that
// carries its result. Crush records no file edits, so the project offers no Recent Edits.
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-crush-", ["crush"]);

test("the Crush project under ~/projects/app opens with its thinking and its tool call", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Crush [1-9]/]);
  const rows = page.getByTestId("project-row");
  // The fixture home lies under the temporary folder.
  await page.getByRole("treeitem", { name: /Temporary locations group/ }).click();
  await rows.filter({ hasText: "Crush" }).filter({ hasText: /^\s*app/ }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "Trim the lantern list" }).first().click({ timeout: 15_000 });
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("Let me look at the lantern list.").waitFor({ timeout: 15_000 });
  await viewer.getByText("The old lantern entry is stale.").waitFor({ timeout: 15_000 });
  const text = (await page.getByTestId("message-scroll-area").textContent()) ?? "";
  assert.match(text, /lanterns\.txt/);
  // The question, the turn with its thinking and call, the closing turn: the result is folded in.
  assert.equal(await page.getByTestId("message-row").count(), 3);

  const views = page.getByRole("group", { name: "Views" });
  const edits = views.getByRole("button", { name: /^Recent Edits/ });
  assert.equal(await edits.count(), 1);
  assert.equal(await edits.getAttribute("aria-label"), "Recent Edits (not recorded by Crush)");
  assert.equal(await edits.isDisabled(), true);
  await page.screenshot({ path: join(artifacts, "crush-header.png"), clip: { x: 0, y: 0, width: 1400, height: 60 } });
  await page.close();
});
