// The left-hand pane: a keyboard-navigable tree of every provider's projects, with provider
// and text filters, three groupings and a context menu; the selected project's sessions
// show under its row unless the shell has a sessions pane.
import { BarChart3, FolderOpen, GitBranch, List, PanelLeftClose, PanelLeftOpen, Search, X } from "lucide-react";
import { useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { normalizeProviderId } from "../../lib/providers";
import { useAppSelector, useAppStore } from "../../store";
import { selectExplorer } from "../../store/selectors";
import type { QuorelProject, QuorelSession } from "../../api/types";
import { useMenuDismiss } from "../hooks/useMenuDismiss";
import { Button, Input } from "../../lib/ui/controls";
import { ExplorerMenu, type MenuState } from "./ExplorerMenu";
import {
  announcementText,
  buildTree,
  filterProjects,
  groupKeyOf,
  projectDisplayName,
  providerFilterState,
  sameProject,
  type GroupingMode,
  type GroupItem,
  type ProjectItem,
} from "./model";
import { ProviderFilters } from "./ProviderFilters";
import { GroupRow, ProjectRow, type TreeRowContext } from "./TreeRows";
import { useTreeKeys } from "./useTreeKeys";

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
  onGlobalStatsClick?: () => void;
}

export function ProjectExplorer(props: ProjectExplorerProps) {
  const { t } = useTranslation();
  const { inlineSessions = true, asideId = "project-explorer" } = props;
  const s = useAppSelector(selectExplorer);
  const store = useAppStore.getState;
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set());
  const [query, setQuery] = useState("");
  const deferredQuery = useDeferredValue(query);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const tree = useRef<HTMLDivElement>(null);
  const aside = useRef<HTMLElement>(null);
  const { setFocusKey, announcement, announce, onTreeKey } = useTreeKeys(tree);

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
  const onGlobalClick = () => {
    setExpanded((prev) => new Set([...prev].filter((k) => !projectKeys.has(k))));
    props.onGlobalStatsClick?.();
  };

  // ---- Context menu ----
  const openMenu = (item: ProjectItem, x: number, y: number) => setMenu({ item, x, y });
  useMenuDismiss(menu, "[data-explorer-menu]", () => setMenu(null), { closeOnScroll: true });

  const rowContext: TreeRowContext = {
    selectedProject: s.selectedProject,
    hasLoadedSessions: s.hasLoadedSessions,
    expanded,
    multiProvider,
    inlineSessions,
    toggle,
    onProjectClick,
    onSessionSelect: props.onSessionSelect,
    openMenu,
    setFocusKey,
  };

  const widthStyle = props.isCollapsed ? { width: 48 } : props.width !== undefined ? { width: props.width } : props.onClose ? { width: "100%" } : { width: 256 };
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
        {props.onGlobalStatsClick && (
          <Button variant="ghost" size="icon-sm" aria-label={t("project.globalStats")} title={t("project.globalStats")} aria-pressed={s.isViewingGlobalStats} onClick={onGlobalClick}>
            <BarChart3 className="h-4 w-4" aria-hidden />
          </Button>
        )}
        <span className="text-px11 text-muted-foreground" data-testid="explorer-count">
          {shownCount}
        </span>
      </aside>
    );
  }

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

      <ProviderFilters filter={filter} projectCount={s.projects.length} activeProviders={s.activeProviders} busy={s.isDetecting || s.isLoadingProjects} />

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
            {props.onGlobalStatsClick && (
              <>
                <div
                  role="treeitem"
                  aria-level={1}
                  aria-selected={s.isViewingGlobalStats}
                  data-key="global-stats"
                  data-label={t("project.globalStats")}
                  data-testid="global-stats-entry"
                  tabIndex={-1}
                  className={cn("sidebar-item flex cursor-pointer items-center gap-1.5", s.isViewingGlobalStats && "active")}
                  onClick={onGlobalClick}
                  onKeyDown={(e) => {
                    if (e.key === "Enter" || e.key === " ") {
                      e.preventDefault();
                      onGlobalClick();
                    }
                  }}
                  onFocus={(e) => setFocusKey(e.currentTarget.dataset.key ?? null)}
                >
                  <BarChart3 className="h-4 w-4 shrink-0 text-accent" aria-hidden />
                  <span className="min-w-0">
                    <span className="block truncate text-px13 font-medium">{t("project.globalStats")}</span>
                    <span className="block truncate text-px11 text-muted-foreground">{t("project.globalStatsDescription")}</span>
                  </span>
                </div>
                <div role="separator" className="my-1 border-t border-sidebar-border" />
              </>
            )}
            {items.map((i) =>
              i.kind === "group" ? (
                <GroupRow key={i.key} g={i} ctx={rowContext} />
              ) : (
                <ProjectRow key={`${normalizeProviderId(i.project.provider)}:${i.key}`} item={i} ctx={rowContext} />
              ),
            )}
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

      {menu && aside.current && <ExplorerMenu menu={menu} container={aside.current} close={() => setMenu(null)} onProjectClick={onProjectClick} />}
    </aside>
  );
}

