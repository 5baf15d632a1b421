// Project grouping for the explorer: by git worktree, or by parent folder.
import type { QuorelProject } from "../api/types";

export interface WorktreeGroup {
  parent: QuorelProject;
  children: QuorelProject[];
}

export interface GroupedProjects {
  groups: WorktreeGroup[];
  ungrouped: QuorelProject[];
}

export function groupByWorktree(projects: readonly QuorelProject[]): GroupedProjects {
  const isGit = (p: QuorelProject) => !!p.git_info?.worktree_type && p.git_info.worktree_type !== "not_git";
  const mains = new Map<string, QuorelProject>();
  for (const p of projects) if (isGit(p) && p.git_info?.worktree_type === "main") mains.set(p.actual_path, p);
  const groups = new Map<string, WorktreeGroup>();
  const grouped = new Set<QuorelProject>();
  for (const p of projects) {
    if (!isGit(p) || p.git_info?.worktree_type !== "linked") continue;
    const mainPath = p.git_info.main_project_path;
    const main = mainPath == null ? undefined : mains.get(mainPath);
    if (!main) continue;
    let g = groups.get(main.actual_path);
    if (!g) {
      g = { parent: main, children: [] };
      groups.set(main.actual_path, g);
    }
    g.children.push(p);
    grouped.add(p);
  }
  for (const g of groups.values()) grouped.add(g.parent);
  const ungrouped = [
    ...projects.filter((p) => isGit(p) && !grouped.has(p)),
    ...projects.filter((p) => !isGit(p)),
  ];
  return { groups: [...groups.values()], ungrouped };
}

export interface DirectoryGroup {
  name: string;
  path: string;
  displayPath: string;
  projects: QuorelProject[];
}

export function groupByDirectory(projects: readonly QuorelProject[]): DirectoryGroup[] {
  const byKey = new Map<string, QuorelProject[]>();
  for (const p of projects) {
    const segs = p.actual_path.split("/").filter((s) => s !== "");
    const key = segs.length <= 1 ? "/" : "/" + segs.slice(0, -1).join("/");
    const list = byKey.get(key) ?? [];
    list.push(p);
    byKey.set(key, list);
  }
  return [...byKey.entries()]
    .map(([key, list]) => {
      const segs = key.split("/").filter((s) => s !== "");
      return {
        name: segs[segs.length - 1] ?? "/",
        path: key,
        displayPath: key.replace(/^\/(Users|home)\/[^/]+/, "~"),
        projects: [...list].sort((a, b) => a.name.localeCompare(b.name)),
      };
    })
    .sort((a, b) => a.path.localeCompare(b.path));
}

const MAX_PATTERN = 256;
const MAX_WILDCARDS = 10;

/** Whole-path glob match: `*` any run (separators too), `?` one character, case-sensitive. */
export function globMatches(pattern: string, path: string): boolean {
  if (pattern.length > MAX_PATTERN) {
    console.warn(`Glob pattern exceeds maximum length (${MAX_PATTERN}), skipping`);
    return false;
  }
  const wildcards = [...pattern].filter((c) => c === "*" || c === "?").length;
  if (wildcards > MAX_WILDCARDS) {
    console.warn(`Glob pattern has too many wildcards (${wildcards} > ${MAX_WILDCARDS}), skipping`);
    return false;
  }
  // Iterative matcher with one backtrack point: linear in practice, no regex built from input.
  let p = 0;
  let s = 0;
  let star = -1;
  let mark = 0;
  while (s < path.length) {
    if (p < pattern.length && (pattern[p] === "?" || pattern[p] === path[s])) {
      p++;
      s++;
    } else if (p < pattern.length && pattern[p] === "*") {
      star = p++;
      mark = s;
    } else if (star >= 0) {
      p = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.length && pattern[p] === "*") p++;
  return p === pattern.length;
}

/** Rows with a parsable date first, newest first; the rest by their text, descending. */
export function sortProjects(projects: readonly QuorelProject[]): QuorelProject[] {
  const time = (p: QuorelProject) => {
    const t = Date.parse(p.last_modified);
    return Number.isNaN(t) ? null : t;
  };
  return [...projects].sort((a, b) => {
    const ta = time(a);
    const tb = time(b);
    if (ta !== null && tb !== null) return tb - ta;
    if (ta !== null) return -1;
    if (tb !== null) return 1;
    return a.last_modified < b.last_modified ? 1 : a.last_modified > b.last_modified ? -1 : 0;
  });
}

export const trimSlashes = (p: string) => p.replace(/[\\/]+$/, "");
