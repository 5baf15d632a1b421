// The side panel that lists one line per message and jumps to the one chosen.
import { useVirtualizer } from "@tanstack/react-virtual";
import { AlertTriangle, Bot, ChevronLeft, ChevronRight, FileText, List, MessageSquare, Settings, Terminal, User, Wrench, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent as ReactMouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { isMac } from "../../../app/platform";
import { cn } from "../../../lib/cn";
import { formatHourMinute, formatNumber } from "../../../lib/format";
import { isFailedTaskStatus, type MessageKind, type QuorelMessage } from "../../../renderers/content/model";
import { useAppSelector, useAppStore } from "../../../store";
import { selectNavigator } from "../../../store/selectors";
import { detectParallelTasks } from "../assembly";
import { estimateEntryHeight, kindStyle, navigatorEntries, shownEntries, type NavigatorEntry } from "./entries";

export interface MessageNavigatorProps {
  messages: QuorelMessage[];
  width?: number;
  isResizing?: boolean;
  onResizeStart?: (e: ReactMouseEvent) => void;
  isCollapsed: boolean;
  onToggleCollapse(): void;
  asideId?: string;
}

const KIND_ICONS: Record<MessageKind, typeof User> = {
  prompt: User,
  command: Terminal,
  "agent-update": Bot,
  summary: FileText,
  reply: MessageSquare,
  tool: Wrench,
  context: Settings,
  system: Settings,
};

function NavigatorEntryRow({ entry, selected, focused, onChoose, onKey, label }: {
  entry: NavigatorEntry;
  selected: boolean;
  focused: boolean;
  onChoose(): void;
  onKey(e: KeyboardEvent<HTMLButtonElement>): void;
  label: string;
}) {
  const { t, i18n } = useTranslation();
  const style = kindStyle(entry.kind);
  const Icon = KIND_ICONS[entry.kind] ?? Settings;
  const failed = isFailedTaskStatus(entry.status);
  const time = entry.timestamp ? new Date(entry.timestamp) : null;
  return (
    <button
      type="button"
      role="option"
      aria-selected={selected}
      tabIndex={focused ? 0 : -1}
      aria-label={t("navigator.a11y.entryLabel", { role: label, turnIndex: entry.turnIndex })}
      onClick={onChoose}
      onKeyDown={onKey}
      data-testid="navigator-entry"
      className={cn("flex w-full flex-col gap-0.5 rounded px-2 py-1.5 text-left text-px12 hover:bg-muted", selected && "bg-accent")}
    >
      <span className="flex items-center gap-1.5 text-muted-foreground">
        <Icon className="h-3.5 w-3.5" style={{ color: `var(${failed ? "--destructive" : style.color})` }} aria-hidden />
        <span>#{entry.turnIndex}</span>
        {entry.hasToolUse && entry.kind !== "tool" && <Wrench className="h-3 w-3" aria-hidden />}
        {failed && <AlertTriangle className="h-3 w-3 text-destructive" aria-hidden />}
        {time && !Number.isNaN(time.getTime()) && <span className="ml-auto">{formatHourMinute(time, i18n.language)}</span>}
      </span>
      <span className="line-clamp-2 break-words text-foreground">{entry.preview || label}</span>
    </button>
  );
}

export function MessageNavigator({ messages, width, isResizing, onResizeStart, isCollapsed, onToggleCollapse, asideId = "message-navigator" }: MessageNavigatorProps) {
  const { t, i18n } = useTranslation();
  const { targetMessageUuid, userOnlyFilter, showParallelTasksInNavigator } = useAppSelector(selectNavigator);
  const [filterText, setFilterText] = useState("");
  const label = useCallback((kind: MessageKind) => t(kindStyle(kind).labelKey), [t]);
  const parallel = useMemo(() => detectParallelTasks(messages), [messages]);
  const all = useMemo(() => navigatorEntries(messages, showParallelTasksInNavigator, parallel), [messages, showParallelTasksInNavigator, parallel]);
  const hasParallel = parallel.size > 0;
  const shown = useMemo(() => shownEntries(all, userOnlyFilter, filterText, label), [all, userOnlyFilter, filterText, label]);

  const listRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => listRef.current,
    estimateSize: (i) => estimateEntryHeight(shown[i]),
    getItemKey: (i) => shown[i]?.uuid ?? i,
    overscan: 5,
  });

  const [focus, setFocus] = useState(0);
  useEffect(() => {
    const target = targetMessageUuid ? shown.findIndex((e) => e.uuid === targetMessageUuid) : -1;
    setFocus((f) => (shown.length === 0 ? 0 : target >= 0 ? target : Math.min(f, shown.length - 1)));
  }, [shown, targetMessageUuid]);

  const moveTo = (i: number) => {
    const next = Math.max(0, Math.min(shown.length - 1, i));
    setFocus(next);
    virtualizer.scrollToIndex(next);
    requestAnimationFrame(() => listRef.current?.querySelector<HTMLElement>(`[data-nav-index="${next}"] button`)?.focus());
  };
  const onKey = (e: KeyboardEvent<HTMLButtonElement>, i: number) => {
    if (e.altKey) return;
    const moves: Record<string, number> = { ArrowDown: i + 1, ArrowUp: i - 1, Home: 0, End: shown.length - 1 };
    if (e.key in moves) {
      e.preventDefault();
      moveTo(moves[e.key]!);
    }
  };
  const choose = (uuid: string) => useAppStore.getState().navigateToMessage(uuid);

  if (isCollapsed) {
    return (
      <aside id={asideId} aria-label={t("navigator.title")} className="flex w-12 shrink-0 flex-col items-center gap-2 border-l border-border py-2">
        <button type="button" aria-label={t("navigator.toggle")} onClick={onToggleCollapse} className="rounded p-1 hover:bg-muted">
          <ChevronLeft className="h-4 w-4" aria-hidden />
        </button>
        <List className="h-4 w-4 text-muted-foreground" aria-hidden />
        <span className="text-px11 text-muted-foreground">{formatNumber(all.length, i18n.language)}</span>
      </aside>
    );
  }

  const keys = isMac() ? "⌥↑ / ⌥↓" : "Alt+↑ / Alt+↓";
  const hint = t("navigator.promptJumpHint", { keys });
  const helpId = `${asideId}-help`;
  return (
    <aside id={asideId} aria-label={t("navigator.title")} className={cn("relative flex shrink-0 flex-col border-l border-border", isResizing && "select-none")} style={width === undefined ? undefined : { width }}>
      {onResizeStart && <div className="absolute left-0 top-0 h-full w-1 cursor-col-resize" onMouseDown={onResizeStart} aria-hidden />}
      <div className="flex items-center gap-1 border-b border-border px-2 py-1.5">
        <h2 className="text-px13 font-semibold">{t("navigator.title")}</h2>
        <span className="text-px11 text-muted-foreground">{formatNumber(shown.length, i18n.language)}</span>
        <span className="ml-auto flex items-center gap-1">
          <button type="button" aria-pressed={userOnlyFilter} aria-label={t("navigator.userOnly")} title={`${t("navigator.userOnly")}\n${hint}`} onClick={() => useAppStore.getState().toggleUserOnlyFilter()} className={cn("rounded p-1", userOnlyFilter ? "bg-accent" : "hover:bg-muted")}>
            <User className="h-3.5 w-3.5" aria-hidden />
          </button>
          {hasParallel && (
            <button type="button" aria-pressed={showParallelTasksInNavigator} aria-label={t("navigator.showParallelTasks")} title={t("navigator.showParallelTasks")} onClick={() => useAppStore.getState().toggleShowParallelTasksInNavigator()} className={cn("rounded p-1", showParallelTasksInNavigator ? "bg-accent" : "hover:bg-muted")}>
              <Bot className="h-3.5 w-3.5" aria-hidden />
            </button>
          )}
          <button type="button" aria-label={t("navigator.toggle")} onClick={onToggleCollapse} className="rounded p-1 hover:bg-muted">
            <ChevronRight className="h-3.5 w-3.5" aria-hidden />
          </button>
        </span>
      </div>
      <div className="relative px-2 py-1.5">
        <input type="text" value={filterText} onChange={(e) => setFilterText(e.target.value)} placeholder={t("navigator.filter")} aria-label={t("navigator.filter")} className="w-full rounded border border-input bg-background px-2 py-1 pr-6 text-px12" />
        {filterText !== "" && (
          <button type="button" aria-label={t("common.cancel", { defaultValue: "Cancel" })} onClick={() => setFilterText("")} className="absolute right-3 top-1/2 -translate-y-1/2">
            <X className="h-3 w-3" aria-hidden />
          </button>
        )}
      </div>
      <p id={helpId} className="sr-only">
        {t("navigator.a11y.keyboardHelp")} {hint}
      </p>
      {shown.length === 0 ? (
        <p className="px-3 py-4 text-center text-px12 text-muted-foreground">{filterText.trim() !== "" ? t("messageViewer.noSearchResults") : t("navigator.noMessages")}</p>
      ) : (
        <div ref={listRef} role="listbox" aria-label={t("navigator.title")} aria-describedby={helpId} className="min-h-0 flex-1 overflow-y-auto px-1 scrollbar-thin">
          <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((row) => {
              const entry = shown[row.index]!;
              return (
                <div key={row.key} data-index={row.index} data-nav-index={row.index} ref={virtualizer.measureElement} className="absolute left-0 top-0 w-full" style={{ transform: `translateY(${row.start}px)` }}>
                  <NavigatorEntryRow entry={entry} selected={entry.uuid === targetMessageUuid} focused={row.index === focus} label={label(entry.kind)} onChoose={() => choose(entry.uuid)} onKey={(e) => onKey(e, row.index)} />
                </div>
              );
            })}
          </div>
        </div>
      )}
    </aside>
  );
}
