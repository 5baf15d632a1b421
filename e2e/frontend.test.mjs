// The front end on lorevane-web: start-up finds the primary folder and lists its projects;
// without any source it offers the folder selector; the four theme variants render.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, launchBrowser, openFreshPage, projectFolderName, startServer } from "./harness.mjs";

let withProjects;
let empty;
let browser;
let closeBrowser;
const homes = [];

function makeHome(withQuorel) {
  const home = mkdtempSync(join(tmpdir(), "lorevane-home-"));
  homes.push(home);
  if (withQuorel) {
    const project = join(home, ".quorel", "projects", projectFolderName("/home/u/demo-app"));
    mkdirSync(project, { recursive: true });
    const line = {
      type: "user",
      uuid: "u1",
      parentUuid: null,
      sessionId: "abc-123",
      timestamp: "2024-05-01T10:00:00.000Z",
      cwd: "/home/u/demo-app",
      message: { role: "user", content: "hello" },
    };
    writeFileSync(join(project, "abc-123.jsonl"), JSON.stringify(line) + "\n");
  }
  return home;
}

before(async () => {
  withProjects = await startServer(makeHome(true));
  empty = await startServer(makeHome(false));
  ({ browser, close: closeBrowser } = await launchBrowser());
  mkdirSync(artifacts, { recursive: true });
});

after(async () => {
  await closeBrowser?.();
  withProjects?.stop();
  empty?.stop();
  for (const h of homes) rmSync(h, { recursive: true, force: true });
});

async function openApp(url) {
  const page = await openFreshPage(browser, url);
  await page.getByTestId("footer-projects").or(page.getByTestId("folder-selector")).or(page.getByTestId("app-error")).first().waitFor({ timeout: 15_000 });
  return page;
}

test("start-up finds the primary folder and shows its projects", async () => {
  const page = await openApp(withProjects.startUrl);
  // The fixture's working folder does not exist, so the project sits in the closed
  // "Unavailable locations" group.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click({ timeout: 15_000 });
  const row = page.getByTestId("project-row").first();
  await row.waitFor({ timeout: 15_000 });
  assert.match(await row.textContent(), /demo-app/);
  assert.equal(await page.getByTestId("app-error").count(), 0);
  await page.close();
});

test("with no primary folder and no other source the folder selector shows instead of an error", async () => {
  const page = await openApp(empty.startUrl);
  await page.getByTestId("folder-selector").waitFor({ timeout: 15_000 });
  assert.equal(await page.getByTestId("app-error").count(), 0);
  await page.close();
});

test("the four theme variants colour the page from their tokens", async () => {
  const page = await openApp(withProjects.startUrl);
  const variants = [
    ["light", []],
    ["dark", ["dark"]],
    ["light-high-contrast", ["high-contrast"]],
    ["dark-high-contrast", ["dark", "high-contrast"]],
  ];
  const colours = {};
  for (const [name, classes] of variants) {
    colours[name] = await page.evaluate((cls) => {
      const root = document.documentElement;
      root.classList.remove("dark", "high-contrast");
      for (const c of cls) root.classList.add(c);
      const body = getComputedStyle(document.body);
      return { bg: body.backgroundColor, fg: body.color };
    }, classes);
    // Rows fade their colours for 0.2 s; let the switch settle before the picture.
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(artifacts, `theme-${name}.png`) });
  }
  const backgrounds = new Set(Object.values(colours).map((c) => c.bg));
  assert.equal(backgrounds.size, 4, JSON.stringify(colours));
  assert.equal(colours["light-high-contrast"].fg, "oklch(0.06 0 0)");
  assert.equal(colours["dark-high-contrast"].bg, "oklch(0.03 0 0)");
  await page.close();
});
