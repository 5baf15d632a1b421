// The OpenCode and Kilo Code stores beside the primary one: both projects show in the explorer,
// an OpenCode sub-agent session opens with the Bash call its turn ran and that call's result,
// and a Kilo session opens through its kilo:// path with its own call.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-opencode-kilo-", ["opencode", "kilo"]);

async function openSession(page, project, session) {
  const rows = page.getByTestId("project-row");
  await rows.filter({ hasText: project }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: session }).first().click({ timeout: 15_000 });
  return page.getByTestId("message-rows");
}

test("OpenCode and Kilo Code projects open, with a Bash call and its result", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^OpenCode [1-9]/, /^Kilo Code [1-9]/]);
  // The worktrees /w/burrow and /w/kite do not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  const rows = page.getByTestId("project-row");
  await rows.filter({ hasText: "Burrow" }).first().waitFor({ timeout: 15_000 });
  await rows.filter({ hasText: "Kite" }).first().waitFor({ timeout: 15_000 });

  let viewer = await openSession(page, "Burrow", "Check the burrow tests");
  await viewer.getByText("Run the tests").waitFor({ timeout: 15_000 });
  // The Bash call is the terminal card: its command and state, and opened, its output.
  const call = viewer.locator("[data-open]", { has: page.getByText(/^Terminal/) });
  await call.first().waitFor({ timeout: 15_000 });
  assert.equal(await call.count(), 1);
  assert.match(await call.innerText(), /^Terminal\s+ls tests\s+Completed/);
  await call.locator("button[aria-expanded]").first().click();
  await call.getByText(/burrow_test\.py/).first().waitFor({ timeout: 15_000 });

  viewer = await openSession(page, "Kite", "Fly the kite");
  await viewer.getByText("The kite folder holds one file.").waitFor({ timeout: 15_000 });
  const text = (await page.getByTestId("message-scroll-area").textContent()) ?? "";
  assert.match(text, /Is opencode:\/\/proj_k\/ses_k1 the kite session\?/);
  assert.match(text, /Terminal\s*ls kite\s*Completed/);
  await page.close();
});
