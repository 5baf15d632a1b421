// The selected project's sessions: sorted, filtered and paged, with the row actions and the
// selection mode for batch actions.
import { useVirtualizer } from "@tanstack/react-virtual";
import {
  AlertCircle,
  Archive,
  ArrowDownWideNarrow,
  ArrowUpNarrowWide,
  CheckSquare,
  FileText,
  MoreHorizontal,
  Search,
  Square,
  Wrench,
  X,
} from "lucide-react";
import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { toast } from "sonner";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";
import { copyWithNotice } from "./copy";
import { cn } from "../../lib/cn";
import { placePopup } from "../../lib/placement";
import { entrypointKind, isArchivedSession, SOURCE_FILTERS } from "../../lib/providers";
import { useAppSelector, useAppStore } from "../../store";
import { selectProjectSessions, selectSessionListSettings } from "../../store/selectors";
import type { QuorelSession } from "../../api/types";
import { useMenuDismiss } from "../hooks/useMenuDismiss";
import { Button, Input } from "../../lib/ui/controls";
import { ErrorState, Skeleton } from "../../lib/ui/loading";
import {
  displayName,
  isCliSynced,
  isNamed,
  resumeCommandFor,
  rowOffers,
  rowProject,
  SESSION_ROW_HEIGHT,
  shouldAutoLoad,
  VIRTUALIZE_FROM,
  visibleSessions as visibleSessionsOf,
} from "./model";
import { SelectionToolbar } from "./SelectionToolbar";

export type SessionListVariant = "default" | "worktree" | "main" | "pane";

export interface SessionListProps {
  sessions: QuorelSession[];
  sessionsTotal?: number;
  hasMoreSessions: boolean;
  selectedSession: QuorelSession | null;
  isLoading: boolean;
  isLoadingMoreSessions: boolean;
  onSessionSelect(session: QuorelSession): void;
  onSessionHover?(session: QuorelSession): void;
  onLoadMoreSessions(): void;
  formatTimeAgo(value: string): string;
  variant?: SessionListVariant;
  listHeight?: number;
  /** Why the list could not be read, shown in its place with a way to read it again. */
  error?: string | null;
  onRetry?(): void;
}

const MAX_LIST_HEIGHT = 400;
const OVERSCAN = 5;

interface MenuState {
  session: QuorelSession;
  x: number;
  y: number;
}

function useSessionActions() {
  const { t } = useTranslation();
  return {
    copyId: (s: QuorelSession) => void copyWithNotice(s.actual_session_id, t("session.copiedSessionId")),
    copyPath: (s: QuorelSession) => void copyWithNotice(s.file_path, t("session.copiedFilePath")),
    copyResume: (s: QuorelSession) => {
      const st = useAppStore.getState();
      const result = resumeCommandFor(s, rowProject(s, st.selectedProject, st.sessions, st.projects), st.userMetadata);
      if (result.kind === "unavailableLocation") toast.error(t("session.resumeUnavailableLocation"));
      else if (result.kind === "none") toast.error(t("session.copyResumeCommandError"));
      else void copyWithNotice(result.command, result.withCwd ? t("session.copiedResumeCommand") : t("session.copiedResumeCommandNoCwd"));
    },
    reveal: (s: QuorelSession) => useAppStore.getState().revealSessionFile(s),
  };
}

function SessionMenuEntries({ session, close }: { session: QuorelSession; close: () => void }) {
  const { t } = useTranslation();
  const actions = useSessionActions();
  const offers = useAppStore(useShallow((st) => rowOffers(session, rowProject(session, st.selectedProject, st.sessions, st.projects))));
  const entry = (label: string, run: () => void) => (
    <button
      type="button"
      role="menuitem"
      className="block w-full rounded px-2 py-1 text-left hover:bg-muted"
      onClick={(e) => {
        e.stopPropagation();
        close();
        run();
      }}
    >
      {label}
    </button>
  );
  return (
    <>
      {entry(t("session.copySessionId"), () => actions.copyId(session))}
      {offers.resume && entry(t("session.copyResumeCommand"), () => actions.copyResume(session))}
      {entry(t("session.copyFilePath"), () => actions.copyPath(session))}
      {offers.reveal && entry(t("session.showJsonlFile"), () => void actions.reveal(session))}
    </>
  );
}

interface RowProps {
  session: QuorelSession;
  selected: boolean;
  selectionMode: boolean;
  checked: boolean;
  formatTimeAgo(value: string): string;
  onClick(e: ReactMouseEvent, session: QuorelSession): void;
  onToggleCheck(session: QuorelSession): void;
  onHover?(session: QuorelSession): void;
  onMenu(session: QuorelSession, x: number, y: number): void;
}

function SessionRow({ session, selected, selectionMode, checked, formatTimeAgo, onClick, onToggleCheck, onHover, onMenu }: RowProps) {
  const { t } = useTranslation();
  const metadata = useAppStore((st) => st.userMetadata);
  const name = displayName(session, metadata);
  const named = isNamed(session, metadata);
  const synced = isCliSynced(session, metadata);
  const kind = entrypointKind(session.entrypoint);
  return (
    <div
      role="option"
      aria-selected={selected}
      data-testid="session-row"
      className={cn("group sidebar-item flex h-[84px] cursor-pointer select-none items-start gap-2", selected && "active")}
      onMouseDown={(e) => {
        // A modifier click picks rows; it must not start a text selection.
        if (!selectionMode && (e.shiftKey || e.ctrlKey || e.metaKey)) e.preventDefault();
      }}
      onClick={(e) => onClick(e, session)}
      onMouseEnter={() => onHover?.(session)}
      onContextMenu={(e) => {
        if (selectionMode) return;
        e.preventDefault();
        onMenu(session, e.clientX, e.clientY);
      }}
    >
      {selectionMode && (
        <button
          type="button"
          role="checkbox"
          aria-checked={checked}
          className="mt-0.5"
          onClick={(e) => {
            e.stopPropagation();
            onToggleCheck(session);
          }}
        >
          {checked ? <CheckSquare className="h-4 w-4" aria-hidden /> : <Square className="h-4 w-4" aria-hidden />}
        </button>
      )}
      {isArchivedSession(session) ? (
        <span title={`${t("session.item.archived")} — ${t("session.item.archivedDescription")}`}>
          <Archive className="mt-0.5 h-4 w-4 shrink-0 text-muted-foreground" aria-label={t("session.item.archived")} />
        </span>
      ) : (
        <FileText className="mt-0.5 h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
      )}
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-1">
          {synced && (
            <span className="rounded bg-accent/20 px-1 text-px10 font-semibold" title={`${t("session.cliSync.title")} — ${t("session.cliSync.description")}`}>
              {t("session.cliSync.badge")}
            </span>
          )}
          <span className={cn("line-clamp-2 text-px13", named && "font-semibold")} data-testid="session-name">
            {name || t("session.summaryNotFound")}
          </span>
        </div>
        <div className="mt-1 flex flex-wrap items-center gap-x-2 text-px11 text-muted-foreground">
          <span title={t("session.item.lastModified")}>{formatTimeAgo(session.last_modified)}</span>
          <span>{t("session.item.messageCount", { count: session.message_count })}</span>
          {session.storage_type && <span>{t(`session.item.storageType.${session.storage_type.toLowerCase()}`, { defaultValue: session.storage_type })}</span>}
          {kind && <span className="rounded border border-border px-1">{t(`session.item.entrypoint.${kind}`)}</span>}
          {session.has_tool_use && <Wrench className="h-3 w-3" aria-label={t("session.item.containsToolUse")} />}
          {session.has_errors && <AlertCircle className="h-3 w-3 text-destructive" aria-label={t("session.item.containsErrors")} />}
        </div>
      </div>
      {!selectionMode && (
        <button
          type="button"
          className="opacity-0 group-hover:opacity-100 focus:opacity-100"
          aria-label={t("session.actions")}
          title={t("session.actions")}
          onClick={(e) => {
            e.stopPropagation();
            const r = e.currentTarget.getBoundingClientRect();
            onMenu(session, r.left, r.bottom);
          }}
        >
          <MoreHorizontal className="h-4 w-4" aria-hidden />
        </button>
      )}
    </div>
  );
}

export function SessionList(props: SessionListProps) {
  const { t } = useTranslation();
  const { variant = "default", sessions, isLoading, hasMoreSessions, isLoadingMoreSessions } = props;
  const total = props.sessionsTotal ?? sessions.length;
  const st = useAppSelector(selectSessionListSettings);
  const store = useAppStore.getState;
  const [query, setQuery] = useState("");
  const [menu, setMenu] = useState<MenuState | null>(null);
  const visible = useMemo(() => visibleSessionsOf(sessions, st.order, st.source, query, st.metadata), [sessions, st.order, st.source, query, st.metadata]);
  const visibleIds = useMemo(() => visible.map((s) => s.session_id), [visible]);
  const checkedIds = useMemo(() => new Set(st.selectionIds), [st.selectionIds]);
  const scroller = useRef<HTMLDivElement>(null);
  const countAtLastLoad = useRef<number | null>(null);
  const virtual = visible.length >= VIRTUALIZE_FROM;
  const height = variant === "pane" && props.listHeight ? props.listHeight : Math.min(SESSION_ROW_HEIGHT * visible.length, MAX_LIST_HEIGHT);
  const virtualizer = useVirtualizer({
    count: virtual ? visible.length : 0,
    getScrollElement: () => scroller.current,
    estimateSize: () => SESSION_ROW_HEIGHT,
    overscan: OVERSCAN,
  });
  const rendered = virtualizer.getVirtualItems();
  const lastRendered = rendered.length > 0 ? rendered[rendered.length - 1]!.index : -1;

  useEffect(() => {
    if (!virtual) return;
    if (
      shouldAutoLoad({
        order: st.order,
        source: st.source,
        query,
        hasMore: hasMoreSessions,
        loading: isLoading || isLoadingMoreSessions,
        lastRendered,
        visibleCount: visible.length,
        countAtLastLoad: countAtLastLoad.current,
      })
    ) {
      countAtLastLoad.current = visible.length;
      props.onLoadMoreSessions();
    }
  });

  useMenuDismiss(menu, "[data-session-menu]", () => setMenu(null));

  const onRowClick = (e: ReactMouseEvent, session: QuorelSession) => {
    const modifier = e.shiftKey || e.ctrlKey || e.metaKey;
    if (st.selectionMode || modifier) {
      if (!st.selectionMode) {
        store().enterSessionSelectionMode();
        const current = props.selectedSession;
        if (current && current.session_id !== session.session_id && visibleIds.includes(current.session_id)) {
          store().handleSessionSelectionClick(current.session_id, visibleIds);
        }
      }
      store().handleSessionSelectionClick(session.session_id, visibleIds, { shift: e.shiftKey });
      return;
    }
    if (props.selectedSession?.file_path !== session.file_path) props.onSessionSelect(session);
  };

  const row = (session: QuorelSession) => (
    <SessionRow
      key={session.session_id}
      session={session}
      selected={props.selectedSession?.file_path === session.file_path}
      selectionMode={st.selectionMode}
      checked={checkedIds.has(session.session_id)}
      formatTimeAgo={props.formatTimeAgo}
      onClick={onRowClick}
      onToggleCheck={(s) => store().handleSessionSelectionClick(s.session_id, visibleIds)}
      onHover={props.onSessionHover}
      onMenu={(s, x, y) => setMenu({ session: s, x, y })}
    />
  );

  const showFilterBar = sessions.length >= 3 || total >= 3;
  const indent = variant === "pane" ? "" : variant === "default" ? "ml-4 border-l border-sidebar-border pl-1" : "ml-7 border-l border-dashed border-sidebar-border pl-1";

  return (
    <div className={cn("flex flex-col", variant === "pane" && "h-full", indent)} data-testid="session-list">
      {showFilterBar && (
        <div className="flex flex-wrap items-center gap-1 px-1 py-1">
          <div className="relative min-w-0 flex-1">
            <Search className="pointer-events-none absolute left-2 top-1/2 h-3 w-3 -translate-y-1/2 text-muted-foreground" aria-hidden />
            <Input value={query} onChange={(e) => setQuery(e.target.value)} placeholder={t("session.filter.searchPlaceholder")} aria-label={t("session.filter.searchPlaceholder")} className="h-7 pl-6 pr-6 text-px12" />
            {query !== "" && (
              <button type="button" className="absolute right-2 top-1/2 -translate-y-1/2" aria-label={t("session.filter.clearSearch")} onClick={() => setQuery("")}>
                <X className="h-3 w-3" aria-hidden />
              </button>
            )}
          </div>
          <Button variant="ghost" size="icon-sm" aria-pressed={st.selectionMode} title={st.selectionMode ? t("session.selection.exit") : t("session.selection.enter")} aria-label={st.selectionMode ? t("session.selection.exit") : t("session.selection.enter")} onClick={() => store().toggleSessionSelectionMode()}>
            <CheckSquare className="h-3.5 w-3.5" aria-hidden />
          </Button>
          <Button
            variant="ghost"
            size="icon-sm"
            data-testid="session-sort"
            title={st.order === "newest" ? t("session.filter.sortOldestFirst") : t("session.filter.sortNewestFirst")}
            aria-label={st.order === "newest" ? t("session.filter.sortOldestFirst") : t("session.filter.sortNewestFirst")}
            onClick={() => void store().setSessionSortOrder(st.order === "newest" ? "oldest" : "newest")}
          >
            {st.order === "newest" ? <ArrowDownWideNarrow className="h-3.5 w-3.5" aria-hidden /> : <ArrowUpNarrowWide className="h-3.5 w-3.5" aria-hidden />}
          </Button>
          <div role="group" aria-label={t("session.filter.source.label")} className="flex w-full items-center gap-1 text-px10">
            <span className="text-muted-foreground">{t("session.filter.source.label")}</span>
            {SOURCE_FILTERS.map((f) => (
              <button key={f} type="button" aria-pressed={st.source === f} className={cn("rounded border border-border px-1", st.source === f && "bg-accent text-accent-foreground")} onClick={() => void store().setSessionEntrypointFilter(f)}>
                {t(`session.filter.source.${f}`)}
              </button>
            ))}
          </div>
        </div>
      )}
      {st.selectionMode && <SelectionToolbar
          visible={visible}
          sessions={sessions}
          total={total}
          hasMore={hasMoreSessions}
          filterVisible={(rows) => visibleSessionsOf(rows, st.order, st.source, query, st.metadata)}
        />}
      {isLoading ? (
        <div className="space-y-2 p-2">
          {Array.from({ length: variant === "worktree" || variant === "main" ? 2 : 3 }, (_, i) => (
            <Skeleton key={i} className="h-14 w-full" />
          ))}
        </div>
      ) : sessions.length === 0 && props.error ? (
        <ErrorState title={t("session.listLoadError")} detail={props.error} onRetry={props.onRetry} testId="session-list-error" className="p-3" />
      ) : sessions.length === 0 && !hasMoreSessions ? (
        <p className="px-2 py-2 text-px12 text-muted-foreground">{t("session.noSessions")}</p>
      ) : visible.length === 0 && sessions.length > 0 ? (
        <p className="px-2 py-2 text-px12 text-muted-foreground">{t("session.filter.noResults")}</p>
      ) : virtual ? (
        <div ref={scroller} role="listbox" aria-label={t("session.listLabel")} style={{ height }} className="overflow-y-auto scrollbar-thin" data-testid="session-scroller">
          <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
            {rendered.map((v) => (
              <div key={visible[v.index]!.session_id} style={{ position: "absolute", top: 0, left: 0, right: 0, height: SESSION_ROW_HEIGHT, transform: `translateY(${v.start}px)` }}>
                {row(visible[v.index]!)}
              </div>
            ))}
          </div>
        </div>
      ) : (
        <div role="listbox" aria-label={t("session.listLabel")} className={cn(variant === "pane" && "min-h-0 flex-1 overflow-y-auto")}>
          {visible.map(row)}
        </div>
      )}
      {hasMoreSessions && (
        <div className="px-1 py-1">
          <Button variant="outline" size="sm" className="w-full" disabled={isLoadingMoreSessions} onClick={props.onLoadMoreSessions} data-testid="session-load-more">
            {isLoadingMoreSessions ? t("common.loading") : t("session.loadMore")}
          </Button>
          <p className="pt-0.5 text-center text-px10 text-muted-foreground">
            {Math.min(sessions.length, total)} / {total}
          </p>
        </div>
      )}
      {menu && (
        <div
          data-session-menu=""
          role="menu"
          className="fixed z-50 min-w-44 rounded-md border border-border bg-popover p-1 text-px12 shadow-lg"
          style={(() => {
            const p = placePopup({ x: menu.x, y: menu.y }, { width: 180, height: 130 });
            return { left: p.x, top: p.y };
          })()}
        >
          <SessionMenuEntries session={menu.session} close={() => setMenu(null)} />
        </div>
      )}
    </div>
  );
}


/** The list over the store's sessions of the selected project. */
export function StoreSessionList(props: Pick<SessionListProps, "onSessionSelect" | "variant" | "listHeight" | "formatTimeAgo">) {
  const s = useAppSelector(selectProjectSessions);
  const retry = () => {
    const st = useAppStore.getState();
    if (st.selectedProject) void st.reloadProjectSessions(st.selectedProject);
  };
  return <SessionList {...s} {...props} onLoadMoreSessions={() => void useAppStore.getState().loadMoreSessions()} onRetry={retry} />;
}
