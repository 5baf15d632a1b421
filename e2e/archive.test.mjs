// Archives, the expiry settings, the folder picker and the feedback dialog on lorevane-web:
// a primary project whose two sessions are about to expire, one with a sub-agent transcript,
// and no settings file of the assistant yet.
import { existsSync, mkdirSync, readFileSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, makeProject, openFreshPage, serveFixtureHome, sessionWriter } from "./harness.mjs";

const DAY = 86_400_000;
let home;

const fixture = serveFixtureHome("lorevane-archive-", (h) => {
  home = h;
  const { workDir, projectDir } = makeProject(h, "demo-app");
  const old = new Date(Date.now() - 23 * DAY - 3_600_000);
  const write = (path, text) => {
    writeFileSync(path, text);
    utimesSync(path, old, old);
  };
  const plain = sessionWriter("plain-1111", workDir, old);
  plain.add("user", "p1", { role: "user", content: "question of the plain session" });
  plain.add("assistant", "p2", { role: "assistant", model: "quorel-summit-4-8", content: [{ type: "text", text: "an answer" }] });
  write(join(projectDir, "plain-1111.jsonl"), plain.text());
  const withAgent = sessionWriter("agent-2222", workDir, old);
  withAgent.add("user", "a1", { role: "user", content: "question that needed a sub-agent" });
  write(join(projectDir, "agent-2222.jsonl"), withAgent.text());
  const subagents = join(projectDir, "agent-2222", "subagents");
  mkdirSync(subagents, { recursive: true });
  const agent = sessionWriter("agent-2222", workDir, old);
  agent.add("user", "s1", { role: "user", content: "sub-agent task" }, { isSidechain: true, agentId: "abc" });
  write(join(subagents, "agent-abc.jsonl"), agent.text());
});

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

async function openArchive(page) {
  await page.getByRole("treeitem", { name: /Temporary locations group/ }).click({ timeout: 15_000 });
  await page.getByTestId("project-row").first().click();
  await page.locator("#app-settings-button").click();
  await page.getByRole("menuitem", { name: "Archive Manager" }).click();
  await page.getByTestId("archive-overview").waitFor({ timeout: 15_000 });
}

test("archive the expiring sessions, browse, rename, export a sub-agent and set the cleanup period", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  const created = [];
  page.on("request", (r) => {
    if (r.url().endsWith("/api/create_archive")) created.push(JSON.parse(r.postData() ?? "{}"));
  });
  await openArchive(page);

  const rows = page.getByTestId("expiring-row");
  await rows.nth(1).waitFor({ timeout: 15_000 });
  assert.equal(await rows.count(), 2);
  assert.ok(await page.getByText("within 7d").first().isVisible());
  assert.match(await page.getByText("With Subagents (1)").textContent(), /1/);

  const name = `Expiring Sessions - ${today()}`;
  await page.getByRole("button", { name: "All + Subagents" }).click();
  await page.getByText(`Archive "${name}" created successfully`).waitFor({ timeout: 15_000 });
  assert.equal(created.length, 1);
  assert.equal(created[0].includeSubagents, true);
  assert.equal(created[0].name, name);
  assert.equal(created[0].sessionFilePaths.length, 2);
  await page.getByText("Archives: 1").waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(artifacts, "archive-overview.png") });

  await page.getByRole("tab", { name: "Browse" }).click();
  const card = page.getByTestId("archive-card").filter({ hasText: name });
  await card.waitFor({ timeout: 15_000 });
  assert.match(await card.textContent(), /2 sessions/);
  await card.getByRole("button", { name: new RegExp(name) }).first().click();
  await card.getByTestId("archived-subagent").waitFor({ timeout: 15_000 });

  await card.getByRole("button", { name: "Rename", exact: true }).click();
  await page.getByLabel("Archive Name").fill("Kept before cleanup");
  await page.getByRole("dialog").getByRole("button", { name: "Rename" }).click();
  await page.getByText('Archive renamed to "Kept before cleanup"').waitFor({ timeout: 15_000 });
  const renamed = page.getByTestId("archive-card").filter({ hasText: "Kept before cleanup" });
  assert.equal(await renamed.getAttribute("data-expanded"), "true");
  const sub = renamed.getByTestId("archived-subagent");
  await sub.waitFor({ timeout: 15_000 });

  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 20_000 }), sub.getByRole("button", { name: "Export" }).click()]);
  assert.equal(download.suggestedFilename(), "agent-abc.json");
  assert.match(readFileSync(await download.path(), "utf8"), /sub-agent task/);
  await page.screenshot({ path: join(artifacts, "archive-browse.png") });

  await page.getByRole("tab", { name: "Overview" }).click();
  assert.equal(existsSync(join(home, ".quorel", "settings.json")), false);
  await page.getByTestId("archive-overview").getByRole("button", { name: "Settings", exact: true }).click();
  await page.getByLabel("Cleanup period").fill("45");
  await page.getByRole("button", { name: "Apply" }).click();
  await page.getByText("Settings applied").waitFor({ timeout: 15_000 });
  assert.deepEqual(JSON.parse(readFileSync(join(home, ".quorel", "settings.json"), "utf8")), { cleanupPeriodDays: 45 });
  await page.close();
});

test("a browser can neither pick another data folder nor add one, and the feedback dialog previews the system", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.locator("#app-settings-button").waitFor({ timeout: 15_000 });
  await page.locator("#app-settings-button").click();
  await page.getByRole("menuitem", { name: "Change Folder" }).click();
  const select = page.getByTestId("folder-picker-select");
  await select.waitFor({ timeout: 15_000 });
  assert.equal(await select.isDisabled(), true);
  await page.getByText("In the web UI the data folder is fixed: start lorevane-web with QUOREL_CONFIG_DIR or change it in the desktop app.").waitFor();
  await page.keyboard.press("Escape");

  const refused = await page.evaluate(async (folder) => {
    const csrf = document.cookie.split("; ").find((c) => c.startsWith("lrvn_csrf="))?.slice("lrvn_csrf=".length) ?? "";
    const r = await fetch("/api/update_user_settings", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-CSRF-Token": csrf },
      body: JSON.stringify({ settings: { customQuorelPaths: [{ path: folder }] } }),
    });
    return { status: r.status, body: await r.json() };
  }, join(home, "demo-app"));
  assert.deepEqual(refused, { status: 403, body: { error: "Data folders can only be changed in the desktop app" } });

  await page.locator("#app-settings-button").click();
  await page.getByRole("menuitem", { name: "Send Feedback" }).click();
  const dialog = page.getByTestId("feedback-dialog");
  await dialog.getByRole("button", { name: "Preview" }).click();
  await dialog.getByText(/^OS: linux /).waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(artifacts, "feedback.png") });
  await page.close();
});
