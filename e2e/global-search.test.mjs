// The search dialog on lorevane-web over a home with two primary projects: Ctrl+K, the tips,
// the two-character minimum, a literal query with its highlight, the keys, and opening a hit;
// then deep links naming a session by its first characters, and back and forward between them.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, makeProject, openFreshPage, serveFixtureHome, sessionWriter } from "./harness.mjs";

const ALPHA = "a1b2c3d4-0000-4000-8000-000000000001";
const BETA = "b5c6d7e8-0000-4000-8000-000000000002";

const fixture = serveFixtureHome("lorevane-search-", (home) => {
  const sessions = [
    [ALPHA, "alpha-app", new Date("2024-05-01T10:00:00Z"), "x a+b y", "plain answer"],
    [BETA, "beta-app", new Date("2024-06-01T10:00:00Z"), "a question in beta", "a+b in beta"],
  ];
  for (const [id, name, start, question, answer] of sessions) {
    const { workDir, projectDir } = makeProject(home, name);
    const w = sessionWriter(id, workDir, start);
    w.add("user", `${id}-q`, { role: "user", content: question });
    w.add("assistant", `${id}-a`, { role: "assistant", content: [{ type: "text", text: answer }] });
    writeFileSync(join(projectDir, `${id}.jsonl`), w.text());
  }
});

const withParams = (params) => {
  const url = new URL(fixture.server.startUrl);
  for (const [k, v] of Object.entries(params)) url.searchParams.set(k, v);
  return url.toString();
};

async function ready(page) {
  await page.getByTestId("footer-projects").filter({ hasText: "Projects: 2" }).waitFor({ timeout: 15_000 });
}

/** Waits until the message list shows `text` and not `other`. */
async function showsSession(page, text, other) {
  const rows = page.getByTestId("message-rows");
  await rows.getByText(text, { exact: true }).waitFor({ timeout: 15_000 });
  assert.equal(await rows.getByText(other, { exact: true }).count(), 0);
}

async function searchFor(page, query) {
  const input = page.getByTestId("global-search-input");
  await input.fill(query);
  const hits = page.getByTestId("global-search-hit");
  await hits.nth(1).waitFor({ timeout: 15_000 });
  return hits;
}

test("Ctrl+K searches every session; the arrow keys wrap and Enter opens the hit at its message", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1280, height: 800 });
  const searches = [];
  page.on("request", (r) => r.url().includes("/api/search_messages") && searches.push(r.url()));
  await ready(page);

  await page.keyboard.press("Control+k");
  const dialog = page.getByTestId("global-search");
  await dialog.waitFor();
  const tips = await page.getByTestId("global-search-tips").textContent();
  for (const tip of ["Type at least 2 characters to search", "Use filters to narrow results by message type or project", "Use ↑↓ to navigate results, Enter to select"]) {
    assert.ok(tips.includes(tip), `tips hold "${tip}": ${tips}`);
  }

  await page.getByTestId("global-search-input").fill("a");
  await dialog.getByText("Type at least 2 characters to search").waitFor();
  await page.waitForTimeout(700);
  assert.deepEqual(searches, []);

  const hits = await searchFor(page, "a+b");
  assert.equal(await hits.count(), 2);
  const alphaHit = hits.filter({ hasText: "x a+b y" });
  assert.equal(await alphaHit.getByTestId("global-search-preview").textContent(), "x a+b y");
  assert.deepEqual(await alphaHit.locator("mark").allTextContents(), ["a+b"]);
  assert.equal(searches.length, 1);
  assert.equal(await dialog.getByTestId("global-search-count").textContent(), "2 results");

  assert.equal(await hits.first().getAttribute("aria-selected"), "true");
  await page.keyboard.press("ArrowUp");
  const last = hits.last();
  assert.equal(await last.getAttribute("aria-selected"), "true");
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, "global-search.png") });

  const lastText = await last.getByTestId("global-search-preview").textContent();
  const [id, shown, other] = lastText.includes("x a+b y") ? [ALPHA, "x a+b y", "a+b in beta"] : [BETA, "a+b in beta", "x a+b y"];
  const uuid = id === ALPHA ? `${ALPHA}-q` : `${BETA}-a`;
  await page.keyboard.press("Enter");
  await dialog.waitFor({ state: "detached" });
  await showsSession(page, shown, other);
  // The hit's message is the highlighted one, and the address names it.
  await page.locator(`[data-message-uuid="${uuid}"][aria-current="true"]`).waitFor({ timeout: 15_000 });
  const url = new URL(page.url());
  assert.equal(url.searchParams.get("session"), id);
  assert.equal(url.searchParams.get("msg"), uuid);
  await page.close();
});

test("a deep link opens the session its id starts with; back and forward switch between two", async () => {
  const page = await openFreshPage(fixture.browser, withParams({ session: ALPHA.slice(0, 8) }), { width: 1280, height: 800 });
  await ready(page);
  await showsSession(page, "x a+b y", "a+b in beta");

  // The header button opens the same dialog; choosing the other session adds a history entry.
  await page.getByRole("button", { name: "Command palette" }).click();
  const hits = await searchFor(page, "a+b");
  await hits.filter({ hasText: "a+b in beta" }).click();
  await showsSession(page, "a+b in beta", "x a+b y");
  assert.equal(new URL(page.url()).searchParams.get("session"), BETA);

  await page.goBack();
  await showsSession(page, "x a+b y", "a+b in beta");
  assert.equal(new URL(page.url()).searchParams.get("session"), ALPHA.slice(0, 8));
  await page.goForward();
  await showsSession(page, "a+b in beta", "x a+b y");
  await page.close();
});

test("a deep link to an unknown session says so", async () => {
  const page = await openFreshPage(fixture.browser, withParams({ session: "ffffffff" }));
  await ready(page);
  await page.getByText("Session not found").waitFor({ timeout: 15_000 });
  assert.equal(await page.getByTestId("message-rows").count(), 0);
  await page.close();
});
