import { describe, expect, it } from "vitest";
import { groupByDirectory, groupByWorktree } from "../../store/grouping";
import { projectRow as project } from "../../test/rows";
import {
  buildTree,
  chipClick,
  filterProjects,
  groupKeyOf,
  isTemporaryLocation,
  parentBreadcrumb,
  projectDisplayName,
  providerFilterState,
  selectionLabel,
  type TreeItem,
} from "./model";

describe("location classes", () => {
  it.each([
    ["/tmp", true],
    ["/tmp/x", true],
    ["/tmpfoo", false],
    ["/private/var/folders/ab/T/x", true],
    ["/var/tmp/build", true],
    ["/dev/shm/w", true],
    ["/Users/ann/Library/Caches/x", true],
    ["/home/ann/.cache/pip", true],
    ["/home/ann/.cachex", false],
    ["C:\\Users\\Ann\\AppData\\Local\\Temp\\proj", true],
    ["/c:/users/ann/appdata/local/temp", true],
    ["D:/Windows/Temp/x", true],
    ["C:\\Users\\Ann\\AppData\\Local\\Tempest", false],
    ["/home/ann/work", false],
  ])("%s temporary: %s", (path, temporary) => {
    expect(isTemporaryLocation(path)).toBe(temporary);
  });
});

describe("names and breadcrumbs", () => {
  it.each([
    ["primary provider: last segment of the location", project("-home-u-app", { actual_path: "/home/u/app" }), "app"],
    ["other provider with its own name", project("My App", { provider: "codex", actual_path: "/w/x", path: "codex://x" }), "My App"],
    ["other provider named by its path", project("/w/tool", { provider: "codex", actual_path: "/w/tool", path: "/w/tool" }), "tool"],
    ["Windows location", project("-c-w", { actual_path: "C:\\work\\proj" }), "proj"],
  ])("%s", (_, p, name) => {
    expect(projectDisplayName(p)).toBe(name);
  });

  it.each([
    ["/home/u/a/b/c/d/proj", "... / b / c / d"],
    ["/home/u/proj", "~"],
    ["/Users/u/Library/Mobile Documents/com~apple~CloudDocs/notes/proj", "iCloud Drive / notes"],
    ["C:\\Users\\u\\src\\proj", "~ / src"],
    ["D:\\work\\proj", "work"],
    ["/proj", null],
    ["relative/proj", null],
  ])("%s under %s", (location, crumb) => {
    expect(parentBreadcrumb(location)).toBe(crumb);
  });
});

describe("provider filter", () => {
  const projects = [project("a"), project("b", { provider: "codex" }), project("c", { provider: "gemini" })];
  const state = (active: string[]) => providerFilterState(projects, [{ id: "opencode", is_available: true }], active, false);

  it("offers providers with projects or detected, in catalogue order, and labels a partial selection", () => {
    const s = state(["gemini", "quorel", "codex"]);
    expect(s.selectable).toEqual(["quorel", "codex", "gemini", "opencode"]);
    expect(s.everything).toBe(false);
    expect(selectionLabel(s, (id) => id.toUpperCase(), "ALL")).toBe("QUOREL, CODEX +1");
    expect(selectionLabel(state(["quorel", "codex", "gemini", "opencode"]), String, "ALL")).toBe("ALL");
  });

  it.each<[string, string[], Parameters<typeof chipClick>[1], string[]]>([
    ["with everything selected a chip selects its provider alone", ["quorel", "codex", "gemini", "opencode"], "codex", ["codex"]],
    ["removing the last selected provider selects everything", ["codex"], "codex", ["quorel", "codex", "gemini", "opencode"]],
    ["an unselected chip is added in catalogue order", ["gemini"], "quorel", ["quorel", "gemini"]],
    ["ALL selects every selectable provider", ["gemini"], "ALL", ["quorel", "codex", "gemini", "opencode"]],
  ])("%s", (_, active, chip, next) => {
    expect(chipClick(state(active), chip)).toEqual(next);
  });
});

const labels = (items: TreeItem[]): unknown[] =>
  items.map((i) => (i.kind === "group" ? [i.key, i.children.map((c) => `${c.style}:${c.project.name}`)] : `${i.project.name}${i.siblings.map((s) => `+${s.provider ?? "quorel"}`).join("")}`));

describe("tree", () => {
  it("flat mode merges providers at one location and closes with temporary and unavailable groups", () => {
    const q = project("-w-app", { actual_path: "/w/app", last_modified: "x" });
    const cx = project("app", { provider: "codex", path: "codex:///w/app", actual_path: "/w/app" });
    const list = [q, cx, project("t", { actual_path: "/tmp/t" }), project("gone", { path_status: "unavailable" })];
    const all = providerFilterState(list, [], ["quorel", "codex"], false);
    const g = filterProjects(list, groupByWorktree(list), groupByDirectory(list), all, "");
    expect(labels(buildTree("none", g, null))).toEqual([
      "-w-app+codex",
      ["group:temporary-projects", ["default:t"]],
      ["group:unavailable-projects", ["default:gone"]],
    ]);
    // The selected sibling leads its row.
    expect(labels(buildTree("none", g, cx))[0]).toBe("app+quorel");
  });

  it("a worktree whose main project misses the text filter is listed among the ungrouped projects", () => {
    const main = project("repo", { actual_path: "/w/repo", git_info: { worktree_type: "main" } });
    const linked = project("repo-feature", { actual_path: "/w/repo-feature", git_info: { worktree_type: "linked", main_project_path: "/w/repo" } });
    const list = [main, linked, project("other")];
    const everything = providerFilterState(list, [], ["quorel"], false);
    const grouped = groupByWorktree(list);
    expect(labels(buildTree("worktree", filterProjects(list, grouped, [], everything, ""), null))).toEqual([
      ["group:/w/repo", ["main:repo", "worktree:repo-feature"]],
      "other",
    ]);
    expect(labels(buildTree("worktree", filterProjects(list, grouped, [], everything, "feature"), null))).toEqual(["repo-feature"]);
  });

  it("directory mode groups main projects by parent folder and finds the selected project's group", () => {
    const list = [project("a", { actual_path: "/home/u/src/a" }), project("b", { actual_path: "/home/u/src/b" }), project("t", { actual_path: "/tmp/t" })];
    const everything = providerFilterState(list, [], ["quorel"], false);
    const tree = buildTree("directory", filterProjects(list, groupByWorktree(list), groupByDirectory(list), everything, ""), null);
    expect(labels(tree)).toEqual([
      ["dir:/home/u/src", ["default:a", "default:b"]],
      ["group:temporary-projects", ["default:t"]],
    ]);
    expect(groupKeyOf(tree, list[2]!)).toBe("group:temporary-projects");
  });
});
