// The Codex store beside the primary one in lorevane-web: once providers are looked for, its
// project is listed with the primary project, its sessions carry the thread index's titles, and
// a session opens with its first user text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-codex-", ["codex"]);

test("the Codex project is listed beside the primary project and its sessions open", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1280, height: 900 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await page.locator("details").filter({ hasText: "Find other providers" }).locator("summary").click();
  await page.getByRole("button", { name: "Find other providers" }).click();
  // The rollouts' working folder does not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  const projects = page.getByTestId("project-row");
  await projects.filter({ hasText: "app" }).first().waitFor({ timeout: 15_000 });
  const names = (await projects.allTextContents()).join(" ");
  assert.match(names, /repo/);
  assert.match(names, /app/);

  await projects.filter({ hasText: "app" }).first().click();
  const sessions = page.getByTestId("session-row");
  await sessions.nth(1).waitFor({ timeout: 15_000 });
  assert.equal(await sessions.count(), 2);
  // The index's title for one thread; the other shows its rollout's own first text.
  await sessions.filter({ hasText: "Another wombat question" }).first().waitFor();
  await sessions.filter({ hasText: "Old" }).first().click();
  await page.getByTestId("message-row").first().waitFor({ timeout: 15_000 });
  const text = (await page.getByTestId("message-scroll-area").textContent()) ?? "";
  assert.match(text, /Where does the wombat sleep\?/);
  assert.match(text, /One file\./);
  await page.close();
});

test("a search finds the word in the Codex rollouts and in the primary logs", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1280, height: 900 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await page.locator("details").filter({ hasText: "Find other providers" }).locator("summary").click();
  await page.getByRole("button", { name: "Find other providers" }).click();
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  await page.getByTestId("project-row").filter({ hasText: "app" }).first().waitFor({ timeout: 15_000 });

  await page.keyboard.press("Control+k");
  const dialog = page.getByTestId("global-search");
  await dialog.waitFor();
  await page.getByTestId("global-search-input").fill("wombat");
  const hits = page.getByTestId("global-search-hit");
  await dialog.getByText("Another wombat question").first().waitFor({ timeout: 15_000 });
  await dialog.getByText("Name a wombat fact").first().waitFor({ timeout: 15_000 });
  // The Codex hits sit in a group marked with their provider.
  await dialog.getByRole("group").filter({ hasText: "Codex CLI" }).first().waitFor();
  assert.ok((await hits.count()) >= 4);
  await page.close();
});
