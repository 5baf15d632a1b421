// The layer check of the front end: which imports it refuses, and which it lets through.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { spawnSync } from "node:child_process";
import { test } from "node:test";
import assert from "node:assert/strict";
import { cycles, violations } from "../../scripts/check-ui-imports.mjs";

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
    "api/types.ts": 'import type { Language } from "../i18n";\n',
    "i18n/index.ts": 'import { client } from "../store/client";\n',
    "store/client.ts": 'import type { CommandName } from "../app/commands";\n',
    "views/Viewer.tsx": 'import { useAppStore } from "../store";\nimport { MarkdownBlock } from "../renderers/markdown/Block";\nimport { toast } from "sonner";\n',
    "renderers/tools/Card.test.tsx": 'import { useAppStore } from "../../store";\n',
  });
  try {
    assert.deepEqual(violations(src).sort(), [
      'api/types.ts: "../i18n" (api → i18n)',
      'i18n/index.ts: "../store/client" (i18n → store)',
      'lib/cn.ts: "../store/types" (lib → store)',
      'renderers/markdown/Block.tsx: "../../app/links" (renderers → app)',
      'renderers/tools/Card.tsx: "../../store" (renderers → store)',
      'store/client.ts: "../app/commands" (store → app)',
      'store/slices/notes.ts: "../../i18n" (store → i18n)',
      'store/slices/notes.ts: "i18next" (store → package i18next)',
      'store/slices/notes.ts: "sonner" (store → package sonner)',
      'store/slices/search.ts: "../../views/messages/MessageViewer" (store → views)',
    ]);
    const run = spawnSync("node", [script, src], { encoding: "utf8" });
    assert.equal(run.status, 1);
    assert.match(run.stderr, /10 import\(s\) against the layer order/);
  } finally {
    rmSync(src, { recursive: true, force: true });
  }
});

test("a loop between layers through any import, and between modules through imports that run, is a cycle", () => {
  const src = tree({
    // app and views through a type-only import: still a loop of the layers.
    "app/platform.tsx": 'import { useIsMobile } from "../views/hooks/useMediaQuery";\n',
    "views/hooks/useMediaQuery.ts": 'import type { Platform } from "../../app/platform";\n',
    // Three modules that run each other.
    "renderers/tools/registry.ts": 'import { agentResult } from "./agentViews";\n',
    "renderers/tools/agentViews.tsx": 'import { ToolResultList } from "./ToolUseResultDisplay";\n',
    "renderers/tools/ToolUseResultDisplay.tsx": 'export { toolRenderer } from "./registry";\n',
    // Slices that name each other's types only: erased, no cycle.
    "store/state.ts": 'import type { StatsSlice } from "./slices/stats";\n',
    "store/slices/stats.ts": 'import type { AppState } from "../state";\nimport { client } from "../client";\n',
    "store/client.ts": 'import type { AppState } from "./state";\n',
    // The test helpers reach anywhere without making a loop.
    "test/render.tsx": 'import { useAppStore } from "../store/state";\n',
    "store/index.ts": 'import { renderWithStore } from "../test/render";\n',
  });
  try {
    assert.deepEqual(cycles(src), [
      'layers app, views import each other, e.g. app → views (app/platform.tsx: "../views/hooks/useMediaQuery"); views → app (views/hooks/useMediaQuery.ts: "../../app/platform")',
      "modules renderers/tools/ToolUseResultDisplay.tsx → renderers/tools/registry.ts → renderers/tools/agentViews.tsx → renderers/tools/ToolUseResultDisplay.tsx",
    ]);
    const run = spawnSync("node", [script, src], { encoding: "utf8" });
    assert.equal(run.status, 1);
    assert.match(run.stderr, /2 import cycle\(s\)/);
  } finally {
    rmSync(src, { recursive: true, force: true });
  }
});

test("the front end itself passes", () => {
  const src = resolve(import.meta.dirname, "../../ui/src");
  assert.deepEqual(violations(src), []);
  assert.deepEqual(cycles(src), []);
});
