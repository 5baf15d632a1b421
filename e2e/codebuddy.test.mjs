// The CodeBuddy Code store beside the primary one in lorevane-web: once providers are looked
// for, its project is listed with the primary project and one of its sessions opens with the
// tool result folded into its call.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-codebuddy-", ["codebuddy"]);

test("the CodeBuddy project is listed beside the primary project and its session opens", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1280, height: 900 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  // Other providers are read only once they have been looked for.
  await page.locator("summary").filter({ hasText: /^ALL/ }).first().click();
  await page.getByRole("button", { name: "Find other providers" }).click();
  // Neither working folder exists on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  const projects = page.getByTestId("project-row");
  await projects.filter({ hasText: "buddy" }).first().waitFor({ timeout: 15_000 });
  const names = (await projects.allTextContents()).join(" ");
  assert.match(names, /repo/);
  assert.match(names, /buddy/);

  await projects.filter({ hasText: "buddy" }).first().click();
  const sessions = page.getByTestId("session-row");
  await sessions.nth(1).waitFor({ timeout: 15_000 });
  assert.equal(await sessions.count(), 2);
  await sessions.filter({ hasText: "List the kiwi files" }).first().click();
  await page.getByTestId("message-row").nth(1).waitFor({ timeout: 15_000 });
  const text = (await page.getByTestId("message-scroll-area").textContent()) ?? "";
  assert.match(text, /List the kiwi files/);
  assert.match(text, /ls kiwi/);
  // The result is folded into its call: the user's message and the call, no third row.
  assert.equal(await page.getByTestId("message-row").count(), 2);
  await page.close();
});
