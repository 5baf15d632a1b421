// The Antigravity command-line store beside the primary one: its workspace shows in the same tree,
// and a conversation opens with its tool step and its answer.
import { test } from "node:test";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-antigravity-", ["antigravity"]);

test("an Antigravity CLI workspace appears beside the primary project and its conversation opens", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Antigravity 2$/]);
  // The workspace /work/heron-app does not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  const rows = page.getByTestId("project-row");
  await rows.filter({ has: page.getByText("heron-app", { exact: true }) }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "Heron survey" }).first().click({ timeout: 15_000 });
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("Counting herons now.").first().waitFor({ timeout: 15_000 });
  await viewer.getByText("and the egrets").first().waitFor({ timeout: 15_000 });
  await page.close();
});
