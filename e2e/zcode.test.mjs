// A Z Code store beside the primary one: its project `app` shows in the tree, and a session
// opens with an assistant turn whose tool call carries the result the store keeps apart.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-zcode-", ["zcode"]);

test("the Z Code project appears and its session opens with the tool result folded into its call", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Z Code [1-9]/]);
  // The directories /w/app and /w/lib do not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  const rows = page.getByTestId("project-row");
  await rows.filter({ hasText: /^\s*app/ }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "Fix the lantern build" }).first().click({ timeout: 15_000 });
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("Let me read the build log.").waitFor({ timeout: 15_000 });
  await viewer.getByText(/add its folder to the include path/).waitFor({ timeout: 15_000 });
  const text = (await page.getByTestId("message-scroll-area").textContent()) ?? "";
  assert.match(text, /Why does the lantern build fail\?/);
  // The read's card carries what its result says.
  assert.match(text, /Read\s*An error occurred/);
  // The question, the turn with its call and the closing turn: the "-results" record is no row.
  assert.equal(await page.getByTestId("message-row").count(), 3);
  await page.close();
});
