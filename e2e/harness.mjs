// Shared by the end-to-end tests: lorevane-web on a given home folder, and Debian's
// Chromium (never a downloaded browser) with a fresh profile.
import { spawn } from "node:child_process";
import { cpSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, utimesSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

export const root = resolve(import.meta.dirname, "..");
export const bin = join(root, "build", process.env.PRESET ?? "debug", "lorevane-web");
/** Where the tests leave their screenshots. */
export const artifacts = join(root, "e2e", "artifacts");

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

/**
 * Hooks of a test file that reads a fixture home through lorevane-web: `fill(home)` writes the
 * fixture before the server starts. The returned object carries home, server and browser.
 */
export function serveFixtureHome(prefix, fill) {
  const ctx = {};
  before(async () => {
    ctx.home = mkdtempSync(join(tmpdir(), prefix));
    await fill(ctx.home);
    ctx.server = await startServer(ctx.home);
    ({ browser: ctx.browser, close: ctx.closeBrowser } = await launchBrowser());
  });
  after(async () => {
    await ctx.closeBrowser?.();
    ctx.server?.stop();
    if (ctx.home) rmSync(ctx.home, { recursive: true, force: true });
  });
  return ctx;
}

/** The project folder name under ~/.quorel/projects for a working folder. */
export const projectFolderName = (workDir) => workDir.replace(/[/.]/g, "-");

/** Creates the working folder `name` in the home and its project folder under ~/.quorel/projects. */
export function makeProject(home, name) {
  const workDir = join(home, name);
  mkdirSync(workDir);
  const projectDir = join(home, ".quorel", "projects", projectFolderName(workDir));
  mkdirSync(projectDir, { recursive: true });
  return { workDir, projectDir };
}

/**
 * Writes a session's lines one second apart from `start`, each the child of the one before:
 * `add(type, uuid, message, extra)`; `text()` gives the file's contents.
 */
export function sessionWriter(sessionId, cwd, start) {
  let second = 0;
  let parent = null;
  const lines = [];
  return {
    add(type, uuid, message, extra = {}) {
      const timestamp = new Date(start.getTime() + 1000 * second++).toISOString();
      lines.push(JSON.stringify({ type, uuid, parentUuid: parent, sessionId, timestamp, cwd, message, ...extra }));
      parent = uuid;
    },
    text: () => lines.join("\n") + "\n",
  };
}

/**
 * Vite serving ui/ with one page, `/<name>.html`, whose module is `entry` (a path below the
 * repository): the real store and views, with whatever the entry puts in place of the shell.
 * Answers the page's address and a function that stops the server.
 */
export async function serveVitePage(name, entry) {
  const ui = join(root, "ui");
  const fromUi = (p) => import(pathToFileURL(join(ui, "node_modules", p)).href);
  const { createServer } = await fromUi("vite/dist/node/index.js");
  const { default: react } = await fromUi("@vitejs/plugin-react/dist/index.js");
  const { default: tailwindcss } = await fromUi("@tailwindcss/vite/dist/index.mjs");
  const html = `<!doctype html><html lang="en"><head><meta charset="UTF-8"></head><body><div id="root"></div><script type="module" src="/@fs${join(root, entry)}"></script></body></html>`;
  const server = await createServer({
    root: ui,
    configFile: false,
    logLevel: "error",
    plugins: [
      react(),
      tailwindcss(),
      {
        name: `${name}-page`,
        configureServer(s) {
          s.middlewares.use(async (req, res, next) => {
            if (!req.url?.startsWith(`/${name}.html`)) return next();
            res.setHeader("Content-Type", "text/html");
            res.end(await s.transformIndexHtml(req.url, html));
          });
        },
      },
    ],
    resolve: { dedupe: ["react", "react-dom", "zustand", "i18next", "react-i18next"] },
    // Each page bundles its dependencies into a folder of its own: test
    // files run at once, and two servers writing one folder answer each
    // other's pages "504 Outdated Optimize Dep", which then never render.
    // The page's html is made by the middleware, so the scan starts from
    // the entry, and every dependency is bundled before the first load.
    cacheDir: join(ui, "node_modules", `.vite-e2e-${name}`),
    optimizeDeps: { entries: [relative(ui, join(root, entry))] },
    // Transformed ahead of the first page load, which otherwise waits for the whole module graph.
    server: { host: "127.0.0.1", port: 0, fs: { allow: [root] }, hmr: false, warmup: { clientFiles: [join(root, entry)] } },
  });
  await server.listen();
  return { url: `http://127.0.0.1:${server.httpServer.address().port}/${name}.html`, close: () => server.close() };
}

/**
 * A new page at `url` whose local storage is emptied before each load; `viewport` sets its size
 * first. `timeout` bounds the first load (a Vite page's first load transforms the whole page).
 */
export async function openFreshPage(browser, url, viewport, timeout = 30_000) {
  const page = await browser.newPage();
  if (viewport) await page.setViewportSize(viewport);
  await page.addInitScript(() => localStorage.clear());
  await page.goto(url, { timeout });
  return page;
}

/** The fixture stores that scripts/fixtures/<id> writes; "quorel" is the primary one. */
export const fixtureStores = join(root, "tests", "fixtures");

/** Every file and link below `dir`, as paths relative to it. */
function entriesBelow(dir, top = dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    return e.isDirectory() ? entriesBelow(path, top) : [relative(top, path)];
  });
}

/**
 * Fills `home` with the primary fixture store and the stores of `providers` (their ids under
 * tests/fixtures/): links stay links, and the times each store's mtimes.json records are set,
 * since git keeps none. Two stores that bring the same file are a fault of the fixtures.
 */
export function seedHome(home, providers = []) {
  const owner = new Map();
  for (const id of ["quorel", ...providers]) {
    const store = join(fixtureStores, id);
    const storeHome = join(store, "home");
    for (const rel of entriesBelow(storeHome)) {
      if (owner.has(rel)) throw new Error(`fixture stores ${owner.get(rel)} and ${id} both bring ${rel}`);
      owner.set(rel, id);
    }
    cpSync(storeHome, home, { recursive: true, verbatimSymlinks: true });
    const times = join(store, "mtimes.json");
    if (!existsSync(times)) continue;
    for (const [rel, [seconds, nanos]] of Object.entries(JSON.parse(readFileSync(times, "utf8")))) {
      const path = join(home, rel);
      if (lstatSync(path).isSymbolicLink()) throw new Error(`${id}: mtimes.json names the link ${rel}`);
      utimesSync(path, seconds + nanos / 1e9, seconds + nanos / 1e9);
    }
  }
}

/**
 * `serveFixtureHome` on a home seeded with the primary fixture and the stores of `providers`;
 * `fill(home)`, when given, adds to it before the server starts.
 */
export function serveSeededHome(prefix, providers, fill) {
  return serveFixtureHome(prefix, async (home) => {
    seedHome(home, providers);
    await fill?.(home);
  });
}

/**
 * A fresh start reads the primary store only; the user asks for the others in the provider
 * filters. Waits until the filter chip of each of `chipNames` (patterns) counts projects.
 */
export async function findOtherProviders(page, chipNames) {
  // The button sits in the closed filter panel, out of the accessibility tree until it opens.
  await page.locator("details", { hasText: "Find other providers" }).locator("summary").click({ timeout: 15_000 });
  await page.getByRole("button", { name: "Find other providers" }).click();
  for (const name of chipNames) await page.getByRole("button", { name }).waitFor({ timeout: 30_000 });
}
