// Shared by the end-to-end tests: lorevane-web on a given home folder, and Debian's
// Chromium (never a downloaded browser) with a fresh profile.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";

export const root = resolve(import.meta.dirname, "..");
export const bin = join(root, "build", process.env.PRESET ?? "debug", "lorevane-web");

export async function startServer(home) {
  const server = spawn(bin, ["--port", "0"], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config"), XDG_DATA_HOME: join(home, ".local", "share"), LOREVANE_WEB_TOKEN: "" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const startUrl = await new Promise((ok, fail) => {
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
  return { server, startUrl, stop: () => server.kill("SIGTERM") };
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "lorevane-e2e-"));
  // A persistent context is how playwright takes a fresh --user-data-dir.
  const browser = await chromium.launchPersistentContext(profile, {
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
  return {
    browser,
    close: async () => {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Whether the server knows a command: an unknown one answers 404 naming it. Asked from the page, which holds the credentials. */
export async function hasCommand(page, name) {
  return page.evaluate(async (cmd) => {
    const csrf = document.cookie.split(";").map((c) => c.trim()).find((c) => c.startsWith("lrvn_csrf="))?.slice(10) ?? "";
    const token = localStorage.getItem("webui-auth-token");
    const res = await fetch(`/api/${cmd}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-CSRF-Token": decodeURIComponent(csrf), ...(token ? { Authorization: `Bearer ${token}` } : {}) },
      credentials: "same-origin",
      body: "{}",
    });
    return res.status !== 404;
  }, name);
}
