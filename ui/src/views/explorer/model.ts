// What the project explorer shows, as plain data: location classes, names, breadcrumbs,
// the provider filter and the tree for each grouping mode.
import type { DirectoryGroup, GroupedProjects, WorktreeGroup } from "../../store/grouping";
import type { QuorelProject } from "../../api/types";
import { isAbsolutePath, pathSegments } from "../../lib/paths";
import { inCatalogueOrder, normalizeProviderId, PRIMARY_PROVIDER, type ProviderId } from "../../lib/providers";

export type GroupingMode = "none" | "directory" | "worktree";
export type LocationClass = "main" | "temporary" | "unavailable";

export const TEMPORARY_GROUP_KEY = "group:temporary-projects";
export const UNAVAILABLE_GROUP_KEY = "group:unavailable-projects";

const TEMPORARY_LOCATIONS: RegExp[] = [
  /^\/(private\/)?tmp(\/|$)/,
  /^\/(private\/)?var\/(folders|tmp)(\/|$)/,
  /^\/dev\/shm(\/|$)/,
  /^\/Users\/[^/]+\/Library\/Caches(\/|$)/,
  /^\/home\/[^/]+\/\.cache(\/|$)/,
  /^[\\/]?[a-z]:[\\/]users[\\/][^\\/]+[\\/]appdata[\\/]local[\\/]temp([\\/]|$)/i,
  /^[\\/]?[a-z]:[\\/]windows[\\/]temp([\\/]|$)/i,
];

export function isTemporaryLocation(path: string): boolean {
  return TEMPORARY_LOCATIONS.some((re) => re.test(path));
}

export function locationClass(p: QuorelProject): LocationClass {
  if (p.path_status === "unavailable") return "unavailable";
  return isTemporaryLocation(p.actual_path ?? "") ? "temporary" : "main";
}

const locationOf = (p: QuorelProject) => p.actual_path || p.path || p.name;

export function projectDisplayName(p: QuorelProject): string {
  const location = locationOf(p);
  const provider = p.provider ? normalizeProviderId(p.provider) : PRIMARY_PROVIDER;
  const fromLocation =
    provider === PRIMARY_PROVIDER || p.name === p.path || p.name === location || isAbsolutePath(p.name) || p.name.startsWith("-");
  if (!fromLocation) return p.name;
  const segments = pathSegments(location);
  return segments[segments.length - 1] || p.name;
}

/** The parent folders shown under a project's name; null when there are none. */
export function parentBreadcrumb(location: string): string | null {
  if (!isAbsolutePath(location)) return null;
  const path = location.replace(/\\/g, "/");
  let segments: string[];
  const cloud = "/Library/Mobile Documents/com~apple~CloudDocs";
  const cloudAt = path.indexOf(cloud);
  const home = /^\/Users\/[^/]+/.exec(path) ?? /^\/home\/[^/]+/.exec(path) ?? /^[A-Za-z]:\/Users\/[^/]+/i.exec(path);
  if (cloudAt >= 0) segments = ["iCloud Drive", ...pathSegments(path.slice(cloudAt + cloud.length))];
  else if (home) segments = ["~", ...pathSegments(path.slice(home[0].length))];
  else segments = pathSegments(path.replace(/^[A-Za-z]:/, ""));
  if (segments.length <= 1) return null;
  const parents = segments.slice(0, -1);
  const shown = parents.slice(-3).join(" / ");
  return parents.length > 3 ? `... / ${shown}` : shown;
}

/** A linked worktree's label: its location without the temporary prefix. */
export const worktreeLabel = (p: QuorelProject) => p.actual_path.replace(/^\/(private\/)?tmp\//, "");

// ---- Provider filter ----

export interface ProviderFilterState {
  counts: Map<string, number>;
  selectable: ProviderId[];
  selection: ProviderId[];
  everything: boolean;
}

export function providerFilterState(
  projects: readonly QuorelProject[],
  detected: readonly { id: string; is_available: boolean }[],
  active: readonly string[],
  isDetecting: boolean,
): ProviderFilterState {
  const counts = new Map<string, number>();
  for (const p of projects) {
    const id = normalizeProviderId(p.provider);
    counts.set(id, (counts.get(id) ?? 0) + 1);
  }
  const available = new Set(detected.filter((d) => d.is_available).map((d) => d.id));
  let selectable = inCatalogueOrder([...available, ...counts.keys()]);
  if (selectable.length === 0) selectable = [PRIMARY_PROVIDER];
  const selection = inCatalogueOrder(active).filter((id) => selectable.includes(id));
  const everything = isDetecting || selectable.every((id) => selection.includes(id));
  return { counts, selectable, selection, everything };
}

export function selectionLabel(state: ProviderFilterState, name: (id: ProviderId) => string, all: string): string {
  if (state.everything) return all;
  const names = state.selection.map(name);
  const rest = names.length - 2;
  return names.slice(0, 2).join(", ") + (rest > 0 ? ` +${rest}` : "");
}

/** The selection after a chip click; "ALL" is the all-providers chip. */
export function chipClick(state: ProviderFilterState, chip: ProviderId | "ALL"): ProviderId[] {
  if (chip === "ALL") return state.selectable;
  if (state.everything) return [chip];
  if (state.selection.includes(chip)) {
    const next = state.selection.filter((id) => id !== chip);
    return next.length === 0 ? state.selectable : next;
  }
  return inCatalogueOrder([...state.selection, chip]);
}

// ---- Text filter ----

export function matchesQuery(p: QuorelProject, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === "") return true;
  return p.name.toLowerCase().includes(q) || (p.actual_path || p.path).toLowerCase().includes(q);
}

export interface FilteredGroups {
  shown: QuorelProject[];
  worktree: GroupedProjects;
  directory: DirectoryGroup[];
}

export function filterProjects(
  projects: readonly QuorelProject[],
  worktree: GroupedProjects,
  directory: readonly DirectoryGroup[],
  filter: ProviderFilterState,
  query: string,
): FilteredGroups {
  const isShown = (p: QuorelProject) =>
    (filter.everything || filter.selection.includes(normalizeProviderId(p.provider))) && matchesQuery(p, query);
  const shown = projects.filter(isShown);
  if (filter.everything && query.trim() === "") return { shown, worktree, directory: [...directory] };
  const groups: WorktreeGroup[] = [];
  const ungrouped = worktree.ungrouped.filter(isShown);
  const seen = new Set(ungrouped);
  for (const g of worktree.groups) {
    const children = g.children.filter(isShown);
    if (isShown(g.parent)) groups.push({ parent: g.parent, children });
    else
      for (const c of children)
        if (!seen.has(c)) {
          seen.add(c);
          ungrouped.push(c);
        }
  }
  const dirs = directory.map((d) => ({ ...d, projects: d.projects.filter(isShown) })).filter((d) => d.projects.length > 0);
  return { shown, worktree: { groups, ungrouped }, directory: dirs };
}

// ---- Tree ----

export type RowStyle = "default" | "main" | "worktree";
export type GroupStyle = "directory" | "worktree" | "unavailable" | "temporary";

export interface ProjectItem {
  kind: "project";
  key: string;
  project: QuorelProject;
  /** Other providers' projects at the same location, shown as extra badges. */
  siblings: QuorelProject[];
  level: number;
  style: RowStyle;
}

export interface GroupItem {
  kind: "group";
  key: string;
  /** A text to show as it is, or a translation key when `labelKey` is set. */
  label: string;
  labelKey?: boolean;
  style: GroupStyle;
  count: number;
  children: ProjectItem[];
}

export type TreeItem = ProjectItem | GroupItem;

const projectItem = (project: QuorelProject, level: number, style: RowStyle = "default", siblings: QuorelProject[] = []): ProjectItem => ({
  kind: "project",
  key: project.path,
  project,
  siblings,
  level,
  style,
});

function closingGroups(projects: readonly QuorelProject[]): GroupItem[] {
  const out: GroupItem[] = [];
  const temporary = projects.filter((p) => locationClass(p) === "temporary");
  const unavailable = projects.filter((p) => locationClass(p) === "unavailable");
  const group = (key: string, label: string, style: GroupStyle, rows: QuorelProject[]): GroupItem => ({
    kind: "group",
    key,
    label,
    labelKey: true,
    style,
    count: rows.length,
    children: rows.map((p) => projectItem(p, 2)),
  });
  if (temporary.length > 0) out.push(group(TEMPORARY_GROUP_KEY, "project.temporaryGroup", "temporary", temporary));
  if (unavailable.length > 0) out.push(group(UNAVAILABLE_GROUP_KEY, "project.pathUnavailableGroup", "unavailable", unavailable));
  return out;
}

const isMain = (p: QuorelProject) => locationClass(p) === "main";
const sameProject = (a: QuorelProject | null, b: QuorelProject) => !!a && a.path === b.path && normalizeProviderId(a.provider) === normalizeProviderId(b.provider);

/** Projects of several providers at one location become one row, led by the selected one. */
export function mergeByLocation(projects: readonly QuorelProject[], selected: QuorelProject | null): ProjectItem[] {
  const byLocation = new Map<string, QuorelProject[]>();
  for (const p of projects) {
    const loc = p.actual_path || p.path;
    const list = byLocation.get(loc);
    if (list) list.push(p);
    else byLocation.set(loc, [p]);
  }
  return [...byLocation.values()].map((members) => {
    const lead = members.find((m) => sameProject(selected, m)) ?? members[0]!;
    return projectItem(lead, 1, "default", members.filter((m) => m !== lead));
  });
}

export function buildTree(mode: GroupingMode, groups: FilteredGroups, selected: QuorelProject | null): TreeItem[] {
  if (mode === "directory") {
    const items: TreeItem[] = [];
    for (const d of groups.directory) {
      const main = d.projects.filter(isMain);
      if (main.length === 0) continue;
      items.push({ kind: "group", key: `dir:${d.path}`, label: d.displayPath, style: "directory", count: main.length, children: main.map((p) => projectItem(p, 2)) });
    }
    return [...items, ...closingGroups(groups.directory.flatMap((d) => d.projects))];
  }
  if (mode === "worktree") {
    const items: TreeItem[] = groups.worktree.groups.map((g) => ({
      kind: "group",
      key: `group:${g.parent.actual_path}`,
      label: g.parent.name,
      style: "worktree",
      count: 1 + g.children.length,
      children: [projectItem(g.parent, 2, "main"), ...g.children.map((c) => projectItem(c, 2, "worktree"))],
    }));
    const ungrouped = groups.worktree.ungrouped;
    return [...items, ...ungrouped.filter(isMain).map((p) => projectItem(p, 1)), ...closingGroups(ungrouped)];
  }
  return [...mergeByLocation(groups.shown.filter(isMain), selected), ...closingGroups(groups.shown)];
}

/** The key of the group that holds the selected project's row, if any. */
export function groupKeyOf(tree: readonly TreeItem[], project: QuorelProject): string | null {
  for (const item of tree) if (item.kind === "group" && item.children.some((c) => sameProject(project, c.project))) return item.key;
  return null;
}

export { sameProject };

/** One piece of a live-region announcement: a text as it stands, or a translation key. */
export type AnnouncementPart = string | { key: string; options?: Record<string, unknown> };

/** Kept as keys so that a language switch re-words what the live region holds. */
export interface Announcement {
  parts: AnnouncementPart[];
  /** Set on every other repeat of the same parts, so the region's text changes and is read again. */
  repeat: boolean;
}

const partKey = (p: AnnouncementPart) => (typeof p === "string" ? p : JSON.stringify([p.key, p.options ?? null]));

export function samePartsAs(a: readonly AnnouncementPart[], b: readonly AnnouncementPart[]): boolean {
  return a.length === b.length && a.every((p, i) => partKey(p) === partKey(b[i]!));
}

export function announcementText(a: Announcement, t: (key: string, options?: Record<string, unknown>) => string): string {
  const text = a.parts.map((p) => (typeof p === "string" ? p : t(p.key, p.options))).join(", ");
  return a.repeat ? `${text} ` : text;
}
