// The recent edits on lorevane-web over one primary session that created notes.md with the
// Write tool (the file is gone from disk since) and edited src/a.ts twice: the page view with
// its counts, search and a restore that writes the file back, then the docked panel in
// sidebar mode with its project scope, missing-only filter and a restore from a compact row.
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, makeProject, openFreshPage, serveFixtureHome, sessionWriter } from "./harness.mjs";

const SESSION = "7e5d0000-0000-4000-8000-000000000001";
const NOTES = "# Notes\n\nRestored from the session.\n";
const A0 = "export const a = 1;\nexport const b = 2;\n";
const A1 = "export const a = 10;\nexport const b = 2;\n";
const A2 = "export const a = 10;\nexport const b = 20;\n";

let workDir;

const fixture = serveFixtureHome("lorevane-recent-edits-", (home) => {
  const project = makeProject(home, "edits-app");
  workDir = project.workDir;
  mkdirSync(join(workDir, "src"));
  writeFileSync(join(workDir, "src", "a.ts"), A2);
  const notes = join(workDir, "notes.md");
  const a = join(workDir, "src", "a.ts");
  const w = sessionWriter(SESSION, workDir, new Date(Date.UTC(2025, 2, 1, 9, 0)));
  w.add("user", "u1", { role: "user", content: "write notes and fix a.ts" });
  const call = (uuid, id, name, input) =>
    w.add("assistant", uuid, { id: `msg-${uuid}`, role: "assistant", model: "quorel-summit-4-8", content: [{ type: "tool_use", id, name, input }] });
  const result = (uuid, id, toolUseResult) =>
    w.add("user", uuid, { role: "user", content: [{ type: "tool_result", tool_use_id: id, content: "ok" }] }, { toolUseResult });
  call("a1", "t1", "Write", { file_path: notes, content: NOTES });
  result("r1", "t1", { type: "create", filePath: notes, content: NOTES });
  call("a2", "t2", "Edit", { file_path: a, old_string: "a = 1;", new_string: "a = 10;" });
  result("r2", "t2", { filePath: a, originalFile: A0, oldString: "a = 1;", newString: "a = 10;" });
  call("a3", "t3", "Edit", { file_path: a, old_string: "b = 2;", new_string: "b = 20;" });
  result("r3", "t3", { filePath: a, originalFile: A1, oldString: "b = 2;", newString: "b = 20;" });
  writeFileSync(join(project.projectDir, `${SESSION}.jsonl`), w.text());
});

async function openProject(page) {
  // The fixture home lies under /tmp, so its project sits in the temporary locations group.
  await page.getByRole("treeitem", { name: /Temporary locations/ }).click({ timeout: 15_000 });
  await page.getByTestId("project-row").first().click({ timeout: 15_000 });
  await page.getByTestId("footer-sessions").filter({ hasText: "1" }).waitFor({ timeout: 15_000 });
}

const waitFor = async (check, what) => {
  for (let i = 0; i < 100; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
};

test("Recent Edits lists two files, searches them and restores a deleted one", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await openProject(page);
  await page.getByRole("group", { name: "Views" }).getByRole("button", { name: "Recent Edits", exact: true }).click();

  const view = page.getByTestId("recent-edits-view");
  await view.waitFor({ timeout: 30_000 });
  assert.equal(await view.getByTestId("recent-edits-stats").textContent(), "2 files, 3 total edits");
  const cards = view.getByTestId("file-edit-item");
  assert.equal(await cards.count(), 2);
  const a = view.locator(`[data-testid="file-edit-item"][data-file="${join(workDir, "src", "a.ts")}"]`);
  await a.getByRole("button", { name: "Show full diff" }).click();
  await a.locator('table[data-layout="split"]').waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(artifacts, "recent-edits-page.png"), fullPage: false });

  await view.getByTestId("recent-edits-search").fill("a.ts");
  assert.equal(await cards.count(), 1);
  assert.equal(await cards.first().getAttribute("data-file"), join(workDir, "src", "a.ts"));
  assert.equal(await view.getByTestId("recent-edits-show-more").count(), 0);
  await view.getByTestId("recent-edits-search").fill("");

  const notes = join(workDir, "notes.md");
  assert.equal(existsSync(notes), false);
  await view.locator(`[data-testid="file-edit-item"][data-file="${notes}"]`).getByRole("button", { name: "Restore File" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("This file is not on disk. Restoring will create it.").waitFor({ timeout: 15_000 });
  await dialog.getByTestId("confirm-restore").click();
  await waitFor(() => existsSync(notes), "notes.md on disk");
  assert.equal(readFileSync(notes, "utf8"), NOTES);
  await page.close();
});

test("The docked panel lists compact rows, filters missing files and restores one", async () => {
  const notes = join(workDir, "notes.md");
  rmSync(notes, { force: true });
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await openProject(page);
  await page.getByRole("group", { name: "Views" }).getByRole("button", { name: "Recent Edits", exact: true }).click();
  await page.getByTestId("recent-edits-view").waitFor({ timeout: 30_000 });
  await page.getByRole("group", { name: "View", exact: true }).getByRole("button", { name: "Sidebar" }).click();

  const dock = page.locator("#recent-edits-dock");
  await dock.waitFor({ timeout: 15_000 });
  const rows = dock.getByTestId("file-edit-row");
  await rows.first().waitFor({ timeout: 15_000 });
  assert.equal(await rows.count(), 2);
  const scopes = dock.getByRole("group", { name: "Edits of" });
  assert.equal(await scopes.getByRole("button", { name: "Project" }).getAttribute("aria-pressed"), "true");
  assert.equal(await scopes.getByRole("button", { name: "Session" }).isDisabled(), true);

  await dock.getByTestId("recent-edits-options").click();
  await page.getByRole("menuitemradio", { name: "Missing on disk only" }).click();
  await page.keyboard.press("Escape");
  assert.equal(await rows.count(), 1);
  assert.equal(await rows.first().getAttribute("data-file"), notes);
  await page.screenshot({ path: join(artifacts, "recent-edits-dock.png"), fullPage: false });

  await dock.getByTestId("recent-edits-options").click();
  await page.getByRole("menuitemradio", { name: "All files" }).click();
  await page.keyboard.press("Escape");
  const row = dock.locator(`[data-testid="file-edit-row"][data-file="${notes}"]`);
  assert.equal(await row.getAttribute("data-missing"), "true");
  await row.hover();
  await row.getByTestId("file-edit-restore").click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("This file is not on disk. Restoring will create it.").waitFor({ timeout: 15_000 });
  await dialog.getByTestId("confirm-restore").click();
  await row.and(page.locator('[data-missing="false"]')).waitFor({ timeout: 15_000 });
  assert.equal(await row.getByTestId("missing-mark").count(), 0);
  assert.equal(readFileSync(notes, "utf8"), NOTES);
  await page.close();
});
