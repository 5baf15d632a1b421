// The archive views' pure rules: sizes, the expiry threshold and cleanup period, the path of
// an archived file, and the names archives get.
import type { ExpiringSession, QuorelSession } from "../../api/types";

const UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

/** Binary units with one decimal: 1536 → "1.5 KB"; nothing below one byte → "0 B". */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1) return "0 B";
  const power = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), UNITS.length - 1);
  return `${(bytes / 1024 ** power).toFixed(1)} ${UNITS[power]}`;
}

export const THRESHOLD_KEY = "archive.thresholdDays";
export const DEFAULT_THRESHOLD_DAYS = 7;
export const DEFAULT_CLEANUP_DAYS = 30;

const isWholeAtLeastOne = (n: number) => Number.isInteger(n) && n >= 1;

/** A stored threshold counts only as an integer of at least 1. */
export function parseStoredThreshold(stored: string | null): number {
  if (stored === null || !/^\s*\d+\s*$/.test(stored)) return DEFAULT_THRESHOLD_DAYS;
  const n = Number(stored);
  return isWholeAtLeastOne(n) ? n : DEFAULT_THRESHOLD_DAYS;
}

export function readStoredThreshold(): number {
  try {
    return parseStoredThreshold(localStorage.getItem(THRESHOLD_KEY));
  } catch {
    return DEFAULT_THRESHOLD_DAYS;
  }
}

/** `cleanupPeriodDays` of the user settings' text, when it is an integer of at least 1. */
export function cleanupPeriodOf(text: string | null | undefined): number | null {
  if (!text || text.trim() === "") return null;
  try {
    const value = (JSON.parse(text) as Record<string, unknown> | null)?.cleanupPeriodDays;
    return typeof value === "number" && isWholeAtLeastOne(value) ? value : null;
  } catch {
    return null;
  }
}

export interface ExpiryDraftCheck {
  cleanup: number | null;
  threshold: number | null;
  /** The threshold is a valid number but above a valid cleanup period. */
  thresholdExceedsCleanup: boolean;
  valid: boolean;
}

export function checkExpiryDrafts(cleanupText: string, thresholdText: string): ExpiryDraftCheck {
  const cleanup = /^\d+$/.test(cleanupText) && Number(cleanupText) >= 1 ? Number(cleanupText) : null;
  const parsed = /^\s*\d+\s*$/.test(thresholdText) ? Number(thresholdText) : NaN;
  const number = isWholeAtLeastOne(parsed) ? parsed : null;
  const thresholdExceedsCleanup = number !== null && cleanup !== null && number > cleanup;
  const threshold = thresholdExceedsCleanup ? null : number;
  return { cleanup, threshold, thresholdExceedsCleanup, valid: cleanup !== null && threshold !== null };
}

/**
 * The user settings text with the cleanup period set, pretty-printed. A missing or blank
 * text is an empty object, so the period can be saved before the file exists; a text that
 * is not a JSON object is refused, so the user's file is never replaced by a guess.
 */
export function withCleanupPeriod(text: string | null | undefined, days: number): string {
  const body = text && text.trim() !== "" ? (JSON.parse(text) as unknown) : {};
  if (body === null || typeof body !== "object" || Array.isArray(body)) throw new Error("settings are not a JSON object");
  return JSON.stringify({ ...(body as Record<string, unknown>), cleanupPeriodDays: days }, null, 2);
}

// An archive id or file name must stay one path component: no separator, no parent step, no NUL.
const isSingleComponent = (part: string) =>
  part !== "" && part !== "." && part !== ".." && !/[\\/\0]/.test(part);

/**
 * The archived file's path: base, archive id, "sessions", file name (or for a sub-agent:
 * base, id, "subagents", session id, file name). Backslashes become "/", the base loses its
 * trailing slashes, the other parts lose theirs at both ends, empty parts are dropped.
 * Null when a part that names a file or folder is not a single component.
 */
export function archivedFilePath(
  basePath: string,
  archiveId: string,
  fileName: string,
  subagentOf?: { sessionId: string },
): string | null {
  const named = subagentOf ? [archiveId, subagentOf.sessionId, fileName] : [archiveId, fileName];
  if (!named.every(isSingleComponent)) return null;
  const middle = subagentOf ? [archiveId, "subagents", subagentOf.sessionId, fileName] : [archiveId, "sessions", fileName];
  const base = basePath.replace(/\\/g, "/").replace(/\/+$/, "");
  const rest = middle.map((p) => p.replace(/\\/g, "/").replace(/^\/+|\/+$/g, ""));
  return [base, ...rest].filter((p) => p !== "").join("/");
}

/** The name an export proposes: a session's summary or id, a sub-agent's file as ".json". */
export function exportFileName(session: { summary?: string | null; sessionId: string }, subagentFile?: string): string {
  if (subagentFile !== undefined) return subagentFile.replace(/\.jsonl$/, "") + ".json";
  return `${session.summary || session.sessionId}.json`;
}

/** A session's title in the lists: its summary, or "Session" and the id's last 8 characters. */
export function sessionTitle(session: Pick<QuorelSession, "summary" | "session_id">, fallback: string): string {
  return session.summary || `${fallback} ${session.session_id.slice(-8)}`;
}

/** Today's date in the local calendar, as the archive names show it. */
export function localDate(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

export function splitExpiring(rows: readonly ExpiringSession[]): { main: ExpiringSession[]; withSubagents: ExpiringSession[] } {
  return { main: rows.filter((r) => r.subagentCount === 0), withSubagents: rows.filter((r) => r.subagentCount > 0) };
}

/** A main session's file: not inside a "subagents" folder, with either separator. */
export const isMainSessionFile = (path: string) => !/(^|[\\/])subagents[\\/]/.test(path);

/** The distinct non-empty ".jsonl" files of a project's sessions, in their order. */
export function backupFiles(sessions: readonly QuorelSession[]): string[] {
  return [...new Set(sessions.map((s) => s.file_path).filter((p) => p !== "" && p.endsWith(".jsonl")))];
}
