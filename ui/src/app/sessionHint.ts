// Turns a session hint (a command-line argument of this or a later start, or the page's deep
// link) into an open session. Hints race each other and the user: a newer hint or a history
// change bumps one generation counter, and a session the user opens meanwhile wins silently.
import type { QuorelProject, QuorelSession, SessionHint } from "../api/types";
import type { SessionCandidate as Candidate } from "../store/slices/sessionPicker";

export interface HintResult {
  handled: boolean;
  matched: boolean;
}

/** What a resolution needs of the store; the root view passes the real one, tests a recorded one. */
export interface HintDeps {
  projects: readonly QuorelProject[];
  loadSessions(project: QuorelProject): Promise<QuorelSession[]>;
  /** The file path of the selected session, or null. */
  selectedSessionPath(): string | null;
  customName(sessionId: string): string | undefined;
  open(project: QuorelProject, session: QuorelSession, isCurrent: () => boolean): Promise<void>;
  openPicker(candidates: Candidate[], value: string): void;
  notFound(): void;
}

export class HintGeneration {
  private value = 0;

  bump(): number {
    return ++this.value;
  }

  peek(): number {
    return this.value;
  }

  /** Starts a resolution: it stays current until the next bump. */
  start(): () => boolean {
    const mine = this.bump();
    return () => this.value === mine;
  }
}

/** Backslashes to "/", no trailing slash; drive-letter and "//" paths compare case-blind. */
export function normalizeHintPath(path: string): string {
  const p = path.replace(/\\/g, "/").replace(/\/+$/, "");
  return /^[A-Za-z]:\//.test(p) || p.startsWith("//") ? p.toLowerCase() : p;
}

function lastComponent(path: string): string {
  const parts = path.split(/[/\\]/).filter((s) => s !== "");
  return parts[parts.length - 1] ?? "";
}

export function sessionDisplayName(session: QuorelSession, customName: string | undefined): string {
  if (customName) return customName;
  return session.summary ?? "";
}

const STOPPED: HintResult = { handled: true, matched: false };

export async function resolveHint(
  hint: SessionHint | null,
  deps: HintDeps,
  isCurrent: () => boolean,
): Promise<HintResult> {
  if (!hint) return { handled: false, matched: false };
  const value = hint.value.trim();
  const selectedAtStart = deps.selectedSessionPath();
  // The session this resolution opens itself does not count as picked by the user.
  let ownPick: string | null = null;
  const pickedMeanwhile = () => {
    const now = deps.selectedSessionPath();
    return now !== selectedAtStart && now !== ownPick;
  };
  const live = () => isCurrent() && !pickedMeanwhile();
  const notFound = (): HintResult => {
    if (live()) deps.notFound();
    return STOPPED;
  };
  const openMatch = async (m: Candidate): Promise<HintResult> => {
    if (!live()) return STOPPED;
    ownPick = m.session.file_path;
    await deps.open(m.project, m.session, live);
    return { handled: true, matched: live() };
  };
  // A project whose list fails is skipped.
  const scan = async (project: QuorelProject): Promise<QuorelSession[] | null> => {
    try {
      return await deps.loadSessions(project);
    } catch (e) {
      console.warn(`preloadSession: failed to scan project ${project.name}:`, e);
      return null;
    }
  };
  // Projects one after another, never in parallel, stopping at the first match.
  const firstMatch = async (test: (s: QuorelSession) => boolean): Promise<Candidate | null | "stopped"> => {
    for (const project of deps.projects) {
      if (!live()) return "stopped";
      const rows = await scan(project);
      if (rows === null) continue;
      if (!live()) return "stopped";
      const session = rows.find(test);
      if (session) return { project, session };
    }
    return null;
  };
  const settle = async (found: Candidate | null | "stopped"): Promise<HintResult> =>
    found === "stopped" ? STOPPED : found === null ? notFound() : openMatch(found);

  if (!live()) return STOPPED;
  switch (hint.kind) {
    case "uuid": {
      const want = value.toLowerCase();
      if (want === "") return notFound();
      const idMatches = (id: string | undefined) => !!id && id.toLowerCase().startsWith(want);
      return settle(await firstMatch((s) => idMatches(s.actual_session_id) || idMatches(s.session_id)));
    }
    case "path": {
      const want = normalizeHintPath(value);
      if (want === "") return notFound();
      return settle(await firstMatch((s) => !!s.file_path && normalizeHintPath(s.file_path) === want));
    }
    case "folder": {
      const want = value.toLowerCase();
      const project = want === "" ? undefined : deps.projects.find((p) => lastComponent(p.path).toLowerCase() === want);
      if (!project) return notFound();
      let rows: QuorelSession[];
      try {
        rows = await deps.loadSessions(project);
      } catch (e) {
        console.warn(`preloadSession: failed to load folder ${value}:`, e);
        return notFound();
      }
      if (!live()) return STOPPED;
      let newest: QuorelSession | null = null;
      for (const s of rows) if (!newest || (s.last_modified ?? "") > (newest.last_modified ?? "")) newest = s;
      return newest ? openMatch({ project, session: newest }) : notFound();
    }
    case "title": {
      const want = value.toLowerCase();
      if (want === "") return notFound();
      const candidates: Candidate[] = [];
      for (const project of deps.projects) {
        if (!live()) return STOPPED;
        const rows = await scan(project);
        for (const session of rows ?? []) {
          const text = `${sessionDisplayName(session, deps.customName(session.session_id))} ${project.name}`.toLowerCase();
          if (text.includes(want)) candidates.push({ project, session });
        }
      }
      if (!live()) return STOPPED;
      if (candidates.length === 0) return notFound();
      if (candidates.length === 1) return openMatch(candidates[0]!);
      deps.openPicker(candidates, value);
      return { handled: true, matched: true };
    }
    default:
      console.warn(`preloadSession: unsupported hint kind ${hint.kind}`);
      return STOPPED;
  }
}

/** What the driver needs beyond one resolution: where hints come from and the store's actions. */
export interface HintSources {
  deps(): HintDeps;
  /** The hint this start was given (desktop), or null; never throws. */
  startupHint(): Promise<SessionHint | null>;
  /** The deep link of the page address (browser mode; null ids on the desktop). */
  deepLink(): { sessionId: string | null; messageId: string | null };
  openedSessionId(): string | null;
  showMessage(messageId: string): void;
  clearTargetMessage(): void;
  clearProjectSelection(): void;
  navigateToMessage(messageId: string): void;
  unexpected(): void;
}

interface Pending {
  hint: SessionHint;
  messageId: string | null;
}

/** Holds the generation, the pending hint and the once-only start-up step of one page. */
export class SessionHintDriver {
  private readonly generation = new HintGeneration();
  private startupRan = false;
  private projectsReady = false;
  private pending: Pending | null = null;

  constructor(private readonly sources: HintSources) {}

  /** Called whenever the project list settles; the start-up step runs on the first non-empty list. */
  async projectsLoaded(count: number): Promise<void> {
    this.projectsReady = count > 0;
    if (!this.projectsReady || this.startupRan) return;
    this.startupRan = true;
    if (this.pending) {
      const p = this.pending;
      this.pending = null;
      await this.run(p.hint, p.messageId);
      return;
    }
    const before = this.generation.peek();
    const hint = await this.sources.startupHint();
    // Another hint or a history change came meanwhile: it wins.
    if (hint === null || this.generation.peek() !== before) return;
    await this.run(hint, this.sources.deepLink().messageId);
  }

  /** A hint handed over by a later start of the program. */
  async hintArrived(hint: SessionHint): Promise<void> {
    this.generation.bump();
    if (!this.startupRan || !this.projectsReady) {
      this.pending = { hint, messageId: null };
      return;
    }
    await this.run(hint, null);
  }

  /** Back or forward in the browser's history. */
  async historyChanged(link: { sessionId: string | null; messageId: string | null }): Promise<void> {
    this.generation.bump();
    if (link.sessionId === null) {
      this.pending = null;
      this.sources.clearProjectSelection();
      return;
    }
    const hint = { kind: "uuid", value: link.sessionId };
    if (!this.startupRan) {
      this.pending = { hint, messageId: link.messageId };
      return;
    }
    if (this.sources.openedSessionId() === link.sessionId) {
      if (link.messageId) this.sources.navigateToMessage(link.messageId);
      else this.sources.clearTargetMessage();
      return;
    }
    this.sources.clearProjectSelection();
    await this.run(hint, link.messageId);
  }

  private async run(hint: SessionHint, messageId: string | null): Promise<void> {
    const isCurrent = this.generation.start();
    try {
      const r = await resolveHint(hint, this.sources.deps(), isCurrent);
      if (r.matched && messageId && isCurrent()) this.sources.showMessage(messageId);
    } catch (e) {
      if (!isCurrent()) return;
      console.error("Failed to preload session:", e);
      this.sources.unexpected();
    }
  }
}
