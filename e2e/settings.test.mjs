// The settings manager on lorevane-web: the merged view across scopes, a rule saved to the
// user file, the diagnostics, an MCP server added to ~/.quorel.json and an export with the
// secrets replaced.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, makeProject, openFreshPage, serveFixtureHome, sessionWriter } from "./harness.mjs";

let workDir;
const userFile = (home) => join(home, ".quorel", "settings.json");

const fixture = serveFixtureHome("lorevane-settings-", (home) => {
  const made = makeProject(home, "demo-app");
  workDir = made.workDir;
  const { add, text } = sessionWriter("settings-7777", workDir, new Date(Date.UTC(2024, 6, 4, 9, 0, 0)));
  add("user", "s1", { role: "user", content: "set things up" });
  writeFileSync(join(made.projectDir, "settings-7777.jsonl"), text());
  writeFileSync(userFile(home), JSON.stringify({ model: "summit", mcpServers: { a: { command: "x" }, b: { command: "y" } } }));
  mkdirSync(join(workDir, ".quorel"));
  writeFileSync(join(workDir, ".quorel", "settings.local.json"), JSON.stringify({ model: "meridian" }));
  mkdirSync(artifacts, { recursive: true });
});

async function openSettings(viewport = { width: 1400, height: 1000 }) {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, viewport);
  // Start-up can be slow while the machine is busy with other suites.
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 45_000 });
  await page.locator("#app-settings-button").click();
  await page.getByRole("menuitem", { name: "Settings Manager" }).click();
  await page.getByTestId("settings-editor").waitFor({ timeout: 30_000 });
  return page;
}

async function chooseProject(page) {
  const chooser = page.getByTestId("settings-project-chooser");
  await chooser.locator("option", { hasText: "demo-app" }).first().waitFor({ state: "attached", timeout: 30_000 });
  const value = await chooser.locator("option", { hasText: "demo-app" }).first().getAttribute("value");
  await chooser.selectOption(value);
}

test("a project's local file wins the merged model shown in the banner", async () => {
  // Tall enough to show the whole editor down to the banner below it.
  const page = await openSettings({ width: 1400, height: 1900 });
  await chooseProject(page);
  await page.getByTestId("active-scope-label").getByText("Project").waitFor({ timeout: 15_000 });
  await page.getByTestId("whats-active").getByText("meridian", { exact: true }).waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(artifacts, "settings-editor.png"), fullPage: true });
  await page.close();
});

test("a rule added twice to the user scope is saved once with the whole permissions object", async () => {
  const page = await openSettings();
  await page.getByTestId("section-permissions").getByRole("button", { name: /Permissions/ }).first().click();
  const field = page.getByRole("textbox", { name: "Allowed Permissions" });
  for (let i = 0; i < 2; i++) {
    await field.fill("Bash(rg:*)");
    await field.press("Enter");
  }
  await page.getByTestId("settings-editor").getByRole("button", { name: "Save", exact: true }).click();
  await page.getByText("Settings saved successfully").waitFor({ timeout: 15_000 });
  const saved = JSON.parse(readFileSync(userFile(fixture.home), "utf8"));
  assert.deepEqual(saved.permissions, { allow: ["Bash(rg:*)"], deny: [], ask: [], additionalDirectories: [], defaultMode: "askPermissions" });
  assert.equal(saved.model, "summit");
  await page.close();
});

test("the diagnostics find the servers placed in the user settings file", async () => {
  const page = await openSettings();
  await page.getByRole("button", { name: "Settings Diagnostics" }).click();
  const panel = page.getByTestId("settings-diagnostics");
  await panel.getByText("MCP servers placed in the wrong file").waitFor({ timeout: 15_000 });
  await panel.getByText(/2 MCP servers found in user scope/).waitFor();
  await page.waitForFunction(() => !document.querySelector('[data-testid="settings-diagnostics"] .animate-spin'), null, { timeout: 15_000 });
  await page.screenshot({ path: join(artifacts, "settings-diagnostics.png"), fullPage: true });
  await page.close();
});

test("a server added with an argument holding a space is stored in ~/.quorel.json as two arguments", async () => {
  const page = await openSettings();
  await page.getByTestId("section-mcp").getByRole("button", { name: "Add Server" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("Server Name").fill("fs");
  await dialog.getByLabel("Argument 1").fill("-y");
  await dialog.getByRole("button", { name: "Add argument" }).click();
  await dialog.getByLabel("Argument 2").fill("my server");
  await dialog.getByRole("button", { name: "Add Server" }).click();
  await page.getByTestId("mcp-server-row").filter({ hasText: "fs" }).waitFor({ timeout: 15_000 });
  const stored = JSON.parse(readFileSync(join(fixture.home, ".quorel.json"), "utf8"));
  assert.deepEqual(stored.mcpServers.fs, { command: "npx", args: ["-y", "my server"] });
  await page.close();
});

test("an export with sensitive data excluded replaces every secret by a placeholder", async () => {
  const page = await openSettings();
  await page.getByRole("button", { name: "JSON" }).click();
  const area = page.getByTestId("settings-json");
  const withSecrets = {
    model: "summit",
    env: { API_KEY: "abcdefghij", REGION: "north" },
    mcpServers: { a: { command: "x", env: { GITHUB_TOKEN: "t0k3n" }, headers: { Authorization: "Bearer z" } } },
  };
  await area.fill(JSON.stringify(withSecrets, null, 2));
  await area.press("Control+s");
  await page.getByText("Settings saved successfully").waitFor({ timeout: 15_000 });
  await page.getByRole("button", { name: "Visual" }).click();
  await page.getByTestId("section-env").getByRole("button", { name: /Environment Variables/ }).click();
  await page.getByTestId("env-value").getByText("abcd••••ghij").waitFor({ timeout: 15_000 });

  await page.getByRole("button", { name: "Advanced" }).click();
  await page.getByRole("button", { name: "Export Settings" }).click();
  const dialog = page.getByRole("dialog");
  assert.equal(await dialog.getByRole("switch").getAttribute("aria-checked"), "true");
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 20_000 }), dialog.getByRole("button", { name: "Export", exact: true }).click()]);
  assert.equal(download.suggestedFilename(), "quorel-settings-user.json");
  const exported = JSON.parse(readFileSync(await download.path(), "utf8"));
  assert.deepEqual(exported.env, { API_KEY: "YOUR_API_KEY_HERE", REGION: "north" });
  assert.deepEqual(exported.mcpServers.a, { command: "x", env: { GITHUB_TOKEN: "YOUR_GITHUB_TOKEN_HERE" }, headers: { Authorization: "YOUR_AUTHORIZATION_HERE" } });
  await page.close();
});
