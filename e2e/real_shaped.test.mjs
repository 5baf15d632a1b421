// What a user sees on a home shaped like a real one (real_shaped_home.mjs), at 1280 × 800:
// the board reads each lane and the git log once, and no git log of a folder that is gone;
// the viewer's long tool name, status chip and floating day stand clear of each other and of
// the rows; a compact recent-edits row opens from its middle; the overview's notice of
// retiring models covers none of its cards and an empty day of the light theme's activity map
// is pale; a Japanese label is drawn with a face that has its glyphs; and the page logs no
// error on the way.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, findOtherProviders, serveFixtureHome } from "./harness.mjs";
import { fillRealShapedHome, LONG_TOOL, SHAPES_SESSIONS } from "./real_shaped_home.mjs";

const VIEWPORT = { width: 1280, height: 800 };
const fixture = serveFixtureHome("lorevane-real-shaped-", (home) => void fillRealShapedHome(home));

/** A page whose console errors, uncaught errors and command calls are recorded. */
async function watchedPage(init) {
  const page = await fixture.browser.newPage();
  await page.setViewportSize(VIEWPORT);
  await page.addInitScript(init ?? (() => localStorage.clear()));
  const errors = [];
  const calls = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("request", (r) => {
    const name = new URL(r.url()).pathname.match(/^\/api\/(\w+)$/)?.[1];
    if (name) calls.push({ name, args: r.postDataJSON?.() ?? null });
  });
  await page.goto(fixture.server.startUrl);
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  return { page, errors, calls };
}

async function openProject(page, group, name) {
  await page.getByRole("treeitem", { name: group }).click({ timeout: 15_000 });
  await page.getByTestId("project-row").filter({ hasText: name }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").first().waitFor({ timeout: 15_000 });
}

const box = (locator) => locator.boundingBox();
const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test("the board reads each lane and the git log once, and no git log of a folder that is gone", async () => {
  const { page, errors, calls } = await watchedPage();
  await openProject(page, /Temporary locations/, "shapes");
  await page.getByRole("button", { name: "Session Board" }).first().click();
  await page.getByTestId("session-lane").first().waitFor({ timeout: 30_000 });
  await page.waitForTimeout(500);
  const lanes = calls.filter((c) => c.name === "load_provider_messages").map((c) => c.args.sessionPath);
  assert.equal(new Set(lanes).size, SHAPES_SESSIONS);
  assert.equal(lanes.length, SHAPES_SESSIONS, "each lane is read once");
  assert.equal(calls.filter((c) => c.name === "get_git_log").length, 1);

  // The primary fixture's project: its working folder /w/repo is gone.
  calls.length = 0;
  await page.getByRole("button", { name: "View Message" }).first().click();
  await openProject(page, /Unavailable locations/, "repo");
  await page.getByRole("button", { name: "Session Board" }).first().click();
  await page.getByTestId("session-lane").first().waitFor({ timeout: 30_000 });
  await page.waitForTimeout(500);
  assert.equal(calls.filter((c) => c.name === "load_provider_messages").length, 2);
  assert.deepEqual(calls.filter((c) => c.name === "get_git_log"), []);
  assert.deepEqual(errors, []);
  await page.close();
});

test("in the viewer the tool name, its status and the floating day stand clear of each other and of the rows", async () => {
  const { page, errors } = await watchedPage();
  await openProject(page, /Temporary locations/, "shapes");
  await page.getByTestId("session-row").filter({ hasText: "read the three config files" }).first().click();
  const rows = page.getByTestId("message-rows");
  await rows.getByText("thanks, that settles it").waitFor({ timeout: 15_000 });
  const name = rows.getByText(LONG_TOOL, { exact: true });
  const status = rows.getByText("Completed", { exact: true });
  assert.equal(overlaps(await box(name), await box(status)), false, "the tool name runs under its status chip");

  const day = page.getByTestId("floating-day");
  await day.waitFor({ timeout: 5_000 });
  await page.screenshot({ path: join(artifacts, "real-shaped-viewer.png") });

  const chip = await box(day);
  const loaded = page.getByTestId("message-list-header");
  assert.match(await loaded.textContent(), /All messages loaded \(4 messages\)/);
  assert.equal(overlaps(chip, await box(loaded)), false, "the day covers the list header");
  for (const row of await page.getByTestId("message-row").all()) assert.equal(overlaps(chip, await box(row)), false, "the day covers a message");

  // Halfway down a session of two days, where the day shows because the list moved.
  await page.getByTestId("session-row").filter({ hasText: "a long talk" }).first().click();
  await rows.getByText("reply 59", { exact: true }).waitFor({ timeout: 15_000 });
  await page.getByTestId("message-scroll-area").evaluate((a) => a.scrollTo(0, a.scrollHeight / 2));
  await page.waitForTimeout(300);
  await page.getByTestId("message-scroll-area").evaluate((a) => a.scrollBy(0, 120));
  await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid="floating-day"]')).opacity === "1", null, { timeout: 5_000 });
  const moved = await box(day);
  const area = await box(page.getByTestId("message-scroll-area"));
  for (const row of await page.getByTestId("message-row").all()) {
    // What shows of the row: the scroll area clips it.
    const b = await box(row);
    const top = Math.max(b.y, area.y);
    const bottom = Math.min(b.y + b.height, area.y + area.height);
    if (bottom > top) assert.equal(overlaps(moved, { x: b.x, width: b.width, y: top, height: bottom - top }), false, "the day covers a message in view");
  }

  // The Aider history beside the primary store opens as well.
  await findOtherProviders(page, [/^Aider [1-9]/]);
  await page.getByTestId("project-row").filter({ hasText: "/ a / b / c" }).filter({ hasText: "Aider" }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "rename the lantern module" }).first().click({ timeout: 15_000 });
  await rows.getByText("All four tests pass.").waitFor({ timeout: 15_000 });
  assert.deepEqual(errors, []);
  await page.close();
});

test("a compact recent-edits row opens from its middle", async () => {
  const { page, errors } = await watchedPage();
  await openProject(page, /Temporary locations/, "shapes");
  await page.getByTestId("session-row").filter({ hasText: "bump the lamp" }).first().click();
  await page.getByTestId("message-rows").getByText("bump the lamp").waitFor({ timeout: 15_000 });
  await page.getByRole("group", { name: "Views" }).getByRole("button", { name: "Recent Edits", exact: true }).click();
  await page.getByTestId("recent-edits-view").waitFor({ timeout: 30_000 });
  await page.getByRole("group", { name: "View", exact: true }).getByRole("button", { name: "Sidebar" }).click();
  const row = page.locator("#recent-edits-dock").getByTestId("file-edit-row").first();
  await row.waitFor({ timeout: 15_000 });
  const toggle = row.getByRole("button", { name: "lamp.ts" });
  assert.equal(await toggle.getAttribute("aria-expanded"), "false");
  const r = await box(row);
  await page.mouse.click(r.x + r.width / 2, r.y + r.height / 2);
  assert.equal(await toggle.getAttribute("aria-expanded"), "true");
  assert.deepEqual(errors, []);
  await page.close();
});

test("the overview's notice of retiring models stands clear of its cards, and an empty day of the light theme is pale", async () => {
  const { page, errors } = await watchedPage();
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForFunction(() => !document.documentElement.classList.contains("dark"), null, { timeout: 5_000 });
  await page.getByTestId("global-stats-entry").click();
  const notice = page.getByTestId("retirement-notice");
  await notice.waitFor({ timeout: 30_000 });
  const cards = ["model-distribution", "billing-breakdown"].map((id) => page.getByTestId(id));
  await cards[0].waitFor({ timeout: 15_000 });
  // A toast of eight seconds once floated over both; the notice stays until it is closed.
  await page.waitForTimeout(300);
  for (const card of cards) assert.equal(overlaps(await box(notice), await box(card)), false, "the notice covers a card");
  await page.screenshot({ path: join(artifacts, "real-shaped-overview.png") });

  // The drawn colour of a cell in sRGB, whatever form the theme writes it in.
  const luminance = (cell) =>
    cell.evaluate((el) => {
      const c = document.createElement("canvas").getContext("2d");
      c.fillStyle = getComputedStyle(el).backgroundColor;
      c.fillRect(0, 0, 1, 1);
      const [r, g, b] = [...c.getImageData(0, 0, 1, 1).data].map((v) => {
        const s = v / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    });
  const cells = page.getByTestId("activity-heatmap").getByTestId("heatmap-cell");
  const empty = await luminance(cells.and(page.locator('[data-ratio="0"]')).first());
  const busiest = await luminance(cells.and(page.locator('[data-ratio="1"]')).first());
  assert.ok(empty > 0.6, `an empty day is drawn dark (luminance ${empty.toFixed(3)})`);
  assert.ok(busiest < empty, "the busiest day is paler than an empty one");
  await notice.getByRole("button", { name: "Close notification" }).click();
  assert.equal(await notice.count(), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a Japanese label is drawn with a face that has Japanese glyphs", async () => {
  const { page, errors } = await watchedPage(() => {
    localStorage.clear();
    localStorage.setItem("i18nextLng", "ja");
  });
  const label = page.getByText("すべてのプロジェクトの概要").first();
  await label.waitFor({ timeout: 15_000 });
  assert.equal(await page.evaluate(() => document.documentElement.lang), "ja");
  await page.screenshot({ path: join(artifacts, "real-shaped-japanese.png") });

  // The faces the browser drew the label's text with, against the faces fontconfig says cover Japanese.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("DOM.enable");
  await cdp.send("CSS.enable");
  await label.evaluate((el) => el.setAttribute("data-font-probe", ""));
  const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
  const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: "[data-font-probe]" });
  const drawn = (await cdp.send("CSS.getPlatformFontsForNode", { nodeId })).fonts;
  assert.ok(drawn && drawn.length > 0, "the label's faces are reported");
  const japanese = new Set(execFileSync("fc-list", [":lang=ja", "family"], { encoding: "utf8" }).split(/[\n,]/).map((f) => f.trim()).filter(Boolean));
  assert.ok(japanese.size > 0, "fontconfig knows a face for Japanese (scripts/install-deps installs fonts-noto-cjk)");
  for (const f of drawn) assert.ok(japanese.has(f.familyName), `"${f.familyName}" drew ${f.glyphCount} glyphs of the label and has no Japanese`);
  assert.deepEqual(errors, []);
  await page.close();
});
