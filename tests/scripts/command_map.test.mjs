// The page calls only commands the program has: the names of the front end's command map,
// and every name a source file calls, against the back end's command table, the desktop
// shell's granted services and the few calls the browser-mode server answers itself.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";

const repo = resolve(import.meta.dirname, "../..");
const ui = join(repo, "ui", "src");
const read = (path) => readFileSync(join(repo, path), "utf8");
const names = (text, pattern) => [...text.matchAll(pattern)].map((m) => m[1]);

function backEndNames() {
  const table = names(read("src/lib.cpp"), /\{"([a-z0-9_]+)",\s*M::/g);
  const granted = names(read("src/config/permissions.cpp"), /"(plugin:[a-z_]+\|[a-z_]+)"/g);
  const server = names(read("src/web/server.cpp"), /name == "([a-z0-9_]+)"/g);
  return new Set([...table, ...granted, ...server]);
}

/** The keys of `COMMANDS` in ui/src/api/commands.ts: `name: command<` or `"plugin:x|y": command<`. */
function mapNames() {
  const text = read("ui/src/api/commands.ts");
  const body = text.slice(text.indexOf("export const COMMANDS = {"));
  return names(body.slice(0, body.indexOf("\n};")), /^\s*"?([a-z0-9_:|]+)"?:\s*command</gm);
}

function* sourceFiles(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== "test") yield* sourceFiles(path);
    } else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name)) yield path;
  }
}

const known = backEndNames();
const map = mapNames();

test("the back end's tables and the command map are read", () => {
  // A table or a map that changed its form would make every name look missing, or none.
  for (const name of ["scan_all_projects", "load_provider_messages_paginated", "plugin:store|load", "get_server_config"]) {
    assert.ok(known.has(name), `${name} is read from the back end`);
    assert.ok(map.includes(name), `${name} is read from the map`);
  }
});

test("the command map names only commands the program has", () => {
  assert.deepEqual(map.filter((name) => !known.has(name)), []);
});

test("every call of the page goes through the map", () => {
  const outside = [];
  const bypass = [];
  for (const file of sourceFiles(ui)) {
    const text = readFileSync(file, "utf8");
    const where = relative(ui, file);
    for (const name of names(text, /(?:\binvoke|\.api)\(\s*"([^"]+)"/g)) if (!map.includes(name)) outside.push(`${where}: ${name}`);
    // The transport itself takes any name; only the map may hand it one.
    if (where !== join("app", "api.ts") && /(?<![.\w])api(?:<[^>]*>)?\(\s*["']/.test(text)) bypass.push(where);
  }
  assert.deepEqual(outside, []);
  assert.deepEqual(bypass, []);
});
