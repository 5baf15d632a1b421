// The Copilot stores beside the primary one: the CLI, desktop and VS Code sessions of /w/app
// show as one project with three sessions, and the desktop session opens with its messages.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-copilot-", ["copilot"]);

test("the merged Copilot project lists its three sessions and the desktop one opens", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Copilot [1-9]/]);
  // The directories /w/app and /w/lib do not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  const apps = page.getByTestId("project-row").filter({ hasText: /^\s*app/ });
  await apps.first().click({ timeout: 15_000 });
  assert.equal(await apps.count(), 1);
  const sessions = page.getByTestId("session-row");
  await sessions.filter({ hasText: "Heron icon" }).first().waitFor({ timeout: 15_000 });
  await sessions.filter({ hasText: "Where is the heron drawn?" }).first().waitFor({ timeout: 15_000 });
  assert.equal(await sessions.count(), 3);
  await sessions.filter({ hasText: "Heron icon" }).first().click();
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("Sketch a heron for the app icon.").waitFor({ timeout: 15_000 });
  await viewer.getByText("Here is a heron in three strokes.").waitFor({ timeout: 15_000 });
  assert.equal(await page.getByTestId("message-row").count(), 2);
  await page.close();
});
