// A Kiro CLI store and an Amazon Q CLI store, each beside the primary one in a home of its own:
// once providers are looked for, each lists its project folder `app`, and a session there opens
// with the user's prompt and the execute_bash call shown as Bash (the terminal card) with its result.
import { test } from "node:test";
import assert from "node:assert/strict";
import { findOtherProviders, openFreshPage, serveSeededHome } from "./harness.mjs";

const cases = [
  {
    provider: "kiro",
    chip: /^Kiro CLI [1-9]/,
    fixture: serveSeededHome("lorevane-kiro-", ["kiro"]),
    session: "Please fix the failing build in src",
    said: "I will fix it; first the list of sources.",
    answer: /add it to the source list/,
    command: "ls src",
  },
  {
    provider: "amazonq",
    chip: /^Amazon Q CLI [1-9]/,
    fixture: serveSeededHome("lorevane-amazonq-", ["amazonq"]),
    session: "Run the tests of the date parser and fix what fails",
    said: "Running them first.",
    answer: /reads the month before the day/,
    command: "make test",
  },
];

for (const c of cases) {
  test(`the ${c.provider} project opens a session whose execute_bash call is a Bash card`, async () => {
    const page = await openFreshPage(c.fixture.browser, c.fixture.server.startUrl, { width: 1400, height: 1000 });
    await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
    await findOtherProviders(page, [c.chip]);
    // The folders /w/app and /w/lib do not exist on this machine.
    await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
    await page
      .locator(`[data-testid="project-row"][data-key^="p:${c.provider}:"][data-label="app"]`)
      .first()
      .click({ timeout: 15_000 });
    await page.getByTestId("session-row").filter({ hasText: c.session }).first().click({ timeout: 15_000 });
    const viewer = page.getByTestId("message-rows");
    await viewer.getByText(c.said).waitFor({ timeout: 15_000 });
    await viewer.getByText(c.answer).waitFor({ timeout: 15_000 });
    assert.match((await viewer.textContent()) ?? "", new RegExp(c.session));
    // The call carries its result, which came back in the next user turn.
    const call = viewer.locator("[data-open]", { has: page.getByText(/^Terminal/) });
    await call.first().waitFor({ timeout: 15_000 });
    assert.equal(await call.count(), 1);
    assert.match(await call.innerText(), new RegExp(`^Terminal\\s+${c.command}\\s+Completed`));
    await page.close();
  });
}
