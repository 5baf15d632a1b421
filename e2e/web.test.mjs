// Starts lorevane-web on the fixture home folder and drives Debian's Chromium
// (never a downloaded browser) against it: the page signs in with the token
// from the start address and shows the system information it was answered.
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, root, startServer } from "./harness.mjs";

const home = join(root, "tests", "fixtures", "home");

let server;
let startUrl;
let browser;
let closeBrowser;

before(async () => {
  ({ server, startUrl } = await startServer(home));
  ({ browser, close: closeBrowser } = await launchBrowser());
});

after(async () => {
  await closeBrowser?.();
  server?.kill("SIGTERM");
});

test("the start address signs in and the page shows the system information", async () => {
  const page = await browser.newPage();
  const refused = [];
  page.on("console", (m) => m.type() === "error" && refused.push(m.text()));
  const response = await page.goto(startUrl);
  const csp = response.headers()["content-security-policy"] ?? "";
  const hashes = csp.match(/'sha256-[A-Za-z0-9+/=]+'/g) ?? [];
  assert.ok(hashes.length >= 1, `policy lists the script hashes: ${csp}`);

  const info = page.getByTestId("system-info");
  await info.waitFor({ timeout: 15_000 });
  // The status line shows "Version <app_version> · <os_type> <os_version> · <arch>".
  assert.match(await info.textContent(), /^Version \d+\.\d+\.\d+.* · linux /);
  assert.deepEqual(refused.filter((t) => /Content Security Policy/.test(t)), []);
  await page.close();
});

test("without the token the page gets no answer", async () => {
  const page = await browser.newPage();
  // The profile is shared; forget the token and the session the first test signed in with.
  await browser.clearCookies();
  await page.addInitScript(() => localStorage.clear());
  const base = new URL(startUrl);
  base.search = "";
  await page.goto(base.toString());
  // The client marks the address after a 401 and the page reloads into the sign-in form.
  await page.getByRole("heading", { name: "WebUI sign in" }).waitFor({ timeout: 15_000 });
  assert.equal(new URL(page.url()).searchParams.get("auth_error"), "1");
  assert.equal(await page.getByTestId("system-info").count(), 0);
  await page.close();
});
