// Checking for updates from the settings menu, in Debian's Chromium: on a desktop page (the
// real page on a stand-in for the shell's bridge, served by Vite) a build without an update
// service says so, and a found update opens the dialog and shows the download's progress. In
// browser mode (lorevane-web) the menu has no such entry.
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, launchBrowser, makeProject, openFreshPage, serveFixtureHome, serveVitePage } from "./harness.mjs";

let vite;
let browser;
let closeBrowser;

before(async () => {
  vite = await serveVitePage("update", "e2e/update/main.tsx");
  ({ browser, close: closeBrowser } = await launchBrowser());
});

after(async () => {
  await closeBrowser?.();
  await vite?.close();
});

async function checkFromMenu(page) {
  await page.getByRole("button", { name: "Settings" }).click({ timeout: 60_000 });
  await page.getByRole("menuitem", { name: "Check for Updates" }).click();
}

test("without an update service, Check for Updates says updates are not available", async () => {
  const page = await openFreshPage(browser, `${vite.url}?update=none`, { width: 1280, height: 800 }, 120_000);
  await checkFromMenu(page);
  const notice = page.getByTestId("update-notice");
  await notice.getByText("Updates are not available").waitFor({ timeout: 10_000 });
  assert.match(await notice.textContent(), /This build has no update service configured\./);
  assert.equal(await notice.getByRole("button", { name: "Retry" }).count(), 0);
  await page.screenshot({ path: join(artifacts, "update-unavailable.png") });
  await page.close();
});

test("a found update opens the dialog with both versions, then shows the download's progress", async () => {
  const page = await openFreshPage(browser, `${vite.url}?update=available`, { width: 1280, height: 800 }, 120_000);
  await checkFromMenu(page);
  const dialog = page.getByTestId("update-dialog");
  await dialog.getByText("New Update Available").waitFor({ timeout: 10_000 });
  assert.equal(await dialog.getByTestId("update-current-version").textContent(), "1.4.0");
  assert.equal(await dialog.getByTestId("update-new-version").textContent(), "1.5.0");
  assert.match(await dialog.textContent(), /Release Name:\s*Lorevane 1\.5\.0/);
  assert.match(await dialog.getByTestId("update-notes").textContent(), /Faster global search/);

  await dialog.getByRole("button", { name: "Download & Install" }).click();
  await dialog.getByText("Downloading... 40%").waitFor({ timeout: 10_000 });
  assert.equal(await dialog.getByRole("progressbar").getAttribute("aria-valuenow"), "40");
  assert.ok(await dialog.getByRole("button", { name: "Downloading..." }).isDisabled());
  await page.screenshot({ path: join(artifacts, "update-dialog.png") });

  await page.evaluate(() => window.updateTest.finishDownload());
  await dialog.getByText("Installing update, restarting app...").waitFor({ timeout: 10_000 });
  await page.waitForFunction(() => window.updateTest.calls.includes("plugin:process|restart"), null, { timeout: 10_000 });
  const calls = await page.evaluate(() => window.updateTest.calls.filter((c) => c.startsWith("plugin:updater|")));
  assert.deepEqual(calls, ["plugin:updater|check", "plugin:updater|download", "plugin:updater|install"]);
  await page.close();
});

// A data folder with one project, so that the page opens on the shell rather than the folder picker.
const web = serveFixtureHome("lorevane-update-", (home) => void makeProject(home, "demo-app"));

test("in browser mode the settings menu has no Check for Updates", async () => {
  const page = await openFreshPage(web.browser, web.server.startUrl);
  await page.getByRole("button", { name: "Settings" }).click({ timeout: 30_000 });
  await page.getByRole("menuitem", { name: "Change Folder" }).waitFor({ timeout: 10_000 });
  assert.equal(await page.getByRole("menuitem", { name: "Check for Updates" }).count(), 0);
  assert.equal(await page.getByText("Check for Updates").count(), 0);
  await page.close();
});
