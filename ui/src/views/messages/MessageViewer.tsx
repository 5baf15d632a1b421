// The main view of an open session: one virtualised list of its messages, newest at the
// bottom, with the in-session search, the filters and the jumps to chosen messages.
import { ArrowDown, ArrowLeft, ArrowUp, ChevronDown, ChevronRight, ChevronUp, Eye, Filter, Loader2, Search, X } from "lucide-react";
import { useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";
import { cn } from "../../lib/cn";
import { formatDayLabel } from "../../lib/format";
import { classifyMessage, isRealPrompt, type QuorelMessage } from "../../renderers/content/model";
import { clearExpandState } from "../../renderers/expand/expandState";
import { useAppStore } from "../../store";
import type { SubagentSession } from "../../store/slices/messages";
import { isFilterActive, type MessageContentType, type MessageRole } from "../../store/slices/messageFilters";
import type { SessionSearchState } from "../../store/slices/sessionSearch";
import type { QuorelSession } from "../../store/types";
import { useMediaQuery } from "../hooks/useMediaQuery";
import { assembleMessageList, type MessageListItem } from "./assembly";
import { QuorelMessageNode } from "./MessageNode";
import { SessionMinimap, MINIMAP_WIDTH } from "./navigation/SessionMinimap";
import { useMessageVirtualList } from "./useMessageVirtualList";

export interface MessageViewerProps {
  messages: QuorelMessage[];
  isLoading: boolean;
  selectedSession: QuorelSession | null;
  sessionSearch: SessionSearchState;
  onSearchChange(query: string): void;
  onFilterTypeChange(type: "content" | "toolId"): void;
  onClearSearch(): void;
  onNextMatch(): void;
  onPrevMatch(): void;
  onBack?: () => void;
}

const NEAR_EDGE_PX = 100;
const MIN_ITEMS_FOR_BUTTONS = 5;
const BOTTOM_TOLERANCE_PX = 5;
const RETRY_MS = 50;
const LISTENER_DELAY_MS = 100;
const SCROLL_CHECK_MS = 100;
const MATCH_SCROLL_DELAY_MS = 100;
const AUTO_LOAD_PX = 300;
// Positions are applied again at these delays while the rows around them are measured.
const SETTLE_STEPS_MS = [50, 200, 450];
const TARGET_CLEAR_MS = 3_000;
const DATE_FADE_MS = 3_000;

interface Anchor {
  uuid: string;
  distance: number;
}

const isEditable = (el: Element | null) =>
  !!el &&
  (el instanceof HTMLInputElement ||
    el instanceof HTMLTextAreaElement ||
    el instanceof HTMLSelectElement ||
    (el as HTMLElement).isContentEditable ||
    el.closest('[role="dialog"],[role="alertdialog"]') !== null);

function DateDivider({ label }: { label: string }) {
  return (
    <div role="separator" aria-label={label} className="flex items-center gap-3 px-4 py-2 text-px11 text-muted-foreground">
      <span className="h-px flex-1 bg-border" />
      <span>{label}</span>
      <span className="h-px flex-1 bg-border" />
    </div>
  );
}

function HiddenPlaceholder({ count, uuids }: { count: number; uuids: string[] }) {
  const { t } = useTranslation();
  return (
    <div className="mx-4 my-1 flex items-center justify-between rounded border border-dashed border-border px-3 py-2 text-px12 text-muted-foreground" data-testid="hidden-placeholder">
      <span>{t("messageViewer.hiddenMessages", { count })}</span>
      <button type="button" className="underline" onClick={() => useAppStore.getState().restoreMessages(uuids)}>
        {t("messageViewer.restoreHidden")}
      </button>
    </div>
  );
}

function Toggle({ pressed, onClick, label, title }: { pressed: boolean; onClick(): void; label: string; title?: string }) {
  return (
    <button type="button" aria-pressed={pressed} title={title ?? label} onClick={onClick} className={cn("rounded px-2 py-0.5 text-px12", pressed ? "bg-accent text-accent-foreground" : "text-muted-foreground hover:bg-muted")}>
      {label}
    </button>
  );
}

function FilterBar({ loaded, filtered, hasParallelTasks }: { loaded: number; filtered: number; hasParallelTasks: boolean }) {
  const { t } = useTranslation();
  const { messageFilter, toggleRole, toggleContentType, resetMessageFilter } = useAppStore(
    useShallow((s) => ({ messageFilter: s.messageFilter, toggleRole: s.toggleRole, toggleContentType: s.toggleContentType, resetMessageFilter: s.resetMessageFilter })),
  );
  const active = isFilterActive(messageFilter);
  const roles: [MessageRole, string][] = [
    ["user", t("filter.role.user")],
    ["assistant", t("filter.role.assistant")],
  ];
  const contents: [MessageContentType, string][] = [
    ["text", t("filter.content.text")],
    ["thinking", t("filter.content.thinking")],
    ["toolCalls", t("filter.content.toolCalls")],
    ["commands", t("filter.content.commands")],
  ];
  if (hasParallelTasks) contents.push(["parallelTasks", t("filter.content.parallelTasks")]);
  return (
    <div className="flex flex-wrap items-center gap-1 border-b border-border px-3 py-1" data-testid="message-filter-bar">
      <span className="flex items-center gap-1 text-px12 text-muted-foreground" data-testid="filter-count">
        <Filter className="h-3.5 w-3.5" aria-hidden />
        {active ? t("filter.showing", { filtered, total: loaded }) : loaded}
      </span>
      {roles.map(([k, label]) => (
        <Toggle key={k} pressed={messageFilter.roles[k]} onClick={() => toggleRole(k)} label={label} />
      ))}
      <span className="mx-1 h-4 w-px bg-border" />
      {contents.map(([k, label]) => (
        <Toggle key={k} pressed={messageFilter.contentTypes[k]} onClick={() => toggleContentType(k)} label={label} />
      ))}
      {active && (
        <button type="button" className="ml-auto text-px12 underline" onClick={resetMessageFilter}>
          {t("filter.reset")}
        </button>
      )}
    </div>
  );
}

function SubagentList({ rows, onOpen }: { rows: SubagentSession[]; onOpen(row: SubagentSession): void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(true);
  return (
    <div className="border-b border-border px-3 py-1">
      <button type="button" aria-expanded={open} onClick={() => setOpen((o) => !o)} className="flex items-center gap-1 text-px12 font-medium">
        {open ? <ChevronDown className="h-3.5 w-3.5" aria-hidden /> : <ChevronRight className="h-3.5 w-3.5" aria-hidden />}
        {t("renderers.agentTool.subagentSessions")} ({rows.length})
      </button>
      {open && (
        <div className="max-h-[6.25rem] overflow-y-auto scrollbar-thin">
          {rows.map((r) => (
            <button key={r.file_path} type="button" onClick={() => onOpen(r)} className="flex h-7 w-full items-center justify-between gap-2 rounded px-2 text-left text-px12 hover:bg-muted">
              <span className="truncate">{r.summary || r.agent_id}</span>
              <span className="shrink-0 text-muted-foreground">{t("renderers.agentTool.messages", { count: r.message_count })}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function SearchToolbar({ sessionSearch, sessionKey, onSearchChange, onFilterTypeChange, onClearSearch, onNextMatch, onPrevMatch, onBack }: Pick<MessageViewerProps, "sessionSearch" | "onSearchChange" | "onFilterTypeChange" | "onClearSearch" | "onNextMatch" | "onPrevMatch" | "onBack"> & { sessionKey: string | null }) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const deferred = useDeferredValue(text);
  const applied = useRef("");
  const isCaptureMode = useAppStore((s) => s.isCaptureMode);

  useEffect(() => {
    setText("");
    applied.current = "";
  }, [sessionKey]);

  useEffect(() => {
    if (deferred === applied.current) return;
    if (deferred === "") {
      applied.current = "";
      onSearchChange("");
    } else if (deferred.length > 1) {
      applied.current = deferred;
      onSearchChange(deferred);
    }
  }, [deferred, onSearchChange]);

  const onKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      if (e.shiftKey) onPrevMatch();
      else onNextMatch();
    } else if (e.key === "Escape") {
      e.preventDefault();
      setText("");
      applied.current = "";
      onClearSearch();
    }
  };
  const { matches, currentMatchIndex, filterType, query } = sessionSearch;
  return (
    <div role="search" className="flex items-center gap-2 border-b border-border px-3 py-2">
      {onBack && (
        <button type="button" title={t("common.back", { defaultValue: "Back" })} aria-label={t("common.back", { defaultValue: "Back" })} onClick={onBack} className="rounded p-1 hover:bg-muted">
          <ArrowLeft className="h-4 w-4" aria-hidden />
        </button>
      )}
      <div className="flex rounded border border-border">
        {(["content", "toolId"] as const).map((k) => (
          <button key={k} type="button" title={t("messageViewer.filterType")} aria-pressed={filterType === k} onClick={() => onFilterTypeChange(k)} className={cn("px-2 py-0.5 text-px12", filterType === k ? "bg-accent text-accent-foreground" : "text-muted-foreground")}>
            {k === "content" ? t("messageViewer.filterContent") : t("messageViewer.filterToolId")}
          </button>
        ))}
      </div>
      <div className="relative flex min-w-0 flex-1 items-center">
        <Search className="pointer-events-none absolute left-2 h-3.5 w-3.5 text-muted-foreground" aria-hidden />
        <input
          type="text"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
          placeholder={t("messageViewer.searchPlaceholder")}
          aria-label={t("messageViewer.searchPlaceholder")}
          className="w-full rounded border border-input bg-background py-1 pl-7 pr-7 text-px13"
        />
        <span className="absolute right-2 flex items-center">
          {text !== deferred ? (
            <Loader2 className="h-3.5 w-3.5 animate-spin text-muted-foreground" aria-hidden />
          ) : (
            text !== "" && (
              <button type="button" aria-label={t("messageViewer.clearSearch")} onClick={() => { setText(""); applied.current = ""; onClearSearch(); }}>
                <X className="h-3.5 w-3.5" aria-hidden />
              </button>
            )
          )}
        </span>
      </div>
      {query !== "" && matches.length > 0 && (
        <span className="flex items-center gap-1 text-px12" data-testid="search-match-counter">
          <span>
            {currentMatchIndex + 1}/{matches.length}
          </span>
          <button type="button" aria-label={t("messageViewer.prevMatch")} title="Shift+Enter" onClick={onPrevMatch} className="rounded p-0.5 hover:bg-muted">
            <ChevronUp className="h-4 w-4" aria-hidden />
          </button>
          <button type="button" aria-label={t("messageViewer.nextMatch")} title="Enter" onClick={onNextMatch} className="rounded p-0.5 hover:bg-muted">
            <ChevronDown className="h-4 w-4" aria-hidden />
          </button>
        </span>
      )}
      {!isCaptureMode ? (
        <button type="button" title={t("captureMode.tooltip")} onClick={() => useAppStore.getState().enterCaptureMode()} className="flex items-center gap-1 rounded px-2 py-0.5 text-px12 hover:bg-muted">
          <Eye className="h-3.5 w-3.5" aria-hidden />
          {t("captureMode.enter")}
        </button>
      ) : (
        <button type="button" onClick={() => useAppStore.getState().exitCaptureMode()} className="rounded px-2 py-0.5 text-px12 hover:bg-muted">
          {t("captureMode.exit")}
        </button>
      )}
    </div>
  );
}

/** The day label for the first rendered row: the nearest divider or dated message at or above it. */
function dayLabelAt(items: readonly MessageListItem[], index: number): string | null {
  for (let i = Math.min(index, items.length - 1); i >= 0; i--) {
    const it = items[i]!;
    if (it.type === "date-divider") return it.timestamp;
    if (it.type === "message" && typeof it.message.timestamp === "string" && it.message.timestamp !== "") return it.message.timestamp;
  }
  return null;
}

export function MessageViewer(props: MessageViewerProps) {
  const { messages, isLoading, selectedSession, sessionSearch } = props;
  const { t, i18n } = useTranslation();
  const store = useAppStore(
    useShallow((s) => ({
      pagination: s.pagination,
      isLoadingMessages: s.isLoadingMessages,
      subagentSessions: s.subagentSessions,
      parentSessionStack: s.parentSessionStack,
      toolUseToSubagentMap: s.toolUseToSubagentMap,
      messageFilter: s.messageFilter,
      targetMessageUuid: s.targetMessageUuid,
      shouldHighlightTarget: s.shouldHighlightTarget,
      isMinimapOpen: s.isMinimapOpen,
      isCaptureMode: s.isCaptureMode,
      hiddenMessageIds: s.hiddenMessageIds,
    })),
  );
  // Store actions are created once, so these keep their identity across renders.
  const { navigateToSubagent, navigateBackToParent } = useAppStore.getState();
  const { pagination, parentSessionStack, messageFilter, targetMessageUuid, isCaptureMode } = store;
  const insideSubagent = parentSessionStack.length > 0;
  const sessionKey = selectedSession?.file_path ?? null;
  const wide = useMediaQuery("(min-width: 768px)");

  const [scrollEl, setScrollEl] = useState<HTMLDivElement | null>(null);
  const headerRef = useRef<HTMLDivElement | null>(null);
  const [headerHeight, setHeaderHeight] = useState(0);
  const [positioned, setPositioned] = useState(false);
  const positionedFor = useRef<string | null>(null);

  const assembled = useMemo(
    () => assembleMessageList(messages, messageFilter, isCaptureMode ? store.hiddenMessageIds : null),
    [messages, messageFilter, isCaptureMode, store.hiddenMessageIds],
  );
  const { items, filtered, hasParallelTasks, leaders } = assembled;
  const list = useMessageVirtualList(items, scrollEl, insideSubagent, headerHeight, leaders);
  const { virtualizer, virtualRows, indexByUuid, getScrollIndex } = list;
  // Timers scheduled by one render look rows up in the list as it is when they fire.
  const latest = useRef(list);
  latest.current = list;

  const queryActive = sessionSearch.query !== "";
  const showHeader = filtered.length > 0 && !queryActive;
  const showMinimap = store.isMinimapOpen && items.length > 0 && scrollEl !== null && !isCaptureMode && wide;

  // Header height is the list's scroll margin.
  useLayoutEffect(() => {
    const el = headerRef.current;
    if (!el) {
      setHeaderHeight(0);
      return;
    }
    const update = () => setHeaderHeight(el.offsetHeight);
    update();
    const ro = new ResizeObserver(update);
    ro.observe(el);
    return () => ro.disconnect();
  }, [showHeader]);

  // ---- timers owned by the view -----------------------------------------------------
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const later = useCallback((fn: () => void, ms: number) => {
    const h = setTimeout(() => {
      timers.current.delete(h);
      fn();
    }, ms);
    timers.current.add(h);
  }, []);
  useEffect(() => {
    const set = timers.current;
    return () => {
      for (const h of set) clearTimeout(h);
      set.clear();
    };
  }, [sessionKey]);

  const scrollToBottom = useCallback(() => {
    const el = scrollEl;
    if (!el) return;
    const count = virtualizer.options.count;
    if (count > 0) virtualizer.scrollToIndex(count - 1, { align: "end" });
    later(() => {
      el.scrollTop = el.scrollHeight;
      later(() => {
        if (el.scrollHeight - el.scrollTop - el.clientHeight > BOTTOM_TOLERANCE_PX) el.scrollTop = el.scrollHeight;
      }, RETRY_MS);
    }, RETRY_MS);
  }, [scrollEl, virtualizer, later]);

  const scrollToTop = useCallback(() => {
    if (virtualizer.options.count > 0) virtualizer.scrollToIndex(0, { align: "start" });
    else scrollEl?.scrollTo({ top: 0, behavior: "smooth" });
  }, [virtualizer, scrollEl]);

  // ---- session change ----------------------------------------------------------------
  const lastLength = useRef(0);
  const lastFirstKey = useRef<string | null>(null);
  const nearBottom = useRef(true);
  useEffect(() => {
    lastLength.current = 0;
    lastFirstKey.current = null;
    nearBottom.current = true;
    setPositioned(false);
    positionedFor.current = null;
    anchor.current = null;
    clearExpandState();
    useAppStore.getState().setActiveSessionNearBottom(true);
  }, [sessionKey]);

  // ---- opening: positioned at the bottom ------------------------------------------------
  useEffect(() => {
    if (!scrollEl || items.length === 0 || isLoading || sessionKey === null || positionedFor.current === sessionKey) return;
    positionedFor.current = sessionKey;
    setPositioned(true);
    if (useAppStore.getState().targetMessageUuid) return;
    let f2 = 0;
    const f1 = requestAnimationFrame(() => {
      f2 = requestAnimationFrame(() => {
        scrollToBottom();
        later(scrollToBottom, RETRY_MS);
      });
    });
    return () => {
      cancelAnimationFrame(f1);
      cancelAnimationFrame(f2);
    };
  }, [scrollEl, items.length, isLoading, sessionKey, scrollToBottom, later]);

  // ---- following new messages at the end ---------------------------------------------
  useEffect(() => {
    const firstKey = items.length > 0 ? virtualizer.options.getItemKey(0) : null;
    const grew = items.length > lastLength.current && lastLength.current > 0;
    const sameStart = firstKey === lastFirstKey.current;
    const follow = grew && sameStart && nearBottom.current && !useAppStore.getState().targetMessageUuid && positioned;
    lastLength.current = items.length;
    lastFirstKey.current = firstKey as string | null;
    if (!follow) return;
    const f = requestAnimationFrame(scrollToBottom);
    return () => cancelAnimationFrame(f);
  }, [items, virtualizer, positioned, scrollToBottom]);

  // ---- loading earlier pages with the reading position kept --------------------------------
  const anchor = useRef<Anchor | null>(null);
  const applyingAnchor = useRef(false);
  const requestEarlier = useCallback(() => {
    const { pagination: p } = useAppStore.getState();
    if (p.isLoadingMore || !p.hasMore) return;
    const el = scrollEl;
    if (el) {
      const top = el.scrollTop;
      for (const row of virtualizer.getVirtualItems()) {
        const it = items[row.index];
        if (row.end > top && it?.type === "message" && it.message.uuid) {
          anchor.current = { uuid: it.message.uuid, distance: row.start - top };
          break;
        }
      }
    }
    void useAppStore.getState().loadMoreMessages();
  }, [scrollEl, virtualizer, items]);

  useEffect(() => {
    const a = anchor.current;
    if (!a || pagination.isLoadingMore || !scrollEl) return;
    anchor.current = null;
    applyingAnchor.current = true;
    const apply = () => {
      const i = latest.current.indexByUuid.get(a.uuid);
      const m = i === undefined ? undefined : virtualizer.measurementsCache[i];
      if (m) scrollEl.scrollTop = m.start - a.distance;
    };
    apply();
    SETTLE_STEPS_MS.forEach((ms, n) =>
      later(() => {
        apply();
        if (n === SETTLE_STEPS_MS.length - 1) applyingAnchor.current = false;
      }, ms),
    );
  }, [items, pagination.isLoadingMore, scrollEl, indexByUuid, virtualizer, later]);

  // ---- scroll listeners: near-bottom flag, buttons, automatic earlier pages ------------------
  const [buttons, setButtons] = useState({ top: false, bottom: false });
  useEffect(() => {
    const el = scrollEl;
    if (!el) return;
    let attached = false;
    let lastCheck = 0;
    let trailing: ReturnType<typeof setTimeout> | null = null;
    const check = () => {
      lastCheck = Date.now();
      const many = items.length > MIN_ITEMS_FOR_BUTTONS;
      setButtons({ bottom: many && !nearBottom.current, top: many && el.scrollTop >= NEAR_EDGE_PX });
    };
    const onScroll = () => {
      try {
        const near = el.scrollHeight - el.scrollTop - el.clientHeight < NEAR_EDGE_PX;
        if (near !== nearBottom.current) {
          nearBottom.current = near;
          useAppStore.getState().setActiveSessionNearBottom(near);
        }
        if (Date.now() - lastCheck >= SCROLL_CHECK_MS) check();
        else if (!trailing) trailing = setTimeout(() => ((trailing = null), check()), SCROLL_CHECK_MS);
        const p = useAppStore.getState().pagination;
        if (positionedFor.current === sessionKey && el.scrollTop < AUTO_LOAD_PX && !applyingAnchor.current && p.hasMore && !p.isLoadingMore) requestEarlier();
      } catch (e) {
        console.error("Scroll handler error:", e);
      }
    };
    const start = setTimeout(() => {
      attached = true;
      el.addEventListener("scroll", onScroll, { passive: true });
      check();
    }, LISTENER_DELAY_MS);
    return () => {
      clearTimeout(start);
      if (trailing) clearTimeout(trailing);
      if (attached) el.removeEventListener("scroll", onScroll);
    };
  }, [scrollEl, items.length, sessionKey, requestEarlier]);

  // ---- reaching messages: search matches and targets ---------------------------------------
  const lookup = useRef<string | null>(null);
  const ensureLoaded = useCallback((uuid: string, onMissing?: () => void) => {
    if (lookup.current !== null) return;
    lookup.current = uuid;
    void useAppStore
      .getState()
      .ensureMessageLoaded(uuid)
      .then((ok) => {
        if (!ok) onMissing?.();
      })
      .finally(() => {
        lookup.current = null;
      });
  }, []);

  const currentMatch = sessionSearch.currentMatchIndex >= 0 ? sessionSearch.matches[sessionSearch.currentMatchIndex] : undefined;
  useEffect(() => {
    if (!currentMatch || !scrollEl) return;
    const uuid = currentMatch.messageUuid;
    if (!indexByUuid.has(uuid)) {
      if (useAppStore.getState().pagination.hasMore) ensureLoaded(uuid);
      return;
    }
    const h = setTimeout(() => {
      const rowSel = `[data-message-uuid="${CSS.escape(uuid)}"]`;
      const current = () => scrollEl.querySelector(`${rowSel} [data-search-highlight="current"]`);
      const hit = current();
      if (hit) {
        hit.scrollIntoView({ block: "center", behavior: "smooth" });
        return;
      }
      const index = latest.current.getScrollIndex(uuid);
      if (index !== undefined) {
        virtualizer.scrollToIndex(index, { align: "center" });
        later(() => (current() ?? scrollEl.querySelector(rowSel))?.scrollIntoView({ block: "center", behavior: "smooth" }), MATCH_SCROLL_DELAY_MS);
      } else {
        scrollEl.querySelector(rowSel)?.scrollIntoView({ block: "center", behavior: "smooth" });
      }
    }, MATCH_SCROLL_DELAY_MS);
    return () => clearTimeout(h);
  }, [currentMatch, indexByUuid, scrollEl, virtualizer, ensureLoaded, later]);

  const scrolledTarget = useRef<string | null>(null);
  useEffect(() => {
    if (!targetMessageUuid) {
      scrolledTarget.current = null;
      return;
    }
    if (!scrollEl || items.length === 0 || scrolledTarget.current === targetMessageUuid) return;
    const index = getScrollIndex(targetMessageUuid);
    const clear = () => useAppStore.getState().clearTargetMessage();
    if (index === undefined) {
      if (useAppStore.getState().pagination.hasMore) ensureLoaded(targetMessageUuid, clear);
      else if (lookup.current === null) clear();
      return;
    }
    scrolledTarget.current = targetMessageUuid;
    const show = (behavior?: "smooth") => {
      const i = latest.current.getScrollIndex(targetMessageUuid);
      if (i !== undefined) virtualizer.scrollToIndex(i, { align: "start", ...(behavior ? { behavior } : {}) });
    };
    // The last step scrolls smoothly.
    SETTLE_STEPS_MS.forEach((ms, n) => later(() => show(n === SETTLE_STEPS_MS.length - 1 ? "smooth" : undefined), ms));
    later(() => {
      if (useAppStore.getState().targetMessageUuid === targetMessageUuid) clear();
    }, TARGET_CLEAR_MS);
  }, [targetMessageUuid, scrollEl, items, getScrollIndex, virtualizer, ensureLoaded, later]);

  // ---- Alt+ArrowUp / Alt+ArrowDown: previous or next prompt ---------------------------------
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || e.defaultPrevented) return;
      if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
      if (isEditable(document.activeElement)) return;
      const state = useAppStore.getState();
      let from: number | undefined = state.targetMessageUuid ? getScrollIndex(state.targetMessageUuid) : undefined;
      if (from === undefined && scrollEl) {
        const top = scrollEl.scrollTop;
        from = virtualizer.getVirtualItems().find((r) => r.end > top + 2 && items[r.index]?.type === "message")?.index;
      }
      if (from === undefined) return;
      const step = e.key === "ArrowDown" ? 1 : -1;
      for (let i = from + step; i >= 0 && i < items.length; i += step) {
        const it = items[i]!;
        if (it.type !== "message" || it.isGroupMember || it.isProgressGroupMember || it.isTaskOperationGroupMember) continue;
        if (!isRealPrompt(classifyMessage(it.message)) || !it.message.uuid) continue;
        e.preventDefault();
        state.navigateToMessage(it.message.uuid, { historyMode: "replace" });
        return;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [items, getScrollIndex, scrollEl, virtualizer]);

  // ---- floating day label ------------------------------------------------------------
  const firstRendered = virtualRows[0]?.index ?? -1;
  const [dateVisible, setDateVisible] = useState(false);
  useEffect(() => {
    if (firstRendered < 0) return;
    setDateVisible(true);
    const h = setTimeout(() => setDateVisible(false), DATE_FADE_MS);
    return () => clearTimeout(h);
  }, [firstRendered]);
  const dayStamp = firstRendered >= 0 ? dayLabelAt(items, firstRendered) : null;

  const matchUuids = useMemo(() => new Set(sessionSearch.matches.map((m) => m.messageUuid)), [sessionSearch.matches]);

  const onOpenSubagent = useMemo(() => {
    if (store.subagentSessions.length === 0) return null;
    return (toolUseId: string) => {
      const path = store.toolUseToSubagentMap.get(toolUseId);
      const row = path !== undefined ? store.subagentSessions.find((r) => r.file_path === path) : store.subagentSessions.length === 1 ? store.subagentSessions[0] : undefined;
      if (row) void navigateToSubagent(row);
    };
  }, [store.subagentSessions, store.toolUseToSubagentMap, navigateToSubagent]);

  // ---- drawing -------------------------------------------------------------------------
  if ((isLoading || store.isLoadingMessages) && messages.length === 0) {
    return (
      <div className="flex h-full items-center justify-center gap-2 text-muted-foreground" data-testid="messages-loading">
        <Loader2 className="h-5 w-5 animate-spin" aria-hidden />
        {t("messageViewer.loadingMessages")}
      </div>
    );
  }
  if (messages.length === 0) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-1 text-center text-muted-foreground" data-testid="messages-empty">
        <p className="text-px14 font-medium text-foreground">{t("messageViewer.noMessages")}</p>
        <p className="whitespace-pre-line text-px12">{t("messageViewer.noMessagesDescription")}</p>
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
      <SearchToolbar {...props} sessionKey={sessionKey} />
      {!isCaptureMode && <FilterBar loaded={loaded} filtered={filtered.length} hasParallelTasks={hasParallelTasks} />}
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
                    <HiddenPlaceholder count={item.hiddenCount} uuids={item.hiddenUuids} />
                  ) : (
                    <QuorelMessageNode
                      item={item}
                      insideSubagent={insideSubagent}
                      filter={messageFilter}
                      search={queryActive ? { query: sessionSearch.query, currentMatchIndex: currentMatch && currentMatch.messageUuid === item.message.uuid ? currentMatch.matchIndex : null } : null}
                      onOpenSubagent={onOpenSubagent}
                      isCurrent={currentUuid === item.message.uuid}
                      isMatch={matchUuids.has(item.message.uuid ?? "")}
                    />
                  )}
                </div>
              );
            })}
          </div>
        </div>
        {items.length > 0 && scrollEl && dayStamp && (
          <div role="status" aria-live="polite" className={cn("pointer-events-none absolute left-1/2 top-2 -translate-x-1/2 rounded-full bg-popover px-3 py-0.5 text-px11 shadow transition-opacity", dateVisible ? "opacity-100" : "opacity-0")}>
            {formatDayLabel(dayStamp, t, i18n.language)}
          </div>
        )}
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
