// The message viewer in Debian's Chromium on generated sessions: it opens at the bottom,
// keeps the reading position while earlier pages are prepended, cycles through search
// matches and keeps the number of mounted rows bounded in a very long session. The page
// runs the real store and views with the commands answered from the generated log.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, openFreshPage, serveVitePage } from "./harness.mjs";

let vite;
let baseUrl;
let browser;
let closeBrowser;

before(async () => {
  vite = await serveVitePage("viewer", "e2e/viewer/main.tsx");
  baseUrl = vite.url;
  ({ browser, close: closeBrowser } = await launchBrowser());
});

after(async () => {
  await closeBrowser?.();
  await vite?.close();
});

async function openViewer(count, query = "") {
  const page = await openFreshPage(browser, `${baseUrl}?count=${count}${query}`, { width: 1200, height: 800 }, 120_000);
  // The first page of a run waits for the dev server to compile the views.
  await page.getByTestId("message-list-header").waitFor({ timeout: 120_000 });
  return page;
}

/** The first message row at or below the top of the scroll area, and its distance from it. */
function topVisibleRow(page) {
  return page.evaluate(() => {
    const area = document.querySelector('[data-testid="message-scroll-area"]');
    const top = area.getBoundingClientRect().top;
    const rows = [...area.querySelectorAll('[data-testid="message-row"]')];
    const row = rows.map((r) => ({ uuid: r.dataset.messageUuid, y: r.getBoundingClientRect().top - top })).filter((r) => r.y >= 0).sort((a, b) => a.y - b.y)[0];
    return row;
  });
}


test("a long session opens at the bottom and prepends earlier pages in place", async () => {
  const page = await openViewer(1000);
  const header = page.getByTestId("message-list-header").getByRole("button");
  await page.waitForFunction(() => {
    const a = document.querySelector('[data-testid="message-scroll-area"]');
    return a && a.scrollHeight - a.scrollTop - a.clientHeight <= 5 && document.querySelector('[data-message-uuid="m999"]');
  }, null, { timeout: 10_000 });
  assert.equal(await header.textContent(), "Load 200 more previous messages (200/1,000)");

  await page.waitForTimeout(300);
  const before = await topVisibleRow(page);
  assert.ok(before, "a message row is visible");
  // Clicking without scrolling the button into view, so only the load moves anything.
  await header.evaluate((b) => b.click());
  await page.waitForFunction(() => window.viewerStore.getState().messages.length === 400, null, { timeout: 10_000 });
  await page.waitForTimeout(700);
  const after = await page.evaluate((uuid) => {
    const area = document.querySelector('[data-testid="message-scroll-area"]');
    const row = area.querySelector(`[data-message-uuid="${uuid}"]`);
    return row ? row.getBoundingClientRect().top - area.getBoundingClientRect().top : null;
  }, before.uuid);
  assert.ok(after !== null, `row ${before.uuid} is still mounted`);
  assert.ok(Math.abs(after - before.y) <= 2, `row ${before.uuid} moved from ${before.y} to ${after}`);
  assert.equal(await header.textContent(), "Load 200 more previous messages (400/1,000)");
  await page.close();
});

test("searching foo finds three matches, the newest first, and cycles through them", async () => {
  const page = await openViewer(10);
  const input = page.getByRole("textbox", { name: "Search conversations..." });
  await input.fill("foo");
  const counter = page.getByTestId("search-match-counter");
  await counter.waitFor({ timeout: 10_000 });
  const current = () => page.evaluate(() => {
    const s = window.viewerStore.getState().sessionSearch;
    return `${s.matches[s.currentMatchIndex].messageUuid}#${s.matches[s.currentMatchIndex].matchIndex}`;
  });
  const seen = [];
  for (let i = 0; i < 4; i++) {
    seen.push([(await counter.textContent()).trim().match(/^\d+\/\d+/)[0], await current()]);
    await input.press("Enter");
  }
  assert.deepEqual(seen, [
    ["1/3", "m7#0"],
    ["2/3", "m3#1"],
    ["3/3", "m3#0"],
    ["1/3", "m7#0"],
  ]);
  // Now at the second match: the first of message 3's two occurrences marked current is the last one.
  const marks = page.locator('[data-message-uuid="m3"] mark');
  await page.locator('[data-message-uuid="m3"] [data-search-highlight="current"]').waitFor({ timeout: 5_000 });
  assert.equal(await marks.count(), 2);
  assert.equal(await marks.nth(1).getAttribute("data-search-highlight"), "current");
  await input.press("Shift+Enter");
  assert.equal((await counter.textContent()).trim().match(/^\d+\/\d+/)[0], "1/3");
  await page.close();
});

test("a 20,000-message session keeps the mounted rows bounded while scrolling", async () => {
  const page = await openViewer(20_000, "&all=1");
  await page.getByText("All messages loaded (20,000 messages)").waitFor({ timeout: 20_000 });
  const counts = [];
  for (const at of [0, 0.25, 0.5, 0.75, 1]) {
    await page.evaluate((f) => {
      const a = document.querySelector('[data-testid="message-scroll-area"]');
      a.scrollTop = (a.scrollHeight - a.clientHeight) * f;
    }, at);
    await page.waitForTimeout(250);
    counts.push(await page.locator("[data-message-uuid]").count());
  }
  // The rows in view of an 800 px window plus 12 on each side: far fewer than the session.
  for (const n of counts) assert.ok(n > 0 && n <= 80, `mounted rows: ${counts.join(", ")}`);
  await page.close();
});

test("choosing a navigator entry scrolls its message to the top and outlines it until cleared", async () => {
  const page = await openViewer(1000);
  const entries = page.getByTestId("navigator-entry");
  await entries.first().waitFor({ timeout: 10_000 });
  const label = await entries.first().getAttribute("aria-label");
  assert.equal(label, "Prompt message 1");
  await entries.first().click();
  const target = await page.evaluate(() => window.viewerStore.getState().targetMessageUuid);
  assert.equal(target, "m800");
  // The target stays outlined until it is cleared, 3 s after the jump.
  const placed = await page
    .waitForFunction(
      (uuid) => {
        const area = document.querySelector('[data-testid="message-scroll-area"]');
        const row = area.querySelector(`[data-message-uuid="${uuid}"]`);
        if (!row) return false;
        const top = row.getBoundingClientRect().top - area.getBoundingClientRect().top;
        return Math.abs(top) <= 2 && row.className.includes("outline") ? { top } : false;
      },
      target,
      { timeout: 2_500 },
    )
    .then((h) => h.jsonValue())
    .catch(() => null);
  assert.ok(placed, "the chosen message is outlined at the top of the view");
  await page.waitForFunction(() => window.viewerStore.getState().targetMessageUuid === null, null, { timeout: 5_000 });
  await page.close();
});
