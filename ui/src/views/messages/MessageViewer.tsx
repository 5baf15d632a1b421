// The main view of an open session: one virtualised list of its messages, newest at the
// bottom, with the in-session search, the filters and the jumps to chosen messages. Each
// part of its behaviour is a hook of its own under viewer/.
import { ArrowDown, ArrowLeft, ArrowUp, ChevronRight, Loader2 } from "lucide-react";
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { isMac } from "../../app/platform";
import { cn } from "../../lib/cn";
import { formatDayLabel } from "../../lib/format";
import type { QuorelMessage } from "../../renderers/content/model";
import { useAppSelector, useAppStore } from "../../store";
import { selectViewer } from "../../store/selectors";
import type { QuorelSession } from "../../api/types";
import { useMediaQuery } from "../../lib/useMediaQuery";
import { ErrorState } from "../../lib/ui/loading";
import { isFilterActive } from "../../store/slices/messageFilters";
import { CaptureControls } from "../capture/CaptureControls";
import { captureOrder } from "../capture/captureModel";
import { HiddenBadge } from "../capture/HiddenBadge";
import { ExportMenu } from "../export/ExportMenu";
import { useExport } from "../export/useExport";
import { assembleMessageList, type MessageItem } from "./assembly";
import { applyMessageFilter } from "./assembly/filters";
import { QuorelMessageNode, type CaptureRow } from "./MessageNode";
import { SessionMinimap, MINIMAP_WIDTH } from "./navigation/SessionMinimap";
import { useMessageVirtualList } from "./useMessageVirtualList";
import { DateDivider, FilterBar, SubagentList } from "./viewer/parts";
import { SearchToolbar, type SearchToolbarProps } from "./viewer/SearchToolbar";
import { useScrollState, useViewerTimers } from "./viewer/scrollState";
import { useAutoPageLoading } from "./viewer/useAutoPageLoading";
import { useFloatingDay } from "./viewer/useFloatingDay";
import { useFollowNewMessages } from "./viewer/useFollowNewMessages";
import { useJumpToMessage } from "./viewer/useJumpToMessage";
import { usePromptKeys } from "./viewer/usePromptKeys";
import { useScrollAnchoring } from "./viewer/useScrollAnchoring";
import { useScrollPosition } from "./viewer/useScrollPosition";

export interface MessageViewerProps extends Omit<SearchToolbarProps, "sessionKey"> {
  messages: QuorelMessage[];
  isLoading: boolean;
  selectedSession: QuorelSession | null;
  /** Why the session's messages could not be read, shown in place of them. */
  error?: string | null;
  /** Reads the session again. */
  onRetry?: () => void;
}

/** The height of the element `ref` holds while `shown`; 0 without one. */
function useElementHeight(ref: React.RefObject<HTMLElement | null>, shown: boolean): number {
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) {
      setHeight(0);
      return;
    }
    const update = () => setHeight(el.offsetHeight);
    update();
    const ro = new ResizeObserver(update);
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref, shown]);
  return height;
}

export function MessageViewer(props: MessageViewerProps) {
  const { messages, isLoading, selectedSession, sessionSearch, error, onRetry } = props;
  const { t, i18n } = useTranslation();
  const store = useAppSelector(selectViewer);
  // Store actions are created once, so these keep their identity across renders.
  const { navigateToSubagent, navigateBackToParent } = useAppStore.getState();
  const { pagination, parentSessionStack, messageFilter, targetMessageUuid, isCaptureMode } = store;
  const insideSubagent = parentSessionStack.length > 0;
  const sessionKey = selectedSession?.file_path ?? null;
  const wide = useMediaQuery("(min-width: 768px)");

  const [scrollEl, setScrollEl] = useState<HTMLDivElement | null>(null);
  const assembled = useMemo(
    () => assembleMessageList(messages, messageFilter, isCaptureMode ? store.hiddenMessageIds : null),
    [messages, messageFilter, isCaptureMode, store.hiddenMessageIds],
  );
  const { items, filtered, hasParallelTasks, leaders } = assembled;
  const queryActive = sessionSearch.query !== "";
  const showHeader = filtered.length > 0 && !queryActive;
  // The header above the rows is the list's scroll margin.
  const headerRef = useRef<HTMLDivElement | null>(null);
  const headerHeight = useElementHeight(headerRef, showHeader);
  const list = useMessageVirtualList(items, scrollEl, insideSubagent, headerHeight, leaders);
  const { virtualizer, virtualRows } = list;
  // Timers scheduled by one render look rows up in the list as it is when they fire.
  const latest = useRef(list);
  latest.current = list;
  const showMinimap = store.isMinimapOpen && items.length > 0 && scrollEl !== null && !isCaptureMode && wide;

  const later = useViewerTimers(sessionKey);
  const state = useScrollState();
  const { positioned, scrollToBottom, scrollToTop, requestEarlier } = useScrollAnchoring({
    list, latest, items, scrollEl, sessionKey, isLoading, isLoadingMore: pagination.isLoadingMore, state, later,
  });
  useFollowNewMessages(items, virtualizer, positioned, scrollToBottom, state);
  const buttons = useScrollPosition(scrollEl, items.length, state);
  useAutoPageLoading(scrollEl, items.length, sessionKey, requestEarlier, state);
  const currentMatch = sessionSearch.currentMatchIndex >= 0 ? sessionSearch.matches[sessionSearch.currentMatchIndex] : undefined;
  useJumpToMessage({ list, latest, items, scrollEl, currentMatch, targetMessageUuid, later });
  usePromptKeys(items, list, scrollEl);
  // The day of the first row in view: the first rendered one lies up to the overscan above it.
  const day = useFloatingDay(items, virtualizer.range?.startIndex ?? virtualRows[0]?.index ?? -1);

  const filterActive = isFilterActive(messageFilter);
  const { isExporting, exportConversation } = useExport(filtered, selectedSession?.project_name || selectedSession?.session_id || "conversation", {
    includeSidechain: insideSubagent,
    contentTypes: filterActive ? messageFilter.contentTypes : undefined,
    // While later pages are missing, the whole session is fetched and filtered as shown.
    resolveMessages: async () => {
      const { pagination: p, fetchFullSessionMessages } = useAppStore.getState();
      if (!p.hasMore) return filtered;
      return applyMessageFilter(await fetchFullSessionMessages(), messageFilter);
    },
  });
  const exportMenu = <ExportMenu isExporting={isExporting} disabled={filtered.length === 0} onExport={(f) => void exportConversation(f)} />;

  // Selection ranges run over the rows as listed; the handlers read the latest order.
  const order = useRef<string[]>([]);
  order.current = useMemo(() => captureOrder(items), [items]);
  const captureHandlers = useMemo<Omit<CaptureRow, "selected">>(
    () => ({
      onSelect: (uuid, e) => useAppStore.getState().handleSelectionClick(uuid, order.current, e.shiftKey, isMac() ? e.metaKey : e.ctrlKey),
      onHide: (uuid) => useAppStore.getState().hideMessage(uuid),
    }),
    [],
  );
  const selectedUuids = useMemo(() => new Set(store.selectedMessageIds), [store.selectedMessageIds]);

  const matchUuids = useMemo(() => new Set(sessionSearch.matches.map((m) => m.messageUuid)), [sessionSearch.matches]);
  const onOpenSubagent = useMemo(() => {
    if (store.subagentSessions.length === 0) return null;
    return (toolUseId: string) => {
      const path = store.toolUseToSubagentMap.get(toolUseId);
      const row = path !== undefined ? store.subagentSessions.find((r) => r.file_path === path) : store.subagentSessions.length === 1 ? store.subagentSessions[0] : undefined;
      if (row) void navigateToSubagent(row);
    };
  }, [store.subagentSessions, store.toolUseToSubagentMap, navigateToSubagent]);

  const renderCaptureRow = useCallback(
    (item: MessageItem) => (
      <QuorelMessageNode item={item} insideSubagent={insideSubagent} filter={messageFilter} search={null} onOpenSubagent={onOpenSubagent} isCurrent={false} isMatch={false} />
    ),
    [insideSubagent, messageFilter, onOpenSubagent],
  );

  if ((isLoading || store.isLoadingMessages) && messages.length === 0) {
    return (
      <div className="flex h-full items-center justify-center gap-2 text-muted-foreground" data-testid="messages-loading">
        <Loader2 className="h-5 w-5 animate-spin" aria-hidden />
        {t("messageViewer.loadingMessages")}
      </div>
    );
  }
  if (messages.length === 0 && error) {
    return <ErrorState title={t("messageViewer.loadError")} detail={error} onRetry={onRetry} testId="messages-error" className="h-full" />;
  }
  if (messages.length === 0) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-1 text-center text-muted-foreground" data-testid="messages-empty">
        {selectedSession ? (
          <p className="text-px14 font-medium text-foreground">{t("messageViewer.sessionEmpty")}</p>
        ) : (
          <>
            <p className="text-px14 font-medium text-foreground">{t("messageViewer.noMessages")}</p>
            <p className="whitespace-pre-line text-px12">{t("messageViewer.noMessagesDescription")}</p>
          </>
        )}
      </div>
    );
  }

  const loaded = messages.length;
  const remaining = Math.max(pagination.totalCount - pagination.currentOffset, 0);
  const loadCount = Math.min(pagination.pageSize || loaded, remaining);
  const currentUuid = currentMatch?.messageUuid ?? (store.shouldHighlightTarget ? targetMessageUuid : null);
  const parentTitle = selectedSession?.summary || selectedSession?.actual_session_id;

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="message-viewer">
      <SearchToolbar {...props} sessionKey={sessionKey} exportMenu={exportMenu} />
      {!isCaptureMode && <FilterBar loaded={loaded} filtered={filtered.length} hasParallelTasks={hasParallelTasks} />}
      <CaptureControls items={items} sessionId={selectedSession?.actual_session_id || selectedSession?.session_id || null} renderRow={renderCaptureRow} />
      {insideSubagent && (
        <div className="flex items-center gap-1 border-b border-border px-3 py-1 text-px12">
          <button type="button" className="flex items-center gap-1 underline" onClick={() => void navigateBackToParent()}>
            <ArrowLeft className="h-3.5 w-3.5" aria-hidden />
            {t("renderers.agentTool.backToParent")}
          </button>
          <ChevronRight className="h-3.5 w-3.5" aria-hidden />
          <span className="truncate">{parentTitle}</span>
        </div>
      )}
      {!insideSubagent && store.subagentSessions.length > 0 && <SubagentList rows={store.subagentSessions} onOpen={(r) => void navigateToSubagent(r)} />}
      {/* The floating day has a band of its own above the list, so it never hides the list's first lines. */}
      <div className="flex h-6 shrink-0 items-center justify-center" data-testid="floating-day-band">
        {items.length > 0 && scrollEl && day.dayStamp && (
          <div role="status" aria-live="polite" className={cn("pointer-events-none rounded-full bg-popover px-3 py-0.5 text-px11 shadow transition-opacity", day.visible ? "opacity-100" : "opacity-0")} data-testid="floating-day">
            {formatDayLabel(day.dayStamp, t, i18n.language)}
          </div>
        )}
      </div>
      <div className="relative min-h-0 flex-1">
        <div ref={setScrollEl} className="relative h-full overflow-y-auto scrollbar-thin" style={{ paddingRight: showMinimap ? MINIMAP_WIDTH : 0 }} data-testid="message-scroll-area">
          {queryActive && sessionSearch.matches.length === 0 && !sessionSearch.isSearching && (
            <div className="px-4 py-6 text-center text-muted-foreground" data-testid="no-search-results">
              <p className="font-medium">{t("messageViewer.noSearchResults")}</p>
              <p className="text-px12">{t("messageViewer.tryDifferentKeyword")}</p>
            </div>
          )}
          {showHeader && (
            <div ref={headerRef} className="flex justify-center py-2" data-testid="message-list-header">
              {pagination.hasMore ? (
                <button type="button" disabled={pagination.isLoadingMore} onClick={requestEarlier} className="flex items-center gap-2 rounded border border-border px-3 py-1 text-px12 hover:bg-muted disabled:opacity-60">
                  {pagination.isLoadingMore && <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden />}
                  {t("messageViewer.loadMoreMessages", { count: loadCount, current: loaded, total: pagination.totalCount })}
                </button>
              ) : (
                <span className="text-px12 text-muted-foreground">{t("messageViewer.allMessagesLoaded", { count: loaded })}</span>
              )}
            </div>
          )}
          {!positioned && (
            <div className="flex justify-center py-4">
              <Loader2 className="h-5 w-5 animate-spin text-muted-foreground" aria-hidden />
            </div>
          )}
          <div className="relative w-full" style={{ height: list.totalSize, opacity: positioned ? 1 : 0 }} data-testid="message-rows">
            {virtualRows.map((row) => {
              const item = items[row.index]!;
              return (
                <div key={row.key} data-index={row.index} ref={virtualizer.measureElement} className="absolute left-0 top-0 w-full" style={{ transform: `translateY(${row.start - headerHeight}px)` }}>
                  {item.type === "date-divider" ? (
                    <DateDivider label={formatDayLabel(item.timestamp, t, i18n.language)} />
                  ) : item.type === "hidden-placeholder" ? (
                    <HiddenBadge count={item.hiddenCount} uuids={item.hiddenUuids} />
                  ) : (
                    <QuorelMessageNode
                      item={item}
                      insideSubagent={insideSubagent}
                      filter={messageFilter}
                      search={queryActive ? { query: sessionSearch.query, currentMatchIndex: currentMatch && currentMatch.messageUuid === item.message.uuid ? currentMatch.matchIndex : null } : null}
                      onOpenSubagent={onOpenSubagent}
                      isCurrent={currentUuid === item.message.uuid}
                      isMatch={matchUuids.has(item.message.uuid ?? "")}
                      capture={isCaptureMode ? { ...captureHandlers, selected: selectedUuids.has(item.message.uuid ?? "") } : null}
                    />
                  )}
                </div>
              );
            })}
          </div>
        </div>
        {showMinimap && <SessionMinimap virtualizer={virtualizer} items={items} virtualRows={virtualRows} totalSize={list.totalSize} scrollElement={scrollEl} scrollMargin={headerHeight} />}
        <div className="absolute bottom-4 flex flex-col gap-2" style={{ right: showMinimap ? MINIMAP_WIDTH + 16 : 16 }} data-testid="message-scroll-buttons">
          {buttons.top && (
            <button type="button" aria-label={t("messageViewer.scrollToTop")} title={t("messageViewer.scrollToTop")} onClick={scrollToTop} className="rounded-full border border-border bg-background p-2 shadow">
              <ArrowUp className="h-4 w-4" aria-hidden />
            </button>
          )}
          {buttons.bottom && (
            <button type="button" aria-label={t("messageViewer.scrollToBottom")} title={t("messageViewer.scrollToBottom")} onClick={scrollToBottom} className="rounded-full border border-border bg-background p-2 shadow">
              <ArrowDown className="h-4 w-4" aria-hidden />
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
