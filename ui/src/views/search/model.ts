// What the search dialog does with the hits: groups by project, the session titles of those
// projects (a few projects at a time, cached for the page), and the session a hit lives in.
import { normalizeProviderId, type ProviderId } from "../../lib/providers";
import type { QuorelMessage, QuorelProject, QuorelSession } from "../../api/types";

export const UNKNOWN_PROJECT = "Unknown Project";
const TITLE_BATCH = 3;
const FIND_BATCH = 4;

export interface IndexedHit {
  hit: QuorelMessage;
  /** The hit's place in keyboard order. */
  index: number;
}

export interface HitGroup {
  key: string;
  provider: ProviderId;
  projectName: string;
  project: QuorelProject | null;
  hits: IndexedHit[];
}

const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
export const hitProvider = (hit: QuorelMessage): ProviderId => normalizeProviderId(text(hit.provider));
export const hitSessionId = (hit: QuorelMessage): string | undefined => text(hit.sessionId);
const hitProjectName = (hit: QuorelMessage): string => text(hit.projectName) || UNKNOWN_PROJECT;

export function lastPathComponent(path: string): string {
  const parts = path.split(/[/\\]/).filter((s) => s !== "");
  return parts[parts.length - 1] ?? "";
}

/** Groups by provider and project name in order of first appearance; keyboard order runs group by group. */
export function groupHits(hits: readonly QuorelMessage[], projects: readonly QuorelProject[]): HitGroup[] {
  const groups = new Map<string, HitGroup>();
  for (const hit of hits) {
    const provider = hitProvider(hit);
    const projectName = hitProjectName(hit);
    const key = `${provider}\u0000${projectName}`;
    let group = groups.get(key);
    if (!group) {
      const project =
        projects.find((p) => normalizeProviderId(p.provider) === provider && (p.name === projectName || lastPathComponent(p.path) === projectName)) ?? null;
      group = { key, provider, projectName, project, hits: [] };
      groups.set(key, group);
    }
    group.hits.push({ hit, index: -1 });
  }
  const out = [...groups.values()];
  let index = 0;
  for (const g of out) for (const h of g.hits) h.index = index++;
  return out;
}

export const titleCacheKey = (p: QuorelProject) => `${p.path}@${p.last_modified}`;

/** The trimmed summaries of a project's sessions, under both of each session's ids. */
export function sessionTitles(rows: readonly QuorelSession[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const r of rows) {
    const title = r.summary?.trim();
    if (!title) continue;
    out[r.session_id] = title;
    if (r.actual_session_id) out[r.actual_session_id] = title;
  }
  return out;
}

/**
 * Titles of the projects' sessions: cached ones at once, the rest three projects at a time,
 * each batch settling before the next starts. `publish` gets the titles known so far.
 */
export async function loadTitles(
  projects: readonly QuorelProject[],
  cache: Map<string, Record<string, string>>,
  load: (p: QuorelProject) => Promise<QuorelSession[]>,
  isCurrent: () => boolean,
  publish: (titles: Record<string, string>) => void,
): Promise<void> {
  let titles: Record<string, string> = {};
  const missing: QuorelProject[] = [];
  for (const p of projects) {
    const cached = cache.get(titleCacheKey(p));
    if (cached) titles = { ...titles, ...cached };
    else if (!missing.includes(p)) missing.push(p);
  }
  publish(titles);
  for (let i = 0; i < missing.length; i += TITLE_BATCH) {
    const batch = missing.slice(i, i + TITLE_BATCH);
    const settled = await Promise.allSettled(batch.map(load));
    if (!isCurrent()) return;
    settled.forEach((r, j) => {
      const p = batch[j]!;
      if (r.status === "rejected") {
        console.warn(`Failed to load session titles for ${p.name}:`, r.reason);
        return;
      }
      const own = sessionTitles(r.value);
      cache.set(titleCacheKey(p), own);
      titles = { ...titles, ...own };
    });
    publish(titles);
  }
}

/** The row of the session among loaded rows, by either of its ids. */
export const findSessionRow = (rows: readonly QuorelSession[], id: string | undefined): QuorelSession | undefined =>
  id ? rows.find((r) => r.session_id === id || r.actual_session_id === id) : undefined;

/** Projects most likely to hold the hit first: same name, then a name or folder like it, then the rest, other providers last. */
export function rankProjects(projects: readonly QuorelProject[], hit: QuorelMessage): QuorelProject[] {
  const provider = hitProvider(hit);
  const name = text(hit.projectName) ?? "";
  const rank = (p: QuorelProject) => {
    if (normalizeProviderId(p.provider) !== provider) return 3;
    if (name !== "" && p.name === name) return 0;
    if (name !== "" && (p.name.includes(name) || p.actual_path.endsWith(name))) return 1;
    return 2;
  };
  return projects
    .map((p, i) => ({ p, i, r: rank(p) }))
    .sort((a, b) => a.r - b.r || a.i - b.i)
    .map((e) => e.p);
}

export type FoundSession = { project: QuorelProject; session: QuorelSession };

/**
 * The project and row of the hit's session, looking four ranked projects at a time; null when
 * no project holds it, "stale" when a newer navigation took over meanwhile.
 */
export async function findHitSession(
  hit: QuorelMessage,
  projects: readonly QuorelProject[],
  load: (p: QuorelProject) => Promise<QuorelSession[]>,
  isCurrent: () => boolean,
): Promise<FoundSession | null | "stale"> {
  const id = hitSessionId(hit);
  if (!id) return null;
  const ranked = rankProjects(projects, hit);
  for (let i = 0; i < ranked.length; i += FIND_BATCH) {
    const batch = ranked.slice(i, i + FIND_BATCH);
    const settled = await Promise.allSettled(batch.map(load));
    if (!isCurrent()) return "stale";
    for (let j = 0; j < batch.length; j++) {
      const r = settled[j]!;
      if (r.status === "rejected") {
        console.warn(`Failed to load sessions of ${batch[j]!.name}:`, r.reason);
        continue;
      }
      const session = findSessionRow(r.value, id);
      if (session) return { project: batch[j]!, session };
    }
  }
  return null;
}
