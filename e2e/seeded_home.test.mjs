// The helper that reader checks start from: lorevane-web on a home seeded with the primary
// fixture and further provider stores, their links kept and their recorded times set.
import { lstatSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { fixtureStores, openFreshPage, seedHome, serveSeededHome } from "./harness.mjs";

const fixture = serveSeededHome("lorevane-seeded-", ["stand-in"]);

test("a seeded home holds both stores with their recorded times", () => {
  const home = fixture.home;
  const times = JSON.parse(readFileSync(join(fixtureStores, "stand-in", "mtimes.json"), "utf8"));
  for (const [rel, [seconds, nanos]] of Object.entries(times)) {
    const got = statSync(join(home, rel), { bigint: true }).mtimeNs;
    // Node sets times through a double: microseconds hold.
    const want = BigInt(seconds) * 1_000_000_000n + BigInt(nanos);
    assert.ok(got - want < 1000n && want - got < 1000n, `${rel}: ${got} vs ${want}`);
  }
  assert.ok(statSync(join(home, ".quorel", "projects", "-w-repo")).isDirectory());
  assert.ok(!lstatSync(join(home, ".stand-in", "repo", "second.jsonl")).isSymbolicLink());
});

test("two stores that bring the same file are refused", () => {
  const home = mkdtempSync(join(tmpdir(), "lorevane-seed-twice-"));
  try {
    assert.throws(() => seedHome(home, ["stand-in", "stand-in"]), /fixture stores stand-in and stand-in both bring/);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test("lorevane-web on the seeded home lists the primary fixture's sessions", async () => {
  const page = await openFreshPage(fixture.browser, fixture.server.startUrl);
  await page.getByTestId("footer-projects").first().waitFor({ timeout: 15_000 });
  // The fixture's working folder does not exist on this machine.
  await page.getByRole("treeitem", { name: /Unavailable locations group/ }).click();
  await page.getByTestId("project-row").first().click();
  const rows = page.getByTestId("session-row");
  await rows.nth(1).waitFor({ timeout: 15_000 });
  assert.equal(await rows.count(), 2);
  assert.match((await rows.allTextContents()).join(" "), /wombat/i);
  await page.close();
});
