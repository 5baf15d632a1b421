import { describe, expect, it } from "vitest";
import { analyzeFile, analyzeSettings } from "./analyzer";
import { addEntry, argsFromFields, attributionChange, envChange, permissionsChange, removeHookCommand, retentionDays } from "./editing";
import { applyPlan, backupServers, isDuplicateName, serverRows, type UnifiedPreset } from "./mcp";
import { applyChange, mergeSettings } from "./merged";
import { folderLabel, parentFolder, projectGroups, pushRecent, readRecent } from "./projects";
import { isSensitiveName, maskServers, maskValue, withoutSecrets } from "./sensitive";

const j = (v: unknown) => JSON.stringify(v);

describe("merged view", () => {
  it("lets the higher scope win and lists the scopes it overrides", () => {
    const m = mergeSettings({ user: j({ model: "summit", language: "english" }), local: j({ model: "meridian" }), project: j({ model: "breeze" }), managed: null });
    expect(m.model).toEqual({ value: "meridian", source: "local", overriddenBy: ["project", "user"] });
    expect(m.language).toEqual({ value: "english", source: "user" });
    expect(m.outputStyle).toEqual({ source: "user" });
    expect(m.effective).toEqual({ model: "meridian", language: "english" });
  });

  it("takes the summit and meridian case from the two files", () => {
    const m = mergeSettings({ user: j({ model: "summit" }), project: null, local: j({ model: "meridian" }), managed: null });
    expect(m.model).toEqual({ value: "meridian", source: "local", overriddenBy: ["user"] });
  });

  it.each([["not json {"], ["[1,2]"], ['"text"']])("counts the project text %s as absent", (text) => {
    const m = mergeSettings({ user: j({ cleanupPeriodDays: 9 }), project: text, local: null, managed: null });
    expect(m.cleanupPeriodDays).toEqual({ value: 9, source: "user" });
    expect(m.effective).toEqual({ cleanupPeriodDays: 9 });
  });

  it("concatenates pattern lists in scope order and merges servers and variables by priority", () => {
    const m = mergeSettings({
      user: j({ permissions: { allow: ["Read(**)"], defaultMode: "viewOnly" }, mcpServers: { fs: { command: "a" } }, env: { A: "1" }, hooks: { Stop: [] } }),
      project: j({ permissions: { allow: ["Bash(rg:*)"], disableBypassPermissionsMode: "disable" } }),
      local: j({ mcpServers: { fs: { command: "b" }, git: { command: "g" } }, env: { A: "2" } }),
      managed: null,
    });
    expect(m.permissions.allow).toEqual([
      { pattern: "Read(**)", source: "user" },
      { pattern: "Bash(rg:*)", source: "project" },
    ]);
    expect(m.mcpServers.fs).toEqual({ config: { command: "b" }, source: "local", isOverridden: true, alternatives: [{ source: "user", config: { command: "a" } }] });
    expect(m.mcpServers.git!.isOverridden).toBe(false);
    expect(m.env.A).toEqual({ value: "2", source: "local", overriddenScopes: ["user"] });
    expect(m.effective).toEqual({
      permissions: { allow: ["Read(**)", "Bash(rg:*)"], defaultMode: "viewOnly", disableBypassPermissionsMode: "disable" },
      mcpServers: { fs: { command: "b" }, git: { command: "g" } },
      env: { A: "2" },
    });
  });

  it("removes keys a change sets to undefined instead of writing null", () => {
    const out = applyChange({ language: "korean", model: "summit" }, { language: undefined, model: "breeze" });
    expect(JSON.stringify(out)).toBe(j({ model: "breeze" }));
  });
});

describe("analyzer", () => {
  it("reports two servers in the user file as one error with count 2", () => {
    const issues = analyzeSettings({ user: j({ mcpServers: { a: { command: "x" }, b: { command: "y" } } }), managed: null });
    expect(issues).toHaveLength(1);
    expect(issues[0]).toMatchObject({ id: "mcp_in_settings_user", severity: "error", descriptionParams: { scope: "user", count: 2 }, affectedScopes: ["user"], titleKey: "settingsManager.analyzer.issues.mcpInSettings.title" });
  });

  it("reports a pattern allowed in project and denied in local once, affecting both", () => {
    const issues = analyzeSettings({ project: j({ permissions: { allow: ["Bash(rm:*)"] } }), local: j({ permissions: { deny: ["Bash(rm:*)"] } }) });
    expect(issues).toEqual([expect.objectContaining({ id: "permission_conflict_Bash(rm:*)", severity: "warning", affectedScopes: ["project", "local"] })]);
  });

  it("runs the rules in order and sorts stably by severity", () => {
    const issues = analyzeSettings({
      user: j({ model: "summit", env: { X: "1" }, mcpServers: { s: {} } }),
      project: j({ model: "breeze", env: { X: "2" } }),
      local: j({ mcpServers: { s: {} }, outputStyle: "x" }),
    });
    expect(issues.map((i) => i.id)).toEqual([
      "mcp_in_settings_user",
      "mcp_in_settings_local",
      "duplicate_key_model",
      "mcp_conflict_s",
      "overridden_model",
      "env_override_X",
    ]);
    expect(issues.find((i) => i.id === "duplicate_key_model")!.affectedScopes).toEqual(["user", "project"]);
    expect(issues.find((i) => i.id === "overridden_model")!.descriptionParams).toEqual({ key: "model", source: "project" });
  });

  it("skips texts that are empty objects or do not parse", () => {
    expect(analyzeSettings({ user: "{}", project: "{ broken", local: j({ model: "summit" }) })).toEqual([]);
  });

  it.each([
    [null, { exists: false, settingsCount: 0 }],
    ["{}", { exists: true, settingsCount: 0 }],
    ["oops", { exists: true, settingsCount: 0, mcpCount: 0 }],
    [j({ model: "summit", language: "english", mcpServers: { a: {} }, permissions: {}, hooks: {}, env: { A: "1" } }), { exists: true, settingsCount: 2, mcpCount: 1, hasPermissions: true, hasHooks: false, hasEnv: true, model: "summit" }],
  ])("summarises the file %s", (text, want) => {
    expect(analyzeFile(text, "~/.quorel/settings.json", "user")).toMatchObject(want);
  });
});

describe("sensitive values", () => {
  it.each([
    ["API_KEY", true],
    ["github_token", true],
    ["ClientSecret", true],
    ["DB_PASSWORD", true],
    ["AUTHORIZATION", true],
    ["gcp_credentials", true],
    ["PATH", false],
    ["DEBUG", false],
  ])("names %s sensitive: %s", (name, want) => expect(isSensitiveName(name)).toBe(want));

  it.each([
    ["abcdefghij", "abcd••••ghij"],
    ["12345678", "••••••••"],
    ["x", "••••••••"],
  ])("masks %s as %s", (value, want) => expect(maskValue(value)).toBe(want));

  it("replaces top-level, server env and header secrets in an export and leaves the rest", () => {
    const settings = {
      env: { API_KEY: "k1", PATH: "/bin" },
      mcpServers: { gh: { command: "npx", env: { API_TOKEN: "t", MODE: "x" }, headers: { Authorization: "Bearer z", Accept: "json" } }, plain: { command: "y" } },
      model: "summit",
    };
    expect(withoutSecrets(settings)).toEqual({
      env: { API_KEY: "YOUR_API_KEY_HERE", PATH: "/bin" },
      mcpServers: { gh: { command: "npx", env: { API_TOKEN: "YOUR_API_TOKEN_HERE", MODE: "x" }, headers: { Authorization: "YOUR_AUTHORIZATION_HERE", Accept: "json" } }, plain: { command: "y" } },
      model: "summit",
    });
    expect(settings.env.API_KEY).toBe("k1");
    expect(maskServers({ gh: { env: { API_TOKEN: "abcdefghij" } } })).toEqual({ gh: { env: { API_TOKEN: "abcd••••ghij" } } });
  });
});

describe("visual edits", () => {
  it("writes the whole permissions object for a first allow rule", () => {
    const out = permissionsChange({ model: "summit" }, "allow", addEntry([], "Bash(rg:*)"));
    expect(JSON.stringify(out.permissions)).toBe(j({ allow: ["Bash(rg:*)"], deny: [], ask: [], additionalDirectories: [], defaultMode: "askPermissions" }));
  });

  it("keeps other members and the bypass switch, and removes a member set to undefined", () => {
    const settings = { permissions: { extra: 1, defaultMode: "viewOnly", disableBypassPermissionsMode: "disable", allow: ["a"] } };
    expect(permissionsChange(settings, "deny", ["b"]).permissions).toEqual({ extra: 1, allow: ["a"], deny: ["b"], ask: [], additionalDirectories: [], defaultMode: "viewOnly", disableBypassPermissionsMode: "disable" });
    expect(permissionsChange(settings, "disableBypassPermissionsMode", undefined).permissions).not.toHaveProperty("disableBypassPermissionsMode");
  });

  it.each([
    ["Bash(rg:*)", ["Bash(rg:*)"], null],
    ["  ", [], null],
    [" Read(**) ", [], ["Read(**)"]],
  ])("adds %j to %j giving %j", (text, list, want) => expect(addEntry(list, text)).toEqual(want));

  it.each([
    ["30", 30],
    ["1", 1],
    ["0", null],
    ["1.5", null],
    ["-3", null],
    ["", null],
    ["1e3", null],
  ])("reads the retention text %j as %j", (text, want) => expect(retentionDays(text)).toBe(want));

  it("keeps an untouched argument list exactly and drops blank fields of an edited one", () => {
    expect(argsFromFields(["a b"], ["a b"], false)).toEqual(["a b"]);
    expect(argsFromFields(["-y", "my server", " "], ["-y"], true)).toEqual(["-y", "my server"]);
    expect(argsFromFields([""], ["-y"], true)).toBeUndefined();
  });

  it("removes emptied members: attribution, the last hook command, the last variable", () => {
    expect(attributionChange({ attribution: { commit: "c", pr: "p" } }, "pr", "")).toEqual({ attribution: { commit: "c" } });
    expect(attributionChange({ attribution: { pr: "p" } }, "pr", "")).toEqual({ attribution: undefined });
    expect(removeHookCommand({ hooks: { Stop: [{ command: "x" }], SessionEnd: [{ command: "y" }] } }, "Stop", 0)).toEqual({ hooks: { SessionEnd: [{ command: "y" }] } });
    expect(removeHookCommand({ hooks: { Stop: [{ command: "x" }] } }, "Stop", 0)).toEqual({ hooks: undefined });
    expect(envChange({ env: { A: "1" } }, "A", undefined)).toEqual({ env: undefined });
  });
});

describe("MCP servers and presets", () => {
  it("lists a server of two sources twice, by name", () => {
    const rows = serverRows({ userQuorelJson: { fs: { command: "a" }, zed: { command: "z" } }, projectMcpFile: { fs: { command: "b" } }, userSettings: null });
    expect(rows.map((r) => [r.name, r.scope])).toEqual([
      ["fs", "user"],
      ["fs", "project"],
      ["zed", "user"],
    ]);
  });

  it("refuses a duplicate name ignoring case, except the preset being edited", () => {
    const presets = [{ id: "1", name: "My Settings" }] as UnifiedPreset[];
    expect(isDuplicateName("my settings", presets)).toBe(true);
    expect(isDuplicateName(" MY SETTINGS ", presets, "1")).toBe(false);
    expect(isDuplicateName("other", presets)).toBe(false);
  });

  it.each([
    [{ settings: "{}", mcpServers: j({ a: { command: "x" } }) }, { ok: true, settings: null, servers: { a: { command: "x" } } }],
    [{ settings: j({ model: "summit" }), mcpServers: "{}" }, { ok: true, settings: { model: "summit" }, servers: null }],
    [{ settings: "{bad", mcpServers: "{}" }, { ok: false, part: "settings" }],
  ])("plans applying %j", (preset, want) => expect(applyPlan(preset)).toMatchObject(want));

  it("merges the backup's servers with later sources replacing names", () => {
    expect(backupServers({ userQuorelJson: { a: { command: "1" }, b: { command: "1" } }, projectMcpFile: { a: { command: "2" } }, localQuorelJson: { b: { command: "3" } } })).toEqual({
      a: { command: "2" },
      b: { command: "3" },
    });
  });
});

describe("project chooser", () => {
  it("groups by parent folder with the home shown as ~", () => {
    const groups = projectGroups([
      { name: "zeta", actual_path: "/home/ada/src/zeta" },
      { name: "alpha", actual_path: "/home/ada/src/alpha" },
      { name: "tmp", actual_path: "/opt/tmp" },
      { name: "root", actual_path: "/r" },
    ]);
    expect(groups.map((g) => [g.label, g.projects.map((p) => p.name)])).toEqual([
      ["/", ["root"]],
      ["~/src", ["alpha", "zeta"]],
      ["/opt", ["tmp"]],
    ]);
  });

  it.each([
    ["/a/b/c", "/a/b"],
    ["/c", "/"],
    ["C:\\Users\\ada\\p", "C:/Users/ada"],
  ])("takes the parent folder of %s as %s", (path, want) => expect(parentFolder(path)).toBe(want));

  it("labels a Windows home folder as ~", () => expect(folderLabel("C:/Users/ada/src", "C:\\Users\\ada")).toBe("~/src"));

  it("keeps five recent projects, newest first, one per path; bad storage reads as none", () => {
    let list = readRecent("not json");
    expect(list).toEqual([]);
    for (let i = 0; i < 7; i++) list = pushRecent(list, { name: `p${i}`, actual_path: `/w/p${i}` }, i);
    list = pushRecent(list, { name: "p3", actual_path: "/w/p3" }, 9);
    expect(list.map((r) => r.name)).toEqual(["p3", "p6", "p5", "p4", "p2"]);
    expect(readRecent(JSON.stringify(list))).toEqual(list);
  });
});
