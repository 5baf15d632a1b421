// A Gemini CLI store beside the primary one: its project shows in the same tree under its hash
// folder, and a session opens with the user's text and the run_command call shown as Bash (the terminal card).
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-gemini-", ["gemini"]);

test("the Gemini project appears and its session shows the user text and a Bash call", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl, { width: 1400, height: 1000 });
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  await findOtherProviders(page, [/^Gemini CLI [1-9]/]);
  // The project of the blank .project_root stands for its own folder, in the home below /tmp.
  await page.getByRole("treeitem", { name: /Temporary locations group/ }).click();
  await page.getByTestId("project-row").filter({ hasText: "5d41402abc4b2a76" }).first().click({ timeout: 15_000 });
  await page.getByTestId("session-row").filter({ hasText: "List the files" }).first().click({ timeout: 15_000 });
  const viewer = page.getByTestId("message-rows");
  await viewer.getByText("Run the shell listing of this folder").waitFor({ timeout: 15_000 });
  await viewer.getByText("The shell lists two files.").waitFor();
  // run_command is shown as Bash, whose card is the terminal one: the command and its state.
  const call = viewer.locator("[data-open]", { has: page.getByText(/^Terminal/) });
  await call.first().waitFor({ timeout: 15_000 });
  assert.equal(await call.count(), 1);
  assert.match(await call.innerText(), /^Terminal\s+ls\s+Completed/);
  await page.close();
});
