import { afterEach, describe, expect, it } from "vitest";
import { projectRow } from "../../test/rows";
import { scanProjectSettings } from "./DiagnosticsPanel";

const j = (v: unknown) => JSON.stringify(v);

// Each project's settings texts by working folder; a missing entry fails to read.
function installSettings(byPath: Record<string, { project: string | null; local: string | null }>, names: string[]) {
  const asked: string[] = [];
  window.__LOREVANE_BRIDGE__ = {
    invoke: async <T,>(cmd: string, args?: Record<string, unknown>) => {
      if (cmd === "scan_projects") return names.map((n) => projectRow(n)) as T;
      if (cmd !== "get_all_settings") throw new Error(`unexpected ${cmd}`);
      const path = String(args?.projectPath);
      asked.push(path);
      const texts = byPath[path];
      if (!texts) throw new Error("unreadable");
      return { user: "{}", managed: null, ...texts } as T;
    },
  };
  return asked;
}

afterEach(() => {
  delete window.__LOREVANE_BRIDGE__;
});

describe("project scan of the diagnostics", () => {
  it("keeps projects with files or issues, worst first, and skips unreadable ones", async () => {
    installSettings(
      {
        "/w/quiet": { project: null, local: null },
        "/w/info": { project: j({ env: { A: "1" } }), local: j({ env: { A: "2" } }) },
        "/w/broken": { project: j({ mcpServers: { s: {} } }), local: null },
        "/w/plain": { project: j({ model: "summit" }), local: null },
      },
      ["quiet", "info", "gone", "plain", "broken"],
    );
    const result = await scanProjectSettings("/h/.quorel", () => true);
    expect(result!.scanned).toBe(5);
    expect(result!.projects.map((p) => [p.projectName, p.worstSeverity])).toEqual([
      ["broken", "error"],
      ["info", "info"],
      ["plain", null],
    ]);
    const broken = result!.projects[0]!;
    expect(broken.issues.map((i) => i.affectedScopes)).toEqual([["project"]]);
    expect(broken.files.map((f) => [f.path, f.mcpCount])).toEqual([[".quorel/settings.json", 1]]);
  });

  it("stops reading projects once a newer scan takes over", async () => {
    const asked = installSettings({ "/w/a": { project: null, local: null }, "/w/b": { project: null, local: null } }, ["a", "b"]);
    let current = true;
    const scan = scanProjectSettings("/h/.quorel", () => current);
    // The first project is being read; the scan is overtaken before the second.
    await Promise.resolve();
    current = false;
    expect(await scan).toBeNull();
    expect(asked.length).toBeLessThan(2);
  });
});
