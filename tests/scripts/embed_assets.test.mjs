// The asset embedding: every file becomes an entry, each script gets the
// digest of its own bytes, and inline scripts and styles of a page get theirs.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { brotliDecompressSync } from "node:zlib";

const script = resolve(import.meta.dirname, "../../scripts/embed-assets.mjs");
const digest = (text) => `'sha256-${createHash("sha256").update(text).digest("base64")}'`;

function embed(files) {
  const dir = mkdtempSync(join(tmpdir(), "embed-"));
  for (const [name, body] of Object.entries(files)) {
    mkdirSync(join(dir, "dist", name, ".."), { recursive: true });
    writeFileSync(join(dir, "dist", name), body);
  }
  const out = join(dir, "table.cpp");
  execFileSync("node", [script, join(dir, "dist"), out]);
  return { dir, out, cpp: readFileSync(out, "utf8") };
}

// Reads the bytes of one generated "\x.." literal back.
function entryBytes(cpp, key) {
  const m = cpp.match(new RegExp(`\\{"${key.replace(/[.*/]/g, "\\$&")}"sv, \\{kFile(\\d+), (\\d+)\\}\\}`));
  assert.ok(m, `entry for ${key}`);
  const body = cpp.split(`constexpr char kFile${m[1]}[] =\n`)[1].split(";\n")[0];
  const hex = [...body.matchAll(/\\x([0-9a-f]{2})/g)].map((x) => parseInt(x[1], 16));
  assert.equal(hex.length, Number(m[2]));
  return brotliDecompressSync(Buffer.from(hex)).toString();
}

test("scripts, pages and plain files", () => {
  const page = '<html><script>a()</script><script src="x.js"></script><style>b{}</style></html>';
  const { dir, cpp } = embed({
    "index.html": page,
    "assets/app-12345678.js": "console.log(1)",
    "assets/lib-87654321.mjs": "export {}",
    "manifest.json": "{}",
  });
  try {
    assert.equal(entryBytes(cpp, "/index.html"), page);
    assert.equal(entryBytes(cpp, "/manifest.json"), "{}");
    const list = cpp.split("kScriptHashes[] = {")[1].split("};")[0];
    assert.deepEqual([...list.matchAll(/"('sha256-[^']+')"sv/g)].map((m) => m[1]).sort(),
      [digest("console.log(1)"), digest("export {}")].sort());
    const inline = cpp.split("kPage0[] = {")[1].split("};")[0];
    assert.ok(inline.includes(digest("a()")) && inline.includes(digest("b{}")), inline);
    assert.ok(!inline.includes(digest("")), "a script with src has no inline hash");
  } finally {
    rmSync(dir, { recursive: true });
  }
});

test("an unchanged build leaves the output untouched", async () => {
  const { dir, out } = embed({ "index.html": "<p>x</p>" });
  try {
    const before = statSync(out).mtimeMs;
    await new Promise((r) => setTimeout(r, 20));
    execFileSync("node", [script, join(dir, "dist"), out]);
    assert.equal(statSync(out).mtimeMs, before);
  } finally {
    rmSync(dir, { recursive: true });
  }
});
