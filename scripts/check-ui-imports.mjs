#!/usr/bin/env node
// The front end's layers, checked on every test run: the wire records of api/ stand at the
// bottom and import nothing of ours, i18n/ holds only the tables, renderers are pure (props
// in, elements out), the store knows nothing of what draws it nor of the words it is drawn in
// (it hands views error kinds and translation keys), and the shared helpers of lib/ stand
// below everything but those two. No import cycles either: the layers form no loop through
// any import, and no module reaches itself through imports that run (type-only imports
// vanish from the build). Usage: check-ui-imports.mjs [SRC_DIR]; exits 1 and lists every
// import that points the wrong way and every cycle. Tests and test helpers may reach across
// layers to set things up.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";

/** For each layer (a folder under src/), the layers it must never import. */
export const FORBIDDEN = {
  api: ["app", "store", "views", "renderers", "lib", "i18n", "workers"],
  i18n: ["app", "store", "views", "renderers", "lib", "workers"],
  renderers: ["store", "app", "views"],
  store: ["app", "views", "renderers", "i18n"],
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
// `import type` and `export type` declarations: erased from the build.
const TYPE_ONLY = /\b(?:import|export)\s+type\s+(?:\{[^}]*\}|\*\s+as\s+\w+|\w+)\s*from\s*["']([^"']+)["']/g;

function* sourceFiles(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* sourceFiles(path);
    else if (SOURCE.test(entry.name) && !TEST.test(entry.name)) yield path;
  }
}

const layerOf = (src, path) => relative(src, path).split(sep)[0];
const stripComments = (text) => text.replace(/\/\*[\s\S]*?\*\/|\/\/.*$/gm, "");

/** The source file an import names: the path itself, with an extension, or a folder's index. */
function resolveModule(from, spec) {
  const base = resolve(dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}.mts`, join(base, "index.ts"), join(base, "index.tsx")])
    if (SOURCE.test(candidate) && existsSync(candidate)) return candidate;
  return null;
}

/** Every relative import of every source file, with whether it is erased from the build. */
function imports(src) {
  const found = [];
  for (const file of sourceFiles(src)) {
    const text = stripComments(readFileSync(file, "utf8"));
    const typeOnly = new Map();
    for (const m of text.matchAll(TYPE_ONLY)) typeOnly.set(m.index + m[0].length, true);
    for (const m of text.matchAll(SPECIFIER)) {
      const spec = m[1];
      found.push({ file, spec, typeOnly: typeOnly.has(m.index + m[0].length) });
    }
  }
  return found;
}

/** Every import of `src` that crosses a forbidden boundary, as "file: specifier (from → to)". */
export function violations(src) {
  const found = [];
  for (const { file, spec } of imports(src)) {
    const from = layerOf(src, file);
    const forbidden = FORBIDDEN[from];
    if (!forbidden) continue;
    const packages = FORBIDDEN_PACKAGES[from] ?? [];
    if (!spec.startsWith(".")) {
      const pkg = packages.find((name) => spec === name || spec.startsWith(`${name}/`));
      if (pkg) found.push(`${relative(src, file)}: "${spec}" (${from} → package ${pkg})`);
      continue;
    }
    const to = layerOf(src, resolve(dirname(file), spec));
    if (forbidden.includes(to)) found.push(`${relative(src, file)}: "${spec}" (${from} → ${to})`);
  }
  return found;
}

/** The strongly connected parts of a graph (Map node → Set of nodes) with more than one node or a loop. */
function loops(graph) {
  let next = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const parts = [];
  const visit = (v) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) !== index.get(v)) return;
    const part = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      part.push(w);
    } while (w !== v);
    if (part.length > 1 || graph.get(v)?.has(v)) parts.push(part);
  };
  for (const v of [...graph.keys()].sort()) if (!index.has(v)) visit(v);
  return parts;
}

/** One closed path through a strongly connected part, from its first node (in name order) back to it. */
function pathThrough(graph, part) {
  const members = new Set(part);
  const start = [...part].sort()[0];
  const previous = new Map([[start, null]]);
  const queue = [start];
  while (queue.length > 0) {
    const v = queue.shift();
    for (const w of [...(graph.get(v) ?? [])].sort()) {
      if (!members.has(w)) continue;
      if (w === start) {
        const path = [start];
        for (let u = v; u !== null && u !== start; u = previous.get(u)) path.splice(1, 0, u);
        return [...path, start];
      }
      if (!previous.has(w)) {
        previous.set(w, v);
        queue.push(w);
      }
    }
  }
  return [start, start];
}

const addEdge = (graph, a, b) => {
  if (!graph.has(a)) graph.set(a, new Set());
  graph.get(a).add(b);
};

/** Every import cycle of `src`: loops between layers through any import, loops between modules through imports that run. */
export function cycles(src) {
  const layers = new Map();
  const witness = new Map();
  const modules = new Map();
  for (const { file, spec, typeOnly } of imports(src)) {
    if (!spec.startsWith(".")) continue;
    const target = resolveModule(file, spec);
    if (target === null) continue;
    const from = layerOf(src, file);
    const to = layerOf(src, target);
    // The test helpers set up any layer; they stand outside the order.
    if (from !== to && from !== "test" && to !== "test") {
      addEdge(layers, from, to);
      if (!witness.has(`${from}>${to}`)) witness.set(`${from}>${to}`, `${relative(src, file)}: "${spec}"`);
    }
    if (!typeOnly) addEdge(modules, relative(src, file), relative(src, target));
  }
  const found = [];
  for (const part of loops(layers)) {
    const path = pathThrough(layers, part);
    const steps = path.slice(1).map((to, i) => `${path[i]} → ${to} (${witness.get(`${path[i]}>${to}`)})`);
    found.push(`layers ${[...part].sort().join(", ")} import each other, e.g. ${steps.join("; ")}`);
  }
  for (const part of loops(modules)) found.push(`modules ${pathThrough(modules, part).join(" → ")}`);
  return found;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const src = resolve(process.argv[2] ?? join(import.meta.dirname, "..", "ui", "src"));
  const found = violations(src);
  const loopsFound = cycles(src);
  if (found.length > 0) {
    console.error(`check-ui-imports: ${found.length} import(s) against the layer order:`);
    for (const line of found) console.error(`  ${line}`);
  }
  if (loopsFound.length > 0) {
    console.error(`check-ui-imports: ${loopsFound.length} import cycle(s):`);
    for (const line of loopsFound) console.error(`  ${line}`);
  }
  if (found.length > 0 || loopsFound.length > 0) process.exit(1);
}
