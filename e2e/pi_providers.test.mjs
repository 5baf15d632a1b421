// Pi and oh-my-pi sessions beside the primary provider's, read from their fixture stores.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-pi-", ["pi", "ompi"]);

test("Pi and oh-my-pi projects sit beside the primary project, and a session opens with its blocks", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1200 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  // Other providers are looked for on request, from the provider filters.
  await page.locator("details").filter({ hasText: "Find other providers" }).locator("summary").click();
  await page.getByRole("button", { name: "Find other providers" }).click();
  await page.getByRole("button", { name: "Find other providers" }).waitFor({ timeout: 15_000 });
  // No fixture's working folder exists on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  const projects = page.getByTestId("project-row");
  // The rows of each provider arrive as its scan ends.
  for (const name of ["repo", "notes", "garden"]) await projects.filter({ hasText: name }).first().waitFor({ timeout: 15_000 });

  await projects.filter({ hasText: "garden" }).first().click();
  const sessions = page.getByTestId("session-row");
  await sessions.first().waitFor({ timeout: 15_000 });
  assert.equal(await sessions.count(), 2);
  await sessions.filter({ hasText: /wombat/i }).first().click();

  const viewer = page.getByTestId("message-rows");
  await viewer.getByRole("button", { name: /Thoughts/ }).first().waitFor({ timeout: 15_000 });
  await viewer.getByRole("button", { name: /Read/ }).first().waitFor();
  await viewer.getByText("In a burrow, like every wombat.").waitFor();
  await page.close();
});
