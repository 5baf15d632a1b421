// The shell on lorevane-web: pick a project, see its sessions newest first, open one and
// read its messages; a line appended to the open session file appears without a reload.
import { appendFileSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { makeProject, openFreshPage, serveFixtureHome } from "./harness.mjs";

let newerFile;
let workDir;

const line = (sessionId, uuid, parentUuid, timestamp, role, text) =>
  JSON.stringify({
    type: role,
    uuid,
    parentUuid,
    sessionId,
    timestamp,
    cwd: workDir,
    message: role === "user" ? { role, content: text } : { role, content: [{ type: "text", text }] },
  }) + "\n";

const fixture = serveFixtureHome("lorevane-shell-", (home) => {
  // The working folder exists, so the project is available; it lies in the temporary
  // folder, so the explorer lists it under "Temporary locations".
  const made = makeProject(home, "demo-app");
  workDir = made.workDir;
  const project = made.projectDir;
  const older = join(project, "older-1111.jsonl");
  newerFile = join(project, "newer-2222.jsonl");
  writeFileSync(older, line("older-1111", "o1", null, "2024-05-01T10:00:00.000Z", "user", "question from the older session"));
  writeFileSync(
    newerFile,
    line("newer-2222", "n1", null, "2024-06-01T10:00:00.000Z", "user", "question from the newer session") +
      line("newer-2222", "n2", "n1", "2024-06-01T10:00:05.000Z", "assistant", "answer in the newer session"),
  );
  utimesSync(older, new Date("2024-05-01T10:00:00Z"), new Date("2024-05-01T10:00:00Z"));
  utimesSync(newerFile, new Date("2024-06-01T10:00:05Z"), new Date("2024-06-01T10:00:05Z"));
});

test("pick a project, open its newest session, and see an appended line arrive live", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl);
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await page.getByRole("treeitem", { name: /Temporary locations group/ }).click();
  await page.getByTestId("project-row").first().click();
  const rows = page.getByTestId("session-row");
  await rows.nth(1).waitFor({ timeout: 15_000 });
  const names = await rows.allTextContents();
  assert.match(names[0], /newer session/);
  assert.match(names[1], /older session/);

  await rows.first().click();
  const messages = page.getByTestId("message-row");
  await messages.nth(1).waitFor({ timeout: 15_000 });
  assert.match(await messages.nth(1).textContent(), /answer in the newer session/);

  const url = page.url();
  appendFileSync(newerFile, line("newer-2222", "n3", "n2", "2024-06-01T10:01:00.000Z", "user", "a line written while the page is open"));
  // The navigator lists the line too; the message list is where it must arrive.
  await page.getByTestId("message-rows").getByText("a line written while the page is open").waitFor({ timeout: 20_000 });
  assert.equal(await messages.count(), 3);
  assert.equal(page.url(), url);
  await page.close();
});
