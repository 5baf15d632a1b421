// Session export and capture mode in Debian's Chromium on a 450-message session that opens at
// its newest page: the exports hold the whole session and nothing that runs; capture mode
// selects, hides and takes a 1600 px wide picture of the chosen messages.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, makeProject, serveFixtureHome, sessionWriter } from "./harness.mjs";

const COUNT = 450;
const id = (i) => `m${String(i).padStart(4, "0")}`;
const note = (i) => `note-${String(i).padStart(4, "0")} of the long session`;

function sessionLines(cwd) {
  const { add, text } = sessionWriter("export-5555", cwd, new Date(Date.UTC(2024, 6, 3, 9, 0, 0)));
  for (let i = 0; i < COUNT; i++) {
    if (i % 2 === 0) {
      const extra = i === 10 ? " see [x](javascript:alert(1)) and <script>alert(2)</script>" : "";
      add("user", id(i), { role: "user", content: `${note(i)}${extra}` });
    } else {
      add("assistant", id(i), { role: "assistant", model: "quorel-summit-4-8", content: [{ type: "text", text: note(i) }] });
    }
  }
  return text();
}

const fixture = serveFixtureHome("lorevane-export-", (home) => {
  const { workDir, projectDir } = makeProject(home, "demo:app");
  writeFileSync(join(projectDir, "export-5555.jsonl"), sessionLines(workDir));
});

let page;
const row = (i) => page.locator(`[data-message-uuid="${id(i)}"]`);

// The fixture's own hooks start the server and browser; the session page opens once, in the
// first test that needs it.
let opened;
const openSession = () => (opened ??= openPage());
async function openPage() {
  mkdirSync(artifacts, { recursive: true });
  page = await fixture.browser.newPage();
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.addInitScript(() => localStorage.clear());
  await page.goto(fixture.server.startUrl);
  await page.getByRole("treeitem", { name: /Temporary locations group/ }).click({ timeout: 15_000 });
  await page.getByTestId("project-row").first().click();
  await page.getByTestId("session-row").first().click();
  await row(COUNT - 1).waitFor({ timeout: 20_000 });
  // Only the newest page is loaded: the export has to fetch the rest.
  await page.getByTestId("message-list-header").getByRole("button").waitFor();
}

async function exportAs(item) {
  await openSession();
  await page.getByTestId("export-menu").click();
  await page.getByRole("menuitem", { name: item }).waitFor();
  if (item.startsWith("Markdown")) await page.screenshot({ path: join(artifacts, "export-menu.png") });
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 20_000 }), page.getByRole("menuitem", { name: item }).click()]);
  return { name: download.suggestedFilename(), text: readFileSync(await download.path(), "utf8") };
}

test("Markdown export is named after the project and holds every message of the session", async () => {
  const { name, text } = await exportAs("Markdown (.md)");
  assert.equal(name, "demo_app.md");
  const missing = Array.from({ length: COUNT }, (_, i) => note(i)).filter((n) => !text.includes(n));
  assert.deepEqual(missing, []);
  assert.match(text, new RegExp(`- \\*\\*Messages\\*\\*: ${COUNT / 2} user / ${COUNT / 2} assistant`));
});

test("HTML export carries no script and no javascript: link", async () => {
  const { name, text } = await exportAs("HTML (.html)");
  assert.equal(name, "demo_app.html");
  assert.ok(text.includes(note(10)), "the message with the unsafe link is there");
  assert.ok(!/<script/i.test(text), "no script element");
  assert.ok(!/javascript:/i.test(text), "no javascript: target");
});

test("capture mode: three selected messages give a 1600 px picture, saved as a PNG", async () => {
  await openSession();
  await page.getByRole("button", { name: "Capture Mode" }).click();
  await page.getByTestId("capture-toolbar").waitFor();
  await row(COUNT - 3).click();
  await row(COUNT - 1).click({ modifiers: ["Shift"] });
  await page.getByText("3 messages selected").waitFor();
  await page.getByRole("button", { name: "Screenshot" }).click();
  const dims = page.getByTestId("capture-preview-dimensions");
  await dims.waitFor({ timeout: 20_000 });
  const [width, height] = (await dims.textContent()).split(" × ").map(Number);
  assert.equal(width, 1600);
  assert.ok(height > 0);
  await page.screenshot({ path: join(artifacts, "capture-preview.png") });

  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 20_000 }), page.getByRole("button", { name: "Save" }).click()]);
  assert.match(download.suggestedFilename(), /^capture-export-5-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.png$/);
  const png = readFileSync(await download.path());
  assert.equal(png.subarray(1, 4).toString("latin1"), "PNG");
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1600, height]);
  await page.getByTestId("capture-notice").getByText("Screenshot saved").waitFor();
  assert.equal(await page.getByTestId("capture-preview").count(), 0);
});

test("capture mode refuses 51 messages and draws two adjacent hidden ones as one badge", async () => {
  await openSession();
  await row(COUNT - 1).click();
  // Scroll up until the row 50 above the last is mounted, then take the range to it.
  const first = COUNT - 51;
  await page.evaluate(async (uuid) => {
    const area = document.querySelector('[data-testid="message-scroll-area"]');
    for (let k = 0; k < 100 && !document.querySelector(`[data-message-uuid="${uuid}"]`); k++) {
      area.scrollTop -= 400;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    }
    document.querySelector(`[data-message-uuid="${uuid}"]`).scrollIntoView({ block: "center" });
  }, id(first));
  await row(first).click({ modifiers: ["Shift"] });
  await page.getByText("51 messages selected").waitFor();
  await page.getByRole("button", { name: "Screenshot" }).click();
  await page.getByTestId("capture-notice").getByText("Too many messages selected (max 50)").waitFor();
  assert.equal(await page.getByTestId("capture-preview").count(), 0);

  for (const i of [first + 1, first + 2]) {
    await row(i).hover();
    await row(i).getByRole("button", { name: "Hide this message" }).click();
  }
  const badges = page.getByTestId("hidden-badge");
  await badges.first().waitFor();
  assert.deepEqual(await badges.allTextContents(), ["2"]);
  assert.equal(await badges.first().getAttribute("aria-label"), "2 hidden");
  await page.getByText("2 blocks hidden").waitFor();
  // Hidden after being selected: no longer counted.
  await page.getByText("49 messages selected").waitFor();
});
