// The layer check of the front end: which imports it refuses, and which it lets through.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { spawnSync } from "node:child_process";
import { test } from "node:test";
import assert from "node:assert/strict";
import { violations } from "../../scripts/check-ui-imports.mjs";

const script = resolve(import.meta.dirname, "../../scripts/check-ui-imports.mjs");

function tree(files) {
  const src = mkdtempSync(join(tmpdir(), "ui-layers-"));
  for (const [name, body] of Object.entries(files)) {
    mkdirSync(dirname(join(src, name)), { recursive: true });
    writeFileSync(join(src, name), body);
  }
  return src;
}

test("imports against the layer order are listed, the rest pass", () => {
  const src = tree({
    "renderers/tools/Card.tsx": 'import { useAppStore } from "../../store";\nimport { cn } from "../../lib/cn";\n',
    "renderers/markdown/Block.tsx": 'export { openExternalUrl } from "../../app/links";\n',
    "store/slices/search.ts": 'const view = () => import("../../views/messages/MessageViewer");\nimport type { Row } from "../types";\n',
    "store/index.ts": '// not "../renderers/x" in a comment\nimport "./slices/search";\nimport { create } from "zustand";\n',
    "store/slices/notes.ts": 'import i18n from "i18next";\nimport { toast } from "sonner";\nimport { initI18n } from "../../i18n";\n',
    "lib/format.ts": 'import { dateLocale } from "../i18n";\n',
    "lib/cn.ts": 'import type { QuorelProject } from "../store/types";\n',
    "views/Viewer.tsx": 'import { useAppStore } from "../store";\nimport { MarkdownBlock } from "../renderers/markdown/Block";\nimport { toast } from "sonner";\n',
    "renderers/tools/Card.test.tsx": 'import { useAppStore } from "../../store";\n',
  });
  try {
    assert.deepEqual(violations(src).sort(), [
      'lib/cn.ts: "../store/types" (lib → store)',
      'renderers/markdown/Block.tsx: "../../app/links" (renderers → app)',
      'renderers/tools/Card.tsx: "../../store" (renderers → store)',
      'store/slices/notes.ts: "../../i18n" (store → i18n)',
      'store/slices/notes.ts: "i18next" (store → package i18next)',
      'store/slices/notes.ts: "sonner" (store → package sonner)',
      'store/slices/search.ts: "../../views/messages/MessageViewer" (store → views)',
    ]);
    const run = spawnSync("node", [script, src], { encoding: "utf8" });
    assert.equal(run.status, 1);
    assert.match(run.stderr, /7 import\(s\) against the layer order/);
  } finally {
    rmSync(src, { recursive: true, force: true });
  }
});
