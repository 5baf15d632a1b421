// The token statistics view on lorevane-web over a primary project of 45 one-turn sessions:
// the first page of 20 cards, the offer of the next 20 with the rest counted, two more
// pages, and the page requests the view made (both counting modes, by 20); then the analytics
// dashboard of an open session, of another project, and the global overview.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifacts, makeProject, openFreshPage, serveFixtureHome, sessionWriter } from "./harness.mjs";

const SESSIONS = 45;
const id = (i) => `5e550000-0000-4000-8000-${String(i).padStart(12, "0")}`;

const fixture = serveFixtureHome("lorevane-token-stats-", (home) => {
  const { workDir, projectDir } = makeProject(home, "stats-app");
  for (let i = 0; i < SESSIONS; i++) {
    const w = sessionWriter(id(i), workDir, new Date(Date.UTC(2025, 2, 1 + (i % 20), 9, i)));
    w.add("user", `${id(i)}-q`, { role: "user", content: `question ${i}` });
    w.add("assistant", `${id(i)}-a`, {
      id: `msg-${i}`,
      role: "assistant",
      model: "quorel-summit-4-8",
      content: [{ type: "text", text: `answer ${i}` }],
      usage: { input_tokens: 100 + i, output_tokens: 20 },
    });
    writeFileSync(join(projectDir, `${id(i)}.jsonl`), w.text());
  }
  const other = makeProject(home, "other-app");
  const w = sessionWriter(id(99), other.workDir, new Date(Date.UTC(2025, 1, 1, 9, 0)));
  w.add("user", `${id(99)}-q`, { role: "user", content: "another question" });
  w.add("assistant", `${id(99)}-a`, {
    id: "msg-99",
    role: "assistant",
    model: "quorel-summit-4-8",
    content: [{ type: "text", text: "another answer" }],
    usage: { input_tokens: 50, output_tokens: 5 },
  });
  writeFileSync(join(other.projectDir, `${id(99)}.jsonl`), w.text());
});

const openProject = async (page, name) => {
  const row = page.getByTestId("project-row").filter({ hasText: name }).first();
  if (!(await row.isVisible())) await page.getByRole("treeitem", { name: /Temporary locations/ }).click({ timeout: 15_000 });
  await row.click({ timeout: 15_000 });
};

test("Token Statistics pages a 45-session project by 20 and asks both counting modes", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  const bodies = [];
  page.on("request", (r) => r.url().includes("/api/get_project_token_stats") && bodies.push(JSON.parse(r.postData() ?? "{}")));

  // The fixture home lies under /tmp, so its projects sit in the temporary locations group.
  await openProject(page, "stats-app");
  await page.getByTestId("footer-sessions").filter({ hasText: String(SESSIONS) }).waitFor({ timeout: 15_000 });
  await page.getByRole("button", { name: "Token Statistics (Existing)" }).click();

  const view = page.getByTestId("token-stats-view");
  await view.getByText(`Project Statistics (${SESSIONS} sessions)`).waitFor({ timeout: 30_000 });
  const cards = view.getByTestId("project-session-cards").getByTestId("session-stats-card");
  assert.equal(await cards.count(), 20);
  assert.equal(await view.getByTestId("stats-loaded-count").textContent(), `20 / ${SESSIONS}`);
  const more = view.getByTestId("show-more-sessions");
  assert.equal(await more.textContent(), "Show 20 more");
  assert.equal(await view.getByTestId("sessions-remaining").textContent(), "(25 remaining)");
  await page.screenshot({ path: join(artifacts, "token-stats.png"), fullPage: false });

  await more.click();
  await view.getByTestId("stats-loaded-count").filter({ hasText: `40 / ${SESSIONS}` }).waitFor({ timeout: 30_000 });
  assert.equal(await view.getByTestId("sessions-remaining").textContent(), "(5 remaining)");
  assert.equal(await more.textContent(), "Show 5 more");
  await more.click();
  await view.getByTestId("stats-loaded-count").filter({ hasText: `${SESSIONS} / ${SESSIONS}` }).waitFor({ timeout: 30_000 });
  assert.equal(await cards.count(), SESSIONS);
  assert.equal(await view.getByTestId("show-more-sessions").count(), 0);

  const asked = bodies.map((b) => [b.offset, b.limit, b.statsMode]).sort((a, b) => a[0] - b[0] || String(a[2]).localeCompare(String(b[2])));
  assert.deepEqual(
    asked,
    [0, 20, 40].flatMap((o) => [
      [o, 20, "billing_total"],
      [o, 20, "conversation_only"],
    ]),
  );
  assert.ok(bodies.every((b) => typeof b.projectPath === "string" && b.projectPath.endsWith("stats-app")));
  await page.close();
});


test("Analytics shows session details once both figures arrived, and the global overview", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await openProject(page, "stats-app");
  await page.getByTestId("session-row").first().click({ timeout: 15_000 });
  await page.getByRole("button", { name: "Analytics Dashboard" }).click();
  const dashboard = page.getByTestId("analytics-dashboard");
  // The tabs are offered only with the session's figures and its comparison in hand.
  const details = dashboard.getByRole("tab", { name: "Session Details" });
  await details.waitFor({ timeout: 30_000 });
  assert.equal(await dashboard.getByRole("tab", { name: "Project Overview" }).getAttribute("aria-selected"), "true");
  await details.click();
  await dashboard.getByText("Session ID:").waitFor({ timeout: 30_000 });
  await page.screenshot({ path: join(artifacts, "analytics-project.png"), fullPage: false });

  // Another project starts again on its overview: its own summary, no session tabs.
  await openProject(page, "other-app");
  await dashboard.getByTestId("project-stats-view").getByText("1 session", { exact: false }).first().waitFor({ timeout: 30_000 });
  assert.equal(await dashboard.getByRole("tab").count(), 0);
  assert.equal(await dashboard.getByText("Session ID:").count(), 0);

  await page.getByTestId("global-stats-entry").click();
  const global = page.getByTestId("global-stats-view");
  await global.getByText("Pricing coverage").first().waitFor({ timeout: 30_000 });
  await page.screenshot({ path: join(artifacts, "analytics-global.png"), fullPage: false });
  await page.close();
});
