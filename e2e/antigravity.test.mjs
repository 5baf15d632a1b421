// The Antigravity stores beside the primary one: the desktop root and a command-line workspace
// show in the same tree, and a session of each opens.
import { test } from "node:test";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

// The monitor state names its session folder by an absolute path below the home.
const fixture = serveSeededHome("lorevane-antigravity-", ["antigravity"], (home) => {
  const state = join(home, ".gemini/antigravity/monitor-state.json");
  writeFileSync(state, readFileSync(state, "utf8").replaceAll("{home}", home));
});

async function openProjects(page) {
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Antigravity 3$/]);
  return page.getByTestId("project-row");
}

const projectRow = (page, rows, name) => rows.filter({ has: page.getByText(name, { exact: true }) }).first();

test("the Antigravity desktop session opens with its usage records", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  const rows = await openProjects(page);
  // The fixture home lies in the temporary folder; the provider's label is on every one of its rows.
  await page.getByRole("treeitem", { name: /Temporary locations group/ }).click();
  await projectRow(page, rows.filter({ hasNotText: "Antigravity CLI" }), "Antigravity").click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "3 calls" }).first().click({ timeout: 15_000 });
  await page.getByTestId("message-rows").getByText("#1 quorel-summit-4-8").first().waitFor({ timeout: 15_000 });
  await page.close();
});

test("an Antigravity CLI workspace's conversation opens with its tool step and its answer", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  const rows = await openProjects(page);
  // The workspace /work/heron-app does not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  await projectRow(page, rows, "heron-app").click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "Heron survey" }).first().click({ timeout: 15_000 });
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("Counting herons now.").first().waitFor({ timeout: 15_000 });
  await viewer.getByText("and the egrets").first().waitFor({ timeout: 15_000 });
  await page.close();
});
