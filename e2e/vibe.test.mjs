// A Mistral Vibe store beside the primary one: its project shows in the same tree, and a session
// opens with the picture its user line names.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-vibe-", ["vibe"]);

test("the Vibe project appears beside the primary project and its session opens with the image", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Mistral Vibe [1-9]/]);
  // The working directory /srv/app does not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  const rows = page.getByTestId("project-row");
  await rows.filter({ hasText: /^\s*repo/ }).first().waitFor({ timeout: 15_000 });
  await rows.filter({ hasText: /^\s*app/ }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "Heron count" }).first().click({ timeout: 15_000 });
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("There are 3 herons.").waitFor({ timeout: 15_000 });
  const image = viewer.locator('img[src^="data:image/png;base64,"]');
  await image.first().waitFor({ timeout: 15_000 });
  assert.equal(await image.count(), 1);
  // The picture decoded: the fixture's PNG is 24 by 16 pixels.
  assert.deepEqual(await image.first().evaluate((img) => [img.naturalWidth, img.naturalHeight]), [24, 16]);
  await page.close();
});
