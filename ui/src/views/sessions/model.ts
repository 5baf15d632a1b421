// The session list as plain data: which rows show, in what order, under which name, and
// what each row offers.
import type { SessionSortOrder } from "../../store/slices/preferences";
import type { QuorelProject, QuorelSession, UserMetadata } from "../../api/types";
import { isAbsolutePath } from "../../lib/paths";
import {
  buildResumeCommand,
  canResume,
  matchesSourceFilter,
  normalizeProviderId,
  parseResumeArgs,
  PRIMARY_PROVIDER,
  resumeArgsFor,
  type SourceFilter,
} from "../../lib/providers";

export const SESSION_ROW_HEIGHT = 88;
export const VIRTUALIZE_FROM = 20;
export const AUTO_LOAD_WITHIN = 8;

const time = (s: QuorelSession) => {
  const t = Date.parse(s.last_modified);
  return Number.isNaN(t) ? 0 : t;
};

export function displayName(row: QuorelSession, metadata: UserMetadata): string {
  const custom = metadata.sessions[row.session_id]?.customName;
  return custom ? custom : (row.summary ?? "");
}

export function visibleSessions(
  rows: readonly QuorelSession[],
  order: SessionSortOrder,
  source: SourceFilter,
  query: string,
  metadata: UserMetadata,
): QuorelSession[] {
  const sorted = [...rows].sort((a, b) => (order === "newest" ? time(b) - time(a) : time(a) - time(b)));
  const bySource = sorted.filter((s) => matchesSourceFilter(source, s.entrypoint));
  const q = query.trim().toLowerCase();
  if (q === "") return bySource;
  return bySource.filter((s) =>
    [displayName(s, metadata), s.summary ?? "", s.session_id].some((text) => text.toLowerCase().includes(q)),
  );
}

/** A bracketed title at the start of a summary is the name the CLI itself gave the session. */
const BRACKETED_TITLE = /^\[[^\]]+\]\s/;

export function isCliSynced(row: QuorelSession, metadata: UserMetadata): boolean {
  const provider = normalizeProviderId(row.provider);
  if (provider === PRIMARY_PROVIDER) return metadata.sessions[row.session_id]?.hasQuorelCodeName === true || BRACKETED_TITLE.test(row.summary ?? "");
  // Native rename arrives with session management; until then no other row is synced.
  return false;
}

export function isNamed(row: QuorelSession, metadata: UserMetadata): boolean {
  return !!metadata.sessions[row.session_id]?.customName || isCliSynced(row, metadata) || row.is_renamed === true;
}

/** The project a row belongs to, for its working folder and availability. */
export function rowProject(
  row: QuorelSession,
  selected: QuorelProject | null,
  loaded: readonly QuorelSession[],
  projects: readonly QuorelProject[],
): QuorelProject | null {
  if (selected && loaded.some((s) => s.session_id === row.session_id || s.file_path === row.file_path)) return selected;
  const provider = normalizeProviderId(row.provider);
  return (
    projects.find((p) => normalizeProviderId(p.provider) === provider && p.name === row.project_name) ??
    projects.find((p) => p.name === row.project_name) ??
    null
  );
}

export const workingFolder = (p: QuorelProject | null) => (p && p.path_status !== "unavailable" ? p.actual_path : null);

export interface RowOffers {
  reveal: boolean;
  resume: boolean;
}

export function rowOffers(row: QuorelSession, project: QuorelProject | null): RowOffers {
  return {
    reveal: isAbsolutePath(row.file_path),
    resume: canResume(normalizeProviderId(row.provider), row.entrypoint) && project?.path_status !== "unavailable",
  };
}

export type ResumeCommandResult = { kind: "unavailableLocation" } | { kind: "none" } | { kind: "ok"; command: string; withCwd: boolean };

export function resumeCommandFor(row: QuorelSession, project: QuorelProject | null, metadata: UserMetadata): ResumeCommandResult {
  if (project?.path_status === "unavailable") return { kind: "unavailableLocation" };
  const provider = normalizeProviderId(row.provider);
  const cwd = workingFolder(project);
  const parsed = parseResumeArgs(resumeArgsFor(metadata.settings.resumeCliArgs, provider));
  const command = buildResumeCommand(provider, row.actual_session_id, cwd ?? undefined, row.entrypoint ?? undefined, parsed.tokens.join(" "));
  if (!command) return { kind: "none" };
  return { kind: "ok", command, withCwd: !!cwd };
}

/** Whether the list should fetch its next page now that `lastRendered` is on screen. */
export function shouldAutoLoad(args: {
  order: SessionSortOrder;
  source: SourceFilter;
  query: string;
  hasMore: boolean;
  loading: boolean;
  lastRendered: number;
  visibleCount: number;
  countAtLastLoad: number | null;
}): boolean {
  return (
    args.order === "newest" &&
    args.source === "all" &&
    args.query.trim() === "" &&
    args.hasMore &&
    !args.loading &&
    args.lastRendered >= args.visibleCount - AUTO_LOAD_WITHIN &&
    args.visibleCount !== args.countAtLastLoad
  );
}
