#!/usr/bin/env node
// The front end's layers, checked on every test run: renderers are pure (props in, elements
// out), the store knows nothing of what draws it nor of the words it is drawn in (it hands
// views error kinds and translation keys), and the shared helpers of lib/ stand below
// everything. Usage: check-ui-imports.mjs [SRC_DIR]; exits 1 and lists every import that
// points the wrong way. Tests and test helpers may reach across layers to set things up.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";

/** For each layer (a folder under src/), the layers it must never import. */
export const FORBIDDEN = {
  renderers: ["store", "app", "views"],
  store: ["views", "renderers", "i18n"],
  lib: ["store", "app", "views", "renderers"],
};

/** For each layer, the packages it must never import: translating and showing notices is the views' job. */
export const FORBIDDEN_PACKAGES = {
  store: ["i18next", "react-i18next", "sonner"],
};

const SOURCE = /\.(ts|tsx|mts)$/;
const TEST = /\.test\.(ts|tsx|mts)$/;
// Static imports and re-exports (`from "x"`), side-effect imports and dynamic `import("x")`.
const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(?\s*)["']([^"']+)["']/g;

function* sourceFiles(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* sourceFiles(path);
    else if (SOURCE.test(entry.name) && !TEST.test(entry.name)) yield path;
  }
}

const layerOf = (src, path) => relative(src, path).split(sep)[0];

/** Every import of `src` that crosses a forbidden boundary, as "file: specifier (from → to)". */
export function violations(src) {
  const found = [];
  for (const file of sourceFiles(src)) {
    const from = layerOf(src, file);
    const forbidden = FORBIDDEN[from];
    if (!forbidden) continue;
    const packages = FORBIDDEN_PACKAGES[from] ?? [];
    const text = readFileSync(file, "utf8").replace(/\/\*[\s\S]*?\*\/|\/\/.*$/gm, "");
    for (const [, spec] of text.matchAll(SPECIFIER)) {
      if (!spec.startsWith(".")) {
        const pkg = packages.find((name) => spec === name || spec.startsWith(`${name}/`));
        if (pkg) found.push(`${relative(src, file)}: "${spec}" (${from} → package ${pkg})`);
        continue;
      }
      const to = layerOf(src, resolve(dirname(file), spec));
      if (forbidden.includes(to)) found.push(`${relative(src, file)}: "${spec}" (${from} → ${to})`);
    }
  }
  return found;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const src = resolve(process.argv[2] ?? join(import.meta.dirname, "..", "ui", "src"));
  const found = violations(src);
  if (found.length > 0) {
    console.error(`check-ui-imports: ${found.length} import(s) against the layer order:`);
    for (const line of found) console.error(`  ${line}`);
    process.exit(1);
  }
}
