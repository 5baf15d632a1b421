// The session board: the project's sessions side by side, one lane each, in a scroll area
// that virtualises lanes horizontally and, inside each lane, blocks vertically.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useAppSelector, useAppStore } from "../../store";
import type { BoardSessionData } from "../../store/boardData";
import type { BoardLaneError } from "../../store/slices/board";
import type { QuorelSession } from "../../api/types";
import { registerView } from "../shell/viewRegistry";
import { BigSpinner, EmptyState } from "../stats/TokenStatsViewer";
import { SessionActivityTimeline } from "./ActivityTimeline";
import { BoardToolbar } from "./BoardToolbar";
import { laneWidth, SessionLane, UnreadLane } from "./SessionLane";
import { boardChoices, inDateFilter, type Brush } from "./model";

const laneTime = (session: QuorelSession) => {
  const t = Date.parse(session.last_message_time || session.last_modified);
  return Number.isFinite(t) ? t : NaN;
};

export function SessionBoard() {
  const { t } = useTranslation();
  const s = useAppSelector((st) => ({
    boardSessions: st.boardSessions,
    laneErrors: st.boardLaneErrors,
    ids: st.allSortedSessionIds,
    isLoading: st.isLoadingBoard,
    zoom: st.zoomLevel,
    brush: st.activeBrush,
    sticky: st.stickyBrush,
    selectedMessageId: st.selectedMessageId,
    isTimelineExpanded: st.isTimelineExpanded,
    isMarkdownPretty: st.isMarkdownPretty,
    dateFilter: st.dateFilter,
    selectedSession: st.selectedSession,
    project: st.selectedProject,
  }));
  const actions = useAppStore.getState();

  const shownIds = useMemo(() => {
    const seen = new Set<string>();
    return s.ids.filter((id) => {
      const session = s.boardSessions[id]?.session ?? s.laneErrors[id]?.session;
      if (!session || seen.has(id)) return false;
      seen.add(id);
      const at = laneTime(session);
      if (Number.isNaN(at)) return s.dateFilter.start === null && s.dateFilter.end === null;
      return inDateFilter(at, s.dateFilter);
    });
  }, [s.ids, s.boardSessions, s.laneErrors, s.dateFilter]);

  const now = useMemo(() => Date.now(), [s.boardSessions]);
  const choices = useMemo(() => boardChoices(s.ids.map((id) => s.boardSessions[id]?.messages ?? []), now), [s.ids, s.boardSessions, now]);
  const shownChoices = useMemo(
    () => boardChoices(shownIds.map((id) => s.boardSessions[id]?.messages ?? []), now, Infinity),
    [shownIds, s.boardSessions, now],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      const st = useAppStore.getState();
      st.setActiveBrush(null);
      st.setStickyBrush(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const setBrush = useCallback((brush: Brush | null) => {
    actions.setActiveBrush(brush);
    if (!brush) actions.setStickyBrush(false);
  }, [actions]);

  if (s.isLoading) return <BigSpinner title={t("common.loading")} />;

  const toolbar = (
    <BoardToolbar
      zoom={s.zoom}
      setZoom={actions.setZoomLevel}
      brush={s.brush}
      sticky={s.sticky}
      setBrush={setBrush}
      choices={shownIds.length === 0 ? { tools: [], files: [], mcpServers: [], commands: [] } : choices}
      shown={shownChoices}
      dateFilter={s.dateFilter}
      setDateFilter={actions.setDateFilter}
    />
  );
  if (shownIds.length === 0)
    return (
      <div className="flex h-full flex-col" data-testid="session-board">
        {toolbar}
        <EmptyState title={t("session.board.empty.title")} description={t("session.board.empty.description")} />
      </div>
    );

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="session-board">
      {toolbar}
      <SessionActivityTimeline
        boardSessions={s.boardSessions}
        sessionIds={s.ids}
        dateFilter={s.dateFilter}
        setDateFilter={actions.setDateFilter}
        clearDateFilter={actions.clearDateFilter}
        isExpanded={s.isTimelineExpanded}
        onToggle={actions.toggleTimeline}
        projectName={s.project?.name}
      />
      <LaneArea
        ids={shownIds}
        boardSessions={s.boardSessions}
        laneErrors={s.laneErrors}
        zoom={s.zoom}
        brush={s.brush}
        sticky={s.sticky}
        selectedMessageId={s.selectedMessageId}
        selectedSessionId={s.selectedSession?.session_id ?? null}
        isMarkdownPretty={s.isMarkdownPretty}
      />
    </div>
  );
}

interface LaneAreaProps {
  ids: string[];
  boardSessions: Record<string, BoardSessionData>;
  laneErrors: Record<string, BoardLaneError>;
  zoom: 0 | 1 | 2;
  brush: Brush | null;
  sticky: boolean;
  selectedMessageId: string | null;
  selectedSessionId: string | null;
  isMarkdownPretty: boolean;
}

function LaneArea(p: LaneAreaProps) {
  const { t } = useTranslation();
  const scrollRef = useRef<HTMLDivElement>(null);
  const [heights, setHeights] = useState<Record<string, number>>({});
  const [modifier, setModifier] = useState(false);
  const pan = useRef<{ x: number; y: number; left: number; moved: boolean } | null>(null);
  // A pan that moved ends without the click that would select the card under the pointer.
  const swallowClick = useRef(false);
  const st = useAppStore.getState();

  const virtualizer = useVirtualizer({
    horizontal: true,
    count: p.ids.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => laneWidth(p.zoom, p.boardSessions[p.ids[i]!]?.depth ?? "shallow"),
    overscan: 5,
    getItemKey: (i) => p.ids[i] ?? i,
  });
  useEffect(() => virtualizer.measure(), [p.zoom, p.ids, virtualizer]);

  useEffect(() => {
    const index = p.selectedSessionId ? p.ids.indexOf(p.selectedSessionId) : -1;
    if (index >= 0) virtualizer.scrollToIndex(index, { align: "center", behavior: "smooth" });
  }, [p.selectedSessionId]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const down = (e: KeyboardEvent) => (e.ctrlKey || e.metaKey) && setModifier(true);
    const up = (e: KeyboardEvent) => {
      if (!e.ctrlKey && !e.metaKey) {
        setModifier(false);
        pan.current = null;
      }
    };
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
    };
  }, []);

  const onHeight = useCallback((id: string, h: number) => setHeights((old) => (old[id] === h ? old : { ...old, [id]: h })), []);
  const tallest = Math.max(0, ...p.ids.map((id) => heights[id] ?? 0)) + 40;

  const onHoverStat = useCallback((brush: Brush | null) => {
    const s = useAppStore.getState();
    if (brush) s.setActiveBrush(brush);
    else if (!s.stickyBrush) s.setActiveBrush(null);
  }, []);
  const onClickStat = useCallback((brush: Brush) => useAppStore.getState().setActiveBrush(brush), []);
  const onToggleSticky = useCallback(() => {
    const s = useAppStore.getState();
    s.setStickyBrush(!s.stickyBrush);
  }, []);
  const onFileClick = useCallback((path: string) => {
    const s = useAppStore.getState();
    s.setAnalyticsRecentEditsSearchQuery(path);
    s.setAnalyticsCurrentView("recentEdits");
  }, []);

  return (
    <div
      ref={scrollRef}
      className="relative min-h-0 flex-1 overflow-auto"
      style={{ cursor: modifier ? (pan.current ? "grabbing" : "grab") : undefined }}
      data-testid="lane-area"
      onMouseDown={(e) => {
        if (!(e.ctrlKey || e.metaKey) || !scrollRef.current) return;
        e.preventDefault();
        pan.current = { x: e.clientX, y: e.clientY, left: scrollRef.current.scrollLeft, moved: false };
      }}
      onMouseMove={(e) => {
        const el = scrollRef.current;
        if (!pan.current || !el) return;
        if (!(e.ctrlKey || e.metaKey)) {
          pan.current = null;
          return;
        }
        el.scrollLeft = pan.current.left - 2 * (e.clientX - pan.current.x);
        el.scrollTop -= 1.5 * (e.clientY - pan.current.y);
        pan.current.y = e.clientY;
        pan.current.moved = true;
      }}
      onMouseUp={() => {
        swallowClick.current = pan.current?.moved ?? false;
        pan.current = null;
      }}
      onClickCapture={(e) => {
        if (!swallowClick.current) return;
        swallowClick.current = false;
        e.stopPropagation();
      }}
      onMouseLeave={() => (pan.current = null)}
    >
      <div className="relative" style={{ width: virtualizer.getTotalSize(), height: Math.max(tallest, scrollRef.current?.clientHeight ?? 0) }}>
        {virtualizer.getVirtualItems().map((col) => {
          const id = p.ids[col.index]!;
          const data = p.boardSessions[id];
          if (!data) {
            const failed = p.laneErrors[id]!;
            return (
              <div key={col.key} className="absolute top-0" style={{ left: col.start }}>
                <UnreadLane failed={failed} zoom={p.zoom} isSelectedSession={id === p.selectedSessionId} onRetry={() => void st.retryBoardLane(id)} />
              </div>
            );
          }
          return (
            <div key={col.key} className="absolute top-0" style={{ left: col.start }}>
              <SessionLane
                data={data}
                zoom={p.zoom}
                brush={p.brush}
                isSelectedSession={id === p.selectedSessionId}
                selectedMessageId={p.selectedMessageId}
                isMarkdownPretty={p.isMarkdownPretty}
                setMarkdownPretty={st.setMarkdownPretty}
                scrollRef={scrollRef}
                onHeight={onHeight}
                onHoverStat={onHoverStat}
                onClickStat={onClickStat}
                onToggleSticky={onToggleSticky}
                onSelectMessage={st.setSelectedMessageId}
                onOpenMessage={st.openBoardMessage}
                onFileClick={onFileClick}
              />
            </div>
          );
        })}
      </div>
      {modifier && (
        <div className="pointer-events-none sticky bottom-2 left-1/2 z-30 w-fit -translate-x-1/2 rounded-md bg-popover px-2 py-1 text-px11 shadow" data-testid="drag-hint">
          {t("session.board.dragToPan")}
        </div>
      )}
    </div>
  );
}

registerView("board", { component: SessionBoard, open: () => useAppStore.getState().switchToBoard() });
