// Starts lorevane-web on the fixture home folder and drives Debian's Chromium
// (never a downloaded browser) against it: the page signs in with the token
// from the start address and shows the system information it was answered.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const root = resolve(import.meta.dirname, "..");
const bin = join(root, "build", process.env.PRESET ?? "debug", "lorevane-web");
const home = join(root, "tests", "fixtures", "home");

let server;
let startUrl;
let browser;
let profile;

before(async () => {
  server = spawn(bin, ["--port", "0"], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config"), LOREVANE_WEB_TOKEN: "" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  startUrl = await new Promise((ok, fail) => {
    let out = "";
    const timer = setTimeout(() => fail(new Error(`no start address: ${out}`)), 10_000);
    server.stdout.on("data", (chunk) => {
      out += chunk;
      const m = out.match(/http:\/\/\S+/);
      if (m) {
        clearTimeout(timer);
        ok(m[0]);
      }
    });
    server.on("exit", (code) => fail(new Error(`lorevane-web exited with ${code}: ${out}`)));
  });
  profile = mkdtempSync(join(tmpdir(), "lorevane-e2e-"));
  // A persistent context is how playwright takes a fresh --user-data-dir.
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
});

after(async () => {
  await browser?.close();
  server?.kill("SIGTERM");
  if (profile) rmSync(profile, { recursive: true, force: true });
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
  const shown = JSON.parse(await info.textContent());
  assert.equal(shown.os_type, "linux");
  assert.match(shown.app_version, /^\d+\.\d+\.\d+/);
  assert.deepEqual(refused.filter((t) => /Content Security Policy/.test(t)), []);
  await page.close();
});

test("without the token the page gets no answer", async () => {
  const page = await browser.newPage();
  // The profile is shared; forget the token the first test stored.
  await page.addInitScript(() => localStorage.clear());
  const base = new URL(startUrl);
  base.search = "";
  await page.goto(base.toString());
  // The client marks the address after a 401 and then reports the failure.
  await page.getByRole("alert").waitFor({ timeout: 15_000 });
  assert.equal(new URL(page.url()).searchParams.get("auth_error"), "1");
  assert.equal(await page.getByTestId("system-info").count(), 0);
  await page.close();
});
