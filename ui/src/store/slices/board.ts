// The session board's data and view state: every session of the project with all its
// messages, loaded at once, and the zoom, brush and selection the board shows them with.
import { client } from "../client";
import type { SliceCreator } from "../state";
import { buildBoardSession, orderBoardSessions, type BoardSessionData, type Brush, type ZoomLevel } from "../boardData";
import type { BoardGitCommit, QuorelMessage as StoreMessage, QuorelSession } from "../../api/types";
import type { QuorelMessage } from "../../lib/messageParts";
import { normalizeProviderId } from "../../lib/providers";
import { buildSearchIndex, clearSearchIndex } from "../../workers/searchClient";
import { emptySessionSearch } from "./sessionSearch";
import { errorText } from "../types";

const TIMELINE_KEY = "timeline-expanded";
const GIT_LOG_LIMIT = 1000;

/** A session of the board whose messages could not be read: its lane says why. */
export interface BoardLaneError {
  session: QuorelSession;
  error: string;
  isRetrying: boolean;
}

export interface BoardSlice {
  isLoadingBoard: boolean;
  /** The lanes that could not be read, by session id; their ids stay in the board's order. */
  boardLaneErrors: Record<string, BoardLaneError>;
  zoomLevel: ZoomLevel;
  activeBrush: Brush | null;
  stickyBrush: boolean;
  selectedMessageId: string | null;
  isMarkdownPretty: boolean;
  boardLoadError: string | null;
  isTimelineExpanded: boolean;
  loadBoardSessions(sessions: readonly QuorelSession[]): Promise<void>;
  /** Reads a lane that could not be read again. */
  retryBoardLane(sessionId: string): Promise<void>;
  setZoomLevel(zoom: ZoomLevel): void;
  setActiveBrush(brush: Brush | null): void;
  setStickyBrush(sticky: boolean): void;
  setSelectedMessageId(id: string | null): void;
  setMarkdownPretty(pretty: boolean): void;
  toggleTimeline(): void;
  clearBoard(): void;
  /** Shows a lane's message in the message viewer, taking that lane's session as fully loaded. */
  openBoardMessage(sessionId: string, uuid: string): void;
}

function storedTimelineFlag(): boolean {
  try {
    return localStorage.getItem(TIMELINE_KEY) === "true";
  } catch {
    return false;
  }
}

/** The board's defaults; the timeline's open state is the user's and survives a reset. */
export const clearedBoard = () => ({
  boardSessions: {} as Record<string, BoardSessionData>,
  visibleSessionIds: [] as string[],
  allSortedSessionIds: [] as string[],
  isLoadingBoard: false,
  boardLaneErrors: {} as Record<string, BoardLaneError>,
  zoomLevel: 1 as ZoomLevel,
  activeBrush: null as Brush | null,
  stickyBrush: false,
  selectedMessageId: null as string | null,
  isMarkdownPretty: true,
  boardLoadError: null as string | null,
});

const isAbsolute = (p: string | undefined) => typeof p === "string" && p.startsWith("/");

export const createBoardSlice: SliceCreator<BoardSlice> = (set, get) => {
  // The load under way: a second request for the same project and sessions (the header's
  // button and the view's own opening both ask) waits for it instead of reading everything
  // again; a request for other sessions supersedes it, and its answer is dropped.
  let pending: { key: string; done: Promise<void> } | null = null;
  let generation = 0;

  // The commits the lanes were built with; a lane read again later is built with the same.
  let commits: BoardGitCommit[] = [];

  const readLane = async (session: QuorelSession): Promise<BoardSessionData | BoardLaneError> => {
    try {
      const messages = await client().api("load_provider_messages", {
        provider: normalizeProviderId(session.provider),
        sessionPath: session.file_path,
      });
      return buildBoardSession(session, messages as QuorelMessage[], commits);
    } catch (e) {
      console.error(`Failed to load session ${session.session_id}:`, e);
      return { session, error: errorText(e), isRetrying: false };
    }
  };
  const isLane = (l: BoardSessionData | BoardLaneError): l is BoardSessionData => !("error" in l);
  // The read lanes in the board's order, then those that could not be read, in the order given.
  const laneOrder = (lanes: readonly BoardSessionData[], failed: readonly string[]) => [...orderBoardSessions(lanes), ...failed];

  const load = async (sessions: readonly QuorelSession[], current: () => boolean) => {
    set({ isLoadingBoard: true, boardLoadError: null, boardLaneErrors: {} });
    try {
      const project = get().selectedProject;
      commits = [];
      // A folder the explorer lists as unavailable has no history to read.
      if (project && isAbsolute(project.actual_path) && project.path_status !== "unavailable") {
        try {
          commits = await client().api("get_git_log", { actualPath: project.actual_path, limit: GIT_LOG_LIMIT });
        } catch (e) {
          // A folder that is no repository (or a missing git) still has sessions to show.
          console.warn("Failed to fetch git log:", e);
        }
      }
      const lanes = await Promise.all(sessions.map(readLane));
      if (!current()) return;
      const loaded = lanes.filter(isLane);
      const failed = lanes.filter((l): l is BoardLaneError => !isLane(l));
      const ids = laneOrder(loaded, failed.map((f) => f.session.session_id));
      set({
        boardSessions: Object.fromEntries(loaded.map((l) => [l.session.session_id, l])),
        boardLaneErrors: Object.fromEntries(failed.map((f) => [f.session.session_id, f])),
        allSortedSessionIds: ids,
        visibleSessionIds: ids,
        isLoadingBoard: false,
        boardLoadError: failed.length > 0 ? "Failed to load session" : null,
      });
    } catch (e) {
      console.error("Failed to load board sessions:", e);
      if (current()) set({ isLoadingBoard: false, boardLoadError: "Failed to load board sessions" });
    }
  };

  return {
    ...clearedBoard(),
    isTimelineExpanded: storedTimelineFlag(),

    loadBoardSessions(sessions) {
      const key = JSON.stringify([get().selectedProject?.path ?? null, sessions.map((s) => s.file_path)]);
      if (pending?.key === key) return pending.done;
      const mine = ++generation;
      const done = load(sessions, () => generation === mine).finally(() => {
        if (pending?.done === done) pending = null;
      });
      pending = { key, done };
      return done;
    },
    async retryBoardLane(sessionId) {
      const failed = get().boardLaneErrors[sessionId];
      if (!failed || failed.isRetrying) return;
      const mine = generation;
      set({ boardLaneErrors: { ...get().boardLaneErrors, [sessionId]: { ...failed, isRetrying: true } } });
      const lane = await readLane(failed.session);
      if (generation !== mine) return;
      const { [sessionId]: _, ...errors } = get().boardLaneErrors;
      if (!isLane(lane)) {
        set({ boardLaneErrors: { ...errors, [sessionId]: lane } });
        return;
      }
      const boardSessions = { ...get().boardSessions, [sessionId]: lane };
      const ids = laneOrder(Object.values(boardSessions), get().allSortedSessionIds.filter((id) => id in errors));
      set({
        boardSessions,
        boardLaneErrors: errors,
        allSortedSessionIds: ids,
        visibleSessionIds: ids,
        boardLoadError: Object.keys(errors).length > 0 ? get().boardLoadError : null,
      });
    },
    setZoomLevel: (zoomLevel) => set({ zoomLevel }),
    setActiveBrush: (activeBrush) => set({ activeBrush }),
    setStickyBrush: (stickyBrush) => set({ stickyBrush }),
    setSelectedMessageId: (selectedMessageId) => set({ selectedMessageId }),
    setMarkdownPretty: (isMarkdownPretty) => set({ isMarkdownPretty }),
    toggleTimeline() {
      const isTimelineExpanded = !get().isTimelineExpanded;
      set({ isTimelineExpanded });
      try {
        localStorage.setItem(TIMELINE_KEY, String(isTimelineExpanded));
      } catch {
        // Storage may be unavailable; the flag still holds for this run.
      }
    },
    clearBoard() {
      // A load still under way belongs to what was cleared.
      generation++;
      pending = null;
      set(clearedBoard());
    },
    openBoardMessage(sessionId, uuid) {
      const lane = get().boardSessions[sessionId];
      if (!lane) return;
      const { selectedSession, messages } = get();
      if (selectedSession?.session_id !== sessionId || messages.length === 0) {
        const { relevance: _relevance, ...session } = lane.session;
        const rows = lane.messages as StoreMessage[];
        const n = rows.length;
        clearSearchIndex();
        set({
          selectedSession: session,
          messages: rows,
          pagination: { currentOffset: n, pageSize: n, totalCount: n, hasMore: false, isLoadingMore: false },
          sessionSearch: emptySessionSearch(get().sessionSearch.filterType),
        });
        buildSearchIndex(rows);
      }
      get().navigateToMessage(uuid);
      get().setAnalyticsCurrentView("messages");
    },
  };
};
