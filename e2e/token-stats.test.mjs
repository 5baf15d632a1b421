// The token statistics view on lorevane-web over a primary project of 45 one-turn sessions:
// the first page of 20 cards, the offer of the next 20 with the rest counted, two more
// pages, and the page requests the view made (both counting modes, by 20).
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
});

test("Token Statistics pages a 45-session project by 20 and asks both counting modes", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  const bodies = [];
  page.on("request", (r) => r.url().includes("/api/get_project_token_stats") && bodies.push(JSON.parse(r.postData() ?? "{}")));

  // The fixture home lies under /tmp, so its project sits in the temporary locations group.
  await page.getByRole("treeitem", { name: /Temporary locations/ }).click({ timeout: 15_000 });
  await page.getByTestId("project-row").first().click({ timeout: 15_000 });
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
