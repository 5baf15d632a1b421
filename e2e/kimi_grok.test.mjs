// The two Kimi stores and the Grok CLI store beside the primary one: their projects show in the
// same tree, and a session of each store opens.
import { test } from "node:test";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-kimi-grok-", ["kimi", "kimi-code", "grok"]);

async function openProjects(page) {
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  // The chips count each store's projects: Kimi CLI two and Kimi Code two; Grok two.
  await findOtherProviders(page, [/^Kimi 4$/, /^Grok CLI 2$/]);
  // None of the working folders exists on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  return page.getByTestId("project-row");
}

// The project row whose name is exactly `name`.
const projectRow = (page, rows, name) => rows.filter({ has: page.getByText(name, { exact: true }) }).first();

async function openSession(page, rows, project, session, text) {
  await projectRow(page, rows, project).click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: session }).first().click({ timeout: 15_000 });
  await page.getByTestId("message-rows").getByText(text).first().waitFor({ timeout: 15_000 });
}

test("the Kimi CLI, Kimi Code and Grok projects appear beside the primary project", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  const rows = await openProjects(page);
  for (const name of ["kimi-app", "app", "grok-app", "repo"]) await projectRow(page, rows, name).waitFor({ timeout: 15_000 });
  await page.close();
});

test("a session of each Kimi store and a Grok session open", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  const rows = await openProjects(page);
  await openSession(page, rows, "kimi-app", "Otter nap", "In a holt by the river; an otter floats too.");
  await openSession(page, rows, "app", "Fix the parser", "Done.");
  await openSession(page, rows, "grok-app", "Fix the heron counter", "Fixed the heron counter.");
  await page.close();
});
