// The session board on lorevane-web: a project folder that is a git repository with three
// sessions on three days (a commit through Bash, an Edit of src/util/a.ts, a plain talk),
// the same sessions in a folder without git, and a project of 120 sessions.
import { execFileSync } from "node:child_process";
import { utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, makeProject, openFreshPage, serveFixtureHome, sessionWriter } from "./harness.mjs";

const id = (p, i) => `b0a4d000-0000-4000-8000-${String(p * 1000 + i).padStart(12, "0")}`;
const day = (d, h = 12) => new Date(Date.UTC(2026, 2, d, h, 0, 0));

function writeSession(projectDir, workDir, sid, start, turns) {
  const w = sessionWriter(sid, workDir, start);
  w.add("user", `${sid}-q`, { role: "user", content: turns.question });
  if (turns.tool) {
    w.add("assistant", `${sid}-t`, {
      id: `${sid}-m1`,
      role: "assistant",
      model: "quorel-summit-4-8",
      content: [{ type: "tool_use", id: `${sid}-call`, name: turns.tool.name, input: turns.tool.input }],
      usage: { input_tokens: 400, output_tokens: 80 },
    });
    w.add("user", `${sid}-r`, { role: "user", content: [{ type: "tool_result", tool_use_id: `${sid}-call`, content: "ok" }] });
  }
  w.add("assistant", `${sid}-a`, {
    id: `${sid}-m2`,
    role: "assistant",
    model: "quorel-summit-4-8",
    content: [{ type: "text", text: turns.answer }],
    usage: { input_tokens: 300, output_tokens: 60 },
  });
  const file = join(projectDir, `${sid}.jsonl`);
  writeFileSync(file, w.text());
  const end = new Date(start.getTime() + 10_000);
  utimesSync(file, end, end);
}

function threeSessions(projectDir, workDir, p) {
  writeSession(projectDir, workDir, id(p, 1), day(2), {
    question: "commit the fix",
    tool: { name: "Bash", input: { command: 'git commit -m "fix"' } },
    answer: "Committed.",
  });
  writeSession(projectDir, workDir, id(p, 2), day(3), {
    question: "rename the helper",
    tool: { name: "Edit", input: { file_path: "src/util/a.ts", old_string: "a", new_string: "b" } },
    answer: "Renamed.",
  });
  writeSession(projectDir, workDir, id(p, 3), day(5), { question: "what does it do?", answer: "It formats dates." });
}

const fixture = serveFixtureHome("lorevane-board-", (home) => {
  const git = makeProject(home, "board-git");
  threeSessions(git.projectDir, git.workDir, 1);
  const when = day(2, 12).toISOString().replace(".000Z", "+0000");
  const env = { ...process.env, GIT_AUTHOR_DATE: when, GIT_COMMITTER_DATE: when, GIT_AUTHOR_NAME: "dev", GIT_AUTHOR_EMAIL: "dev@localhost", GIT_COMMITTER_NAME: "dev", GIT_COMMITTER_EMAIL: "dev@localhost" };
  execFileSync("git", ["init", "-q"], { cwd: git.workDir, env });
  execFileSync("git", ["commit", "-q", "--allow-empty", "-m", "fix typo"], { cwd: git.workDir, env });

  const plain = makeProject(home, "board-plain");
  threeSessions(plain.projectDir, plain.workDir, 2);

  const many = makeProject(home, "board-many");
  for (let i = 0; i < 120; i++)
    writeSession(many.projectDir, many.workDir, id(3, i), new Date(day(1).getTime() + i * 3_600_000), { question: `question ${i}`, answer: `answer ${i}` });
});

/** The names the way there goes by, in English unless others are given. */
const english = { group: /Temporary locations/, board: "Session Board" };

async function openBoard(page, project, names = english) {
  await page.getByRole("treeitem", { name: names.group }).click({ timeout: 15_000 });
  await page.getByTestId("project-row").filter({ hasText: project }).first().click({ timeout: 15_000 });
  await page.getByTestId("footer-sessions").waitFor({ timeout: 15_000 });
  await page.getByRole("button", { name: names.board }).first().click();
  await page.getByTestId("session-lane").first().waitFor({ timeout: 30_000 });
}

test("the board of a git project: lanes, brushing a file, the verified commit, panning and the timeline", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 900, height: 900 });
  await openBoard(page, "board-git");
  const lanes = page.getByTestId("session-lane");
  assert.equal(await lanes.count(), 3);
  await page.screenshot({ path: join(artifacts, "board-skim.png") });

  // The commit card carries the verified mark: its quoted message is part of "fix typo".
  await page.getByLabel("Verified Commit").first().waitFor({ timeout: 10_000 });

  await page.getByTestId("board-toolbar").getByLabel("FILE").selectOption({ label: "a.ts" });
  const matched = page.locator('[data-testid="interaction-card"][data-match="true"]');
  assert.equal(await matched.count(), 1);
  const editLane = lanes.filter({ has: matched });
  assert.match(await editLane.getByTestId("brush-tally").first().textContent(), /^1\//);
  await page.keyboard.press("Escape");
  assert.equal(await matched.count(), 0);

  // Ctrl-drag pans; a plain drag leaves the area where it is.
  const area = page.getByTestId("lane-area");
  const box = await area.boundingBox();
  const scrollLeft = () => area.evaluate((el) => el.scrollLeft);
  const drag = async (modifier) => {
    if (modifier) await page.keyboard.down("Control");
    await page.mouse.move(box.x + 600, box.y + 400);
    await page.mouse.down();
    await page.mouse.move(box.x + 500, box.y + 400, { steps: 4 });
    await page.mouse.up();
    if (modifier) await page.keyboard.up("Control");
  };
  await drag(false);
  assert.equal(await scrollLeft(), 0);
  await drag(true);
  assert.ok((await scrollLeft()) >= 150, `panned to ${await scrollLeft()}`);
  await area.evaluate((el) => (el.scrollLeft = 0));

  // A bar of the opened timeline narrows the lanes to its day; a second click restores them.
  await page.getByRole("button", { name: "Activity Timeline" }).click();
  const bars = page.getByTestId("contribution-grid").locator('rect[role="button"]');
  assert.equal(await bars.count(), 3);
  await bars.first().click();
  await page.getByRole("button", { name: "Clear filter" }).waitFor({ timeout: 10_000 });
  assert.equal(await lanes.count(), 1);
  await bars.first().click();
  await page.getByRole("button", { name: "Clear filter" }).waitFor({ state: "detached", timeout: 10_000 });
  assert.equal(await lanes.count(), 3);

  await page.getByRole("button", { name: "Pixel View (Scroll Down in header)" }).click();
  await page.screenshot({ path: join(artifacts, "board-pixel.png") });
  await page.getByRole("button", { name: "Read View (Scroll Up in header)" }).click();
  await page.screenshot({ path: join(artifacts, "board-read.png") });
  await page.close();
});

test("the same sessions outside a git repository still show three lanes", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 900 });
  await openBoard(page, "board-plain");
  assert.equal(await page.getByTestId("session-lane").count(), 3);
  assert.equal(await page.getByLabel("Verified Commit").count(), 0);
  await page.close();
});

test("in Japanese a lane header gives its time, day and length in Japanese", async () => {
  const page = await fixture.browser.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.addInitScript(() => {
    localStorage.clear();
    localStorage.setItem("i18nextLng", "ja");
  });
  await page.goto(fixture.server.startUrl);
  await openBoard(page, "board-plain", { group: /一時的な場所/, board: "セッションボード" });
  const times = await page.getByTestId("lane-time").allTextContents();
  assert.equal(times.length, 3);
  // "14:00 • 3月5日": a 24-hour clock and the Japanese month and day, no "PM" or "Mar".
  for (const text of times) assert.match(text.trim(), /^\d{2}:\d{2} • 3月\d{1,2}日$/);
  // Each session lasts ten seconds.
  assert.equal(await page.getByTestId("session-lane").filter({ hasText: "1分未満" }).count(), 3);
  await page.screenshot({ path: join(artifacts, "board-japanese.png") });
  await page.close();
});

test("120 sessions mount only the visible lanes and their overscan", async () => {
  const width = 1400;
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width, height: 900 });
  await openBoard(page, "board-many");
  const area = await page.getByTestId("lane-area").boundingBox();
  const mounted = await page.getByTestId("session-lane").count();
  // Lanes are at least 320 px wide at the default zoom; five more are mounted past the edge.
  const bound = Math.ceil(area.width / 320) + 1 + 5;
  assert.ok(mounted > 0 && mounted <= bound, `${mounted} lanes mounted, at most ${bound} expected`);
  await page.close();
});
