// The left-hand pane: a keyboard-navigable tree of every provider's projects, with provider
// and text filters, three groupings and a context menu; the selected project's sessions
// show under its row unless the shell has a sessions pane.
import { AlertTriangle, ChevronDown, ChevronRight, FolderGit2, FolderOpen, FolderTree, GitBranch, List, PanelLeftClose, PanelLeftOpen, Search, X } from "lucide-react";
import { useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { toast } from "sonner";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";
import { copyText } from "../../lib/clipboard";
import { formatTimeAgo } from "../../lib/format";
import { cn } from "../../lib/cn";
import { placePopup } from "../../lib/placement";
import { inCatalogueOrder, normalizeProviderId, paletteColor, providerBadge, providerDisplayName, type ProviderId } from "../../lib/providers";
import { useAppStore } from "../../store";
import type { QuorelProject, QuorelSession } from "../../store/types";
import { StoreSessionList } from "../sessions/SessionList";
import { useMenuDismiss } from "../hooks/useMenuDismiss";
import { Button, Input } from "../ui/controls";
import {
  announcementText,
  buildTree,
  chipClick,
  filterProjects,
  groupKeyOf,
  parentBreadcrumb,
  projectDisplayName,
  providerFilterState,
  sameProject,
  samePartsAs,
  selectionLabel,
  UNAVAILABLE_GROUP_KEY,
  worktreeLabel,
  type Announcement,
  type AnnouncementPart,
  type GroupingMode,
  type GroupItem,
  type ProjectItem,
  type TreeItem,
} from "./model";

const FILTERS_OPEN_KEY = "projectTree.providerFiltersOpen";
const TYPEAHEAD_RESET_MS = 500;
const MENU_MARGIN = 8;

export interface ProjectExplorerProps {
  inlineSessions?: boolean;
  width?: number;
  onResizeStart?: (e: { clientX: number; preventDefault(): void }) => void;
  isCollapsed?: boolean;
  onToggleCollapse?: () => void;
  onClose?: () => void;
  asideId?: string;
  onProjectSelect(project: QuorelProject): void;
  onSessionSelect(session: QuorelSession): void;
}

function readFiltersOpen(): boolean {
  try {
    return localStorage.getItem(FILTERS_OPEN_KEY) === "true";
  } catch {
    return false;
  }
}

function ProviderBadge({ provider, label, count, onClick, title }: { provider: string | null | undefined; label?: string | null; count?: number; onClick?: () => void; title?: string }) {
  const { t } = useTranslation();
  const badge = providerBadge(provider);
  const style = {
    background: `color-mix(in oklab, ${paletteColor(badge.base)} 15%, transparent)`,
    "--badge-text": paletteColor(badge.text),
    "--badge-dark": paletteColor(badge.darkText),
  } as React.CSSProperties;
  const text = `${providerDisplayName(t, provider)}${label ? ` (${label})` : ""}${count !== undefined ? ` ${count}` : ""}`;
  const cls = "rounded px-1.5 text-px10 font-medium text-[var(--badge-text)] dark:text-[var(--badge-dark)]";
  if (!onClick) return <span className={cls} style={style}>{text}</span>;
  return (
    <button
      type="button"
      className={cn(cls, "hover:underline")}
      style={style}
      title={title}
      tabIndex={-1}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      {text}
    </button>
  );
}

interface MenuState {
  x: number;
  y: number;
  item: ProjectItem;
}

export function ProjectExplorer(props: ProjectExplorerProps) {
  const { t, i18n } = useTranslation();
  const { inlineSessions = true, asideId = "project-explorer" } = props;
  const s = useAppStore(
    useShallow((st) => ({
      projects: st.projects,
      selectedProject: st.selectedProject,
      selectedSession: st.selectedSession,
      hasLoadedSessions: st.sessions.length > 0,
      providers: st.providers,
      activeProviders: st.activeProviders,
      isDetecting: st.isDetectingProviders,
      isLoadingProjects: st.isLoadingProjects,
      userMetadata: st.userMetadata,
      groupingMode: st.getEffectiveGroupingMode(),
    })),
  );
  const store = useAppStore.getState;
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set());
  const [filtersOpen, setFiltersOpen] = useState(readFiltersOpen);
  const [query, setQuery] = useState("");
  const deferredQuery = useDeferredValue(query);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [focusKey, setFocusKey] = useState<string | null>(null);
  const [announcement, setAnnouncement] = useState<Announcement | null>(null);
  // Saying the same thing again still has to reach the screen reader: flip a trailing blank.
  const announce = (parts: AnnouncementPart[]) => setAnnouncement((prev) => ({ parts, repeat: prev !== null && samePartsAs(prev.parts, parts) && !prev.repeat }));
  const tree = useRef<HTMLDivElement>(null);
  const aside = useRef<HTMLElement>(null);
  const typeahead = useRef({ text: "", timer: 0 as unknown as ReturnType<typeof setTimeout> });

  const filter = useMemo(
    () => providerFilterState(s.projects, s.providers, s.activeProviders, s.isDetecting),
    [s.projects, s.providers, s.activeProviders, s.isDetecting],
  );
  // The store's grouping reads hidden projects from the user data; recompute when it changes.
  const grouped = useMemo(() => store().getGroupedProjects(), [s.projects, s.userMetadata, s.groupingMode]); // eslint-disable-line react-hooks/exhaustive-deps
  const directory = useMemo(() => store().getDirectoryGroupedProjects(), [s.projects, s.userMetadata]); // eslint-disable-line react-hooks/exhaustive-deps
  const visibleProjects = useMemo(() => s.projects.filter((p) => !store().isProjectHidden(p.actual_path)), [s.projects, s.userMetadata]); // eslint-disable-line react-hooks/exhaustive-deps
  const filtered = useMemo(() => filterProjects(visibleProjects, grouped, directory, filter, deferredQuery), [visibleProjects, grouped, directory, filter, deferredQuery]);
  const items = useMemo(() => buildTree(s.groupingMode, filtered, s.selectedProject), [s.groupingMode, filtered, s.selectedProject]);
  const shownCount = filtered.shown.length;
  const multiProvider = filter.everything ? filter.selectable.length > 1 : filter.selection.length > 1;

  useEffect(() => setExpanded(new Set()), [s.groupingMode]);

  // The selected project's row and its group open, and the row scrolls into view.
  useEffect(() => {
    const p = s.selectedProject;
    if (!p) return;
    setExpanded((prev) => {
      const next = new Set(prev);
      next.add(p.path);
      const group = groupKeyOf(items, p);
      if (group) next.add(group);
      return next;
    });
    requestAnimationFrame(() =>
      [...(tree.current?.querySelectorAll<HTMLElement>("[data-project-key]") ?? [])]
        .find((el) => el.dataset.projectKey === p.path)
        ?.scrollIntoView?.({ block: "nearest" }),
    );
    announce([{ key: "project.currentSelection", options: { item: projectDisplayName(p) } }]);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [s.selectedProject, s.groupingMode, s.selectedSession]);

  const applySelection = (next: ProviderId[]) => {
    const ordered = inCatalogueOrder(next);
    if (ordered.length === 0 || (ordered.length === filter.selection.length && ordered.every((id, i) => id === filter.selection[i]))) return;
    const previous = s.activeProviders;
    try {
      store().setActiveProviders(ordered);
      const p = store().selectedProject;
      if (p && !ordered.includes(normalizeProviderId(p.provider))) store().clearProjectSelection();
    } catch (e) {
      store().setActiveProviders(previous);
      console.error("Failed to apply provider selection:", e);
      toast.error(t("common.provider.filterApplyError"));
    }
  };

  const discover = async () => {
    try {
      await store().discoverProviders();
    } catch (e) {
      console.error("Failed to discover providers:", e);
      toast.error(t("common.provider.detectError"));
    }
  };

  const toggle = (key: string, group?: GroupItem) =>
    setExpanded((prev) => {
      const next = new Set(prev);
      if (next.has(key)) {
        next.delete(key);
        // Collapsing a group also collapses its projects.
        for (const c of group?.children ?? []) next.delete(c.key);
      } else next.add(key);
      return next;
    });

  const projectKeys = useMemo(() => new Set(s.projects.map((p) => p.path)), [s.projects]);
  const onProjectClick = (p: QuorelProject) => {
    setExpanded((prev) => {
      const next = new Set(prev);
      if (sameProject(s.selectedProject, p)) next.delete(p.path);
      else {
        for (const k of [...next]) if (projectKeys.has(k)) next.delete(k);
        next.add(p.path);
      }
      return next;
    });
    props.onProjectSelect(p);
  };

  // ---- Roving focus and keys ----
  const treeItems = () => [...(tree.current?.querySelectorAll<HTMLElement>('[role="treeitem"]') ?? [])];
  useLayoutEffect(() => {
    const all = treeItems();
    if (all.length === 0) return;
    const current = all.find((el) => el.dataset.key === focusKey) ?? all.find((el) => el.getAttribute("aria-selected") === "true") ?? all[0]!;
    for (const el of all) el.tabIndex = el === current ? 0 : -1;
  });

  const moveFocus = (el: HTMLElement | undefined) => {
    if (!el) return;
    el.focus();
    setFocusKey(el.dataset.key ?? null);
    const expanded = el.getAttribute("aria-expanded");
    const states = [
      expanded === "true" ? "project.a11y.expandedState" : expanded === "false" ? "project.a11y.collapsedState" : null,
      el.getAttribute("aria-selected") === "true" ? "project.a11y.selectedState" : null,
    ].flatMap((key) => (key ? [{ key }] : []));
    announce([el.dataset.label ?? "", ...states]);
  };

  const onTreeKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const all = treeItems();
    const at = all.indexOf(document.activeElement as HTMLElement);
    if (at < 0) return;
    const key = e.key;
    if (!e.altKey && (key === "ArrowDown" || key === "ArrowUp" || key === "Home" || key === "End")) {
      e.preventDefault();
      const target = key === "ArrowDown" ? all[Math.min(all.length - 1, at + 1)] : key === "ArrowUp" ? all[Math.max(0, at - 1)] : key === "Home" ? all[0] : all[all.length - 1];
      moveFocus(target);
      return;
    }
    if (key === "*") {
      e.preventDefault();
      const level = all[at]!.getAttribute("aria-level");
      let count = 0;
      for (const el of all) {
        if (el !== all[at] && el.dataset.treeExpandable !== undefined && el.getAttribute("aria-level") === level && el.getAttribute("aria-expanded") === "false") {
          count++;
          el.click();
        }
      }
      announce([{ key: "project.expandedSiblingGroups", options: { count } }]);
      return;
    }
    if (key.length === 1 && !e.altKey && !e.ctrlKey && !e.metaKey && key.trim() !== "") {
      const ta = typeahead.current;
      clearTimeout(ta.timer);
      ta.text += key.toLowerCase();
      ta.timer = setTimeout(() => (ta.text = ""), TYPEAHEAD_RESET_MS);
      for (let i = 1; i <= all.length; i++) {
        const el = all[(at + i) % all.length]!;
        if ((el.dataset.label ?? el.textContent ?? "").trim().toLowerCase().startsWith(ta.text)) {
          moveFocus(el);
          break;
        }
      }
    }
  };

  // ---- Context menu ----
  const openMenu = (item: ProjectItem, x: number, y: number) => setMenu({ item, x, y });
  useMenuDismiss(menu, "[data-explorer-menu]", () => setMenu(null), { closeOnScroll: true });

  const copyPath = async (p: QuorelProject) => {
    const path = p.actual_path?.trim() ?? "";
    try {
      if (path === "") throw new Error("empty path");
      await copyText(path);
      toast.success(t("project.pathCopied"));
    } catch {
      toast.error(t("error.clipboardFailed"));
    }
  };

  // ---- Rendering ----
  const renderProject = (item: ProjectItem) => {
    const p = item.project;
    const selected = sameProject(s.selectedProject, p);
    const isOpen = expanded.has(item.key) && selected;
    const hasSessions = p.session_count > 0 || (selected && s.hasLoadedSessions);
    const showsSessions = inlineSessions && hasSessions;
    const label = item.style === "main" ? t("project.main") : item.style === "worktree" ? worktreeLabel(p) : projectDisplayName(p);
    const crumb = item.style === "default" ? parentBreadcrumb(p.actual_path || p.path) : null;
    const unavailable = p.path_status === "unavailable";
    const showCount = item.style !== "default" || p.session_count > 0;
    const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
      if (e.key === "ArrowRight" && showsSessions && !isOpen) {
        e.preventDefault();
        if (!selected) onProjectClick(p);
        else toggle(item.key);
      } else if (e.key === "ArrowLeft" && isOpen) {
        e.preventDefault();
        toggle(item.key);
      } else if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        onProjectClick(p);
      } else if ((e.key === "ContextMenu" || (e.shiftKey && e.key === "F10"))) {
        e.preventDefault();
        const r = e.currentTarget.getBoundingClientRect();
        openMenu(item, r.left + 24, r.bottom);
      }
    };
    return (
      <div key={`${normalizeProviderId(p.provider)}:${item.key}`}>
        <div
          role="treeitem"
          aria-level={item.level}
          aria-selected={selected}
          aria-expanded={showsSessions ? isOpen : undefined}
          data-key={`p:${normalizeProviderId(p.provider)}:${item.key}`}
          data-project-key={item.key}
          data-label={label}
          data-testid="project-row"
          tabIndex={-1}
          className={cn("sidebar-item flex cursor-pointer items-start gap-1.5", selected && "active", item.level > 1 && "pl-5")}
          onClick={() => onProjectClick(p)}
          onKeyDown={onKey}
          onFocus={(e) => setFocusKey(e.currentTarget.dataset.key ?? null)}
          onContextMenu={(e: MouseEvent) => {
            e.preventDefault();
            openMenu(item, e.clientX, e.clientY);
          }}
        >
          <span className="mt-0.5 shrink-0 text-muted-foreground" aria-hidden>
            {showsSessions ? isOpen ? <ChevronDown className="h-3.5 w-3.5" /> : <ChevronRight className="h-3.5 w-3.5" /> : <span className="inline-block w-3.5" />}
          </span>
          {item.style === "worktree" ? <GitBranch className="mt-0.5 h-4 w-4 shrink-0 text-muted-foreground" aria-hidden /> : <FolderGit2 className="mt-0.5 h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />}
          <span className="min-w-0 flex-1">
            <span className="flex items-center gap-1.5">
              <span className="truncate text-px13 font-medium">{label}</span>
              {unavailable && (
                <span title={t("project.pathUnavailablePath", { path: p.actual_path })} aria-label={t("project.pathUnavailable")}>
                  <AlertTriangle className="h-3.5 w-3.5 text-warning" aria-hidden />
                </span>
              )}
              {showCount && <span className="ml-auto text-px11 text-muted-foreground">{p.session_count}</span>}
            </span>
            {crumb && <span className="block truncate text-px11 text-muted-foreground">{crumb}</span>}
            {(multiProvider || item.siblings.length > 0) && (
              <span className="mt-0.5 flex flex-wrap gap-1">
                {multiProvider && <ProviderBadge provider={p.provider} label={p.custom_directory_label} />}
                {item.siblings.map((sib) => (
                  <ProviderBadge
                    key={`${sib.provider}:${sib.path}`}
                    provider={sib.provider}
                    count={sib.session_count}
                    title={t("project.switchProvider", { provider: providerDisplayName(t, sib.provider), count: sib.session_count })}
                    onClick={() => onProjectClick(sib)}
                  />
                ))}
              </span>
            )}
          </span>
        </div>
        {inlineSessions && isOpen && (
          <div role="group">
            <StoreSessionList onSessionSelect={props.onSessionSelect} formatTimeAgo={(v) => formatTimeAgo(v, t, i18n.language)} variant={item.style} />
          </div>
        )}
      </div>
    );
  };

  const renderGroup = (g: GroupItem) => {
    const open = expanded.has(g.key);
    const label = g.labelKey ? t(g.label) : g.label;
    const Icon = g.style === "directory" ? FolderOpen : g.style === "worktree" ? FolderTree : g.key === UNAVAILABLE_GROUP_KEY ? AlertTriangle : FolderOpen;
    return (
      <div key={g.key}>
        <div
          role="treeitem"
          aria-level={1}
          aria-expanded={open}
          aria-label={t("project.a11y.groupToggleLabel", {
            action: open ? t("project.a11y.collapseGroup") : t("project.a11y.expandGroup"),
            label,
            count: g.count,
          })}
          data-tree-expandable=""
          data-key={g.key}
          data-label={label}
          tabIndex={-1}
          className={cn(
            "sidebar-item flex cursor-pointer items-center gap-1.5 text-px12 font-semibold",
            g.style === "temporary" && "text-muted-foreground",
            g.style === "unavailable" && "text-warning",
            g.style === "worktree" && "text-accent",
          )}
          onClick={() => toggle(g.key, g)}
          onKeyDown={(e) => {
            if ((e.key === "ArrowRight" && !open) || (e.key === "ArrowLeft" && open) || e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              toggle(g.key, g);
            }
          }}
          onFocus={(e) => setFocusKey(e.currentTarget.dataset.key ?? null)}
        >
          {open ? <ChevronDown className="h-3.5 w-3.5" aria-hidden /> : <ChevronRight className="h-3.5 w-3.5" aria-hidden />}
          <Icon className="h-4 w-4" aria-hidden />
          <span className="truncate">{label}</span>
          <span className="ml-auto text-px11 font-normal text-muted-foreground">{g.count}</span>
        </div>
        {open && <div role="group">{g.children.map(renderProject)}</div>}
      </div>
    );
  };

  const renderItem = (i: TreeItem) => (i.kind === "group" ? renderGroup(i) : renderProject(i));

  const widthStyle = props.isCollapsed ? { width: 48 } : props.width !== undefined ? { width: props.width } : props.onClose ? { width: "100%" } : { width: 256 };
  const chips: (ProviderId | "ALL")[] = ["ALL", ...filter.selectable];
  const modeButtons: [GroupingMode, string, typeof List][] = [
    ["none", "project.groupingNone", List],
    ["directory", "project.groupingDirectory", FolderOpen],
    ["worktree", "project.groupingWorktree", GitBranch],
  ];

  if (props.isCollapsed) {
    return (
      <aside id={asideId} ref={aside} style={widthStyle} className="flex shrink-0 flex-col items-center gap-2 border-r border-sidebar-border bg-sidebar py-2">
        <Button variant="ghost" size="icon-sm" aria-label={t("project.expandSidebar")} onClick={props.onToggleCollapse}>
          <PanelLeftOpen className="h-4 w-4" aria-hidden />
        </Button>
        <span className="text-px11 text-muted-foreground" data-testid="explorer-count">
          {shownCount}
        </span>
      </aside>
    );
  }

  const menuPos = menu && aside.current ? placePopupInside(menu, aside.current) : null;

  return (
    <aside id={asideId} ref={aside} style={widthStyle} className="relative flex shrink-0 flex-col border-r border-sidebar-border bg-sidebar text-sidebar-foreground" aria-label={t("project.explorer")}>
      <div className="flex items-center gap-1 border-b border-sidebar-border px-2 py-1.5">
        {props.onToggleCollapse ? (
          <Button variant="ghost" size="icon-sm" aria-label={t("project.collapseSidebar")} onClick={props.onToggleCollapse}>
            <PanelLeftClose className="h-4 w-4" aria-hidden />
          </Button>
        ) : props.onClose ? (
          <Button variant="ghost" size="icon-sm" aria-label={t("common.close")} onClick={props.onClose}>
            <X className="h-4 w-4" aria-hidden />
          </Button>
        ) : null}
        <h2 className="text-px12 font-semibold uppercase text-muted-foreground">{t("project.explorer")}</h2>
        <div className="ml-auto flex items-center gap-0.5">
          {modeButtons.map(([mode, key, Icon]) => (
            <Button
              key={mode}
              variant="ghost"
              size="icon-sm"
              aria-label={t(key)}
              title={t(key)}
              aria-pressed={s.groupingMode === mode}
              className={cn(s.groupingMode === mode && "bg-accent/20")}
              onClick={() => void store().updateUserSettings({ groupingMode: mode, worktreeGrouping: mode === "worktree", worktreeGroupingUserSet: true }).catch((e: unknown) => console.error(e))}
            >
              <Icon className="h-3.5 w-3.5" aria-hidden />
            </Button>
          ))}
          <span className="ml-1 text-px11 text-muted-foreground" data-testid="explorer-count">
            {shownCount}
          </span>
        </div>
      </div>

      <details
        className="border-b border-sidebar-border px-2 py-1 text-px12"
        open={filtersOpen}
        onToggle={(e) => {
          const open = (e.currentTarget as HTMLDetailsElement).open;
          setFiltersOpen(open);
          try {
            localStorage.setItem(FILTERS_OPEN_KEY, String(open));
          } catch {
            // The panel's state is a convenience.
          }
        }}
      >
        <summary className="flex cursor-pointer items-center gap-2">
          <span className="truncate">{selectionLabel(filter, (id) => providerDisplayName(t, id), t("session.board.controls.all"))}</span>
          <span className="text-muted-foreground">
            {filter.everything ? s.projects.length : filter.selection.reduce((n, id) => n + (filter.counts.get(id) ?? 0), 0)}
          </span>
          <Button
            variant="ghost"
            size="sm"
            className="ml-auto h-6 px-2"
            disabled={filter.everything}
            onClick={(e) => {
              e.preventDefault();
              applySelection(filter.selectable);
            }}
          >
            {t("project.resetProviderFilters")}
          </Button>
        </summary>
        <div className="mt-1 flex flex-wrap gap-1">
          <Button variant="outline" size="sm" className="h-6 px-2" disabled={s.isDetecting || s.isLoadingProjects} onClick={() => void discover()}>
            {s.isDetecting || s.isLoadingProjects ? t("project.discoveringProviders") : t("project.discoverProviders")}
          </Button>
          {chips.map((chip) => {
            const pressed = chip === "ALL" ? filter.everything : !filter.everything && filter.selection.includes(chip);
            return (
              <button
                key={chip}
                type="button"
                aria-pressed={pressed}
                className={cn("rounded border border-border px-1.5 py-0.5 text-px11", pressed && "bg-accent text-accent-foreground")}
                onClick={() => applySelection(chipClick(filter, chip))}
              >
                {chip === "ALL" ? t("session.board.controls.all") : providerDisplayName(t, chip)} {chip === "ALL" ? s.projects.length : (filter.counts.get(chip) ?? 0)}
              </button>
            );
          })}
        </div>
      </details>

      <div className="relative px-2 py-1.5">
        <Search className="pointer-events-none absolute left-4 top-1/2 h-3.5 w-3.5 -translate-y-1/2 text-muted-foreground" aria-hidden />
        <Input value={query} onChange={(e) => setQuery(e.target.value)} placeholder={t("project.searchPlaceholder")} className="h-8 pl-7 pr-7" aria-label={t("project.searchPlaceholder")} />
        {query !== "" && (
          <button type="button" className="absolute right-4 top-1/2 -translate-y-1/2" aria-label={t("common.clear")} onClick={() => setQuery("")}>
            <X className="h-3.5 w-3.5" aria-hidden />
          </button>
        )}
      </div>

      <div className="min-h-0 flex-1 overflow-y-auto px-1 pb-2 scrollbar-thin">
        {items.length === 0 && !s.isLoadingProjects ? (
          <p className="px-2 py-3 text-px12 text-muted-foreground" data-testid="explorer-empty">
            {t("project.notFound")}
          </p>
        ) : (
          <div ref={tree} role="tree" aria-label={t("project.explorer")} aria-describedby={`${asideId}-help`} onKeyDown={onTreeKey} data-testid="project-tree">
            {items.map(renderItem)}
          </div>
        )}
        <p id={`${asideId}-help`} className="sr-only">
          {t("project.a11y.keyboardHelp")}
        </p>
      </div>
      <div role="status" aria-live="polite" className="sr-only">
        {announcement && announcementText(announcement, t)}
      </div>

      {props.onResizeStart && <div role="separator" aria-orientation="vertical" className="absolute inset-y-0 -right-1.5 w-3 cursor-col-resize" onPointerDown={props.onResizeStart} />}

      {menu && menuPos && (
        <div data-explorer-menu="" role="menu" className="fixed z-50 min-w-48 rounded-md border border-border bg-popover p-1 text-px12 shadow-lg" style={{ left: menuPos.x, top: menuPos.y }}>
          <div className="px-2 py-1 font-semibold">{projectDisplayName(menu.item.project)}</div>
          {menu.item.siblings.map((sib) => (
            <MenuEntry key={`${sib.provider}:${sib.path}`} onClick={() => (setMenu(null), onProjectClick(sib))}>
              {t("project.switchProvider", { provider: providerDisplayName(t, sib.provider), count: sib.session_count })}
            </MenuEntry>
          ))}
          <MenuEntry onClick={() => (setMenu(null), void copyPath(menu.item.project))}>
            {menu.item.project.path_status === "unavailable" ? t("project.copyLastKnownPath") : t("project.copyPath")}
          </MenuEntry>
          {store().isProjectHidden(menu.item.project.actual_path) ? (
            <MenuEntry onClick={() => (setMenu(null), void store().unhideProject(menu.item.project.actual_path))}>{t("project.unhide")}</MenuEntry>
          ) : (
            <MenuEntry onClick={() => (setMenu(null), void store().hideProject(menu.item.project.actual_path))}>{t("project.hide")}</MenuEntry>
          )}
        </div>
      )}
    </aside>
  );
}

function MenuEntry({ children, onClick }: { children: React.ReactNode; onClick: () => void }) {
  return (
    <button type="button" role="menuitem" className="block w-full rounded px-2 py-1 text-left hover:bg-muted" onClick={onClick}>
      {children}
    </button>
  );
}

/** The menu at the pointer, moved inside the explorer's bounds. */
function placePopupInside(menu: MenuState, container: HTMLElement): { x: number; y: number } {
  const bounds = container.getBoundingClientRect();
  const width = 200;
  const height = 40 + 28 * (menu.item.siblings.length + 2);
  return placePopup({ x: menu.x, y: menu.y }, { width, height }, { left: bounds.left, top: bounds.top, right: bounds.right, bottom: bounds.bottom }, MENU_MARGIN);
}

