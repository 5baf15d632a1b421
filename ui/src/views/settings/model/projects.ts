// The project chooser of the settings manager: recent projects and parent-folder groups.
import { homePrefix, pathSegments, tildePath } from "../../../lib/paths";

export interface ProjectChoice {
  name: string;
  actual_path: string;
}

export interface RecentProject {
  path: string;
  name: string;
  lastUsed: number;
}

export const RECENT_KEY = "settings-manager-recent-projects";
export const RECENT_LIMIT = 5;

export function readRecent(raw: string | null): RecentProject[] {
  if (raw === null) return [];
  try {
    const v: unknown = JSON.parse(raw);
    if (!Array.isArray(v)) return [];
    return v.filter((e): e is RecentProject => typeof e === "object" && e !== null && typeof e.path === "string" && typeof e.name === "string" && typeof e.lastUsed === "number");
  } catch {
    return [];
  }
}

export function pushRecent(list: readonly RecentProject[], project: ProjectChoice, now: number): RecentProject[] {
  return [{ path: project.actual_path, name: project.name, lastUsed: now }, ...list.filter((r) => r.path !== project.actual_path)].slice(0, RECENT_LIMIT);
}

/** The folder holding a path, its components joined with "/"; "/" when nothing is left. */
export function parentFolder(path: string): string {
  const p = pathSegments(path).slice(0, -1);
  if (p.length === 0) return "/";
  return /^[A-Za-z]:$/.test(p[0]!) ? p.join("/") : "/" + p.join("/");
}

/** A folder with the user's home shown as "~"; the home is given in either separator. */
export function folderLabel(folder: string, home: string | null): string {
  const h = home?.replace(/\\/g, "/") ?? null;
  if (h === null || (folder !== h && !folder.startsWith(h + "/"))) return folder;
  return tildePath(folder, h);
}

export interface ProjectGroup<P extends ProjectChoice> {
  folder: string;
  label: string;
  projects: P[];
}

export function projectGroups<P extends ProjectChoice>(projects: readonly P[]): ProjectGroup<P>[] {
  const home = homePrefix(projects.map((p) => p.actual_path));
  const groups = new Map<string, P[]>();
  for (const p of projects) {
    const folder = parentFolder(p.actual_path);
    groups.set(folder, [...(groups.get(folder) ?? []), p]);
  }
  return [...groups.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([folder, list]) => ({ folder, label: folderLabel(folder, home), projects: [...list].sort((a, b) => a.name.localeCompare(b.name)) }));
}

/** The recent entries that are still projects, in stored order. */
export function recentProjects<P extends ProjectChoice>(recent: readonly RecentProject[], projects: readonly P[]): P[] {
  return recent.flatMap((r) => {
    const p = projects.find((x) => x.actual_path === r.path);
    return p ? [p] : [];
  });
}

