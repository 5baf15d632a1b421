// The rows of the project tree: a project, with its provider badges and, when open, its
// sessions; a group of projects.
import { AlertTriangle, ChevronDown, ChevronRight, FolderGit2, FolderOpen, FolderTree, GitBranch } from "lucide-react";
import type { KeyboardEvent, MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { formatNumber, formatTimeAgo } from "../../lib/format";
import { cn } from "../../lib/cn";
import { normalizeProviderId, paletteColor, providerBadge, providerDisplayName } from "../../lib/providers";
import type { QuorelProject, QuorelSession } from "../../api/types";
import { StoreSessionList } from "../sessions/SessionList";
import {
  parentBreadcrumb,
  projectDisplayName,
  sameProject,
  UNAVAILABLE_GROUP_KEY,
  worktreeLabel,
  type GroupItem,
  type ProjectItem,
} from "./model";

export function ProviderBadge({ provider, label, count, onClick, title }: { provider: string | null | undefined; label?: string | null; count?: number; onClick?: () => void; title?: string }) {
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

/** What a row does: the explorer's state and handlers, the same for every row. */
export interface TreeRowContext {
  selectedProject: QuorelProject | null;
  hasLoadedSessions: boolean;
  expanded: ReadonlySet<string>;
  /** More than one provider is shown, so every row names its own. */
  multiProvider: boolean;
  inlineSessions: boolean;
  toggle(key: string, group?: GroupItem): void;
  onProjectClick(project: QuorelProject): void;
  onSessionSelect(session: QuorelSession): void;
  openMenu(item: ProjectItem, x: number, y: number): void;
  setFocusKey(key: string | null): void;
}

export function ProjectRow({ item, ctx }: { item: ProjectItem; ctx: TreeRowContext }) {
  const { t, i18n } = useTranslation();
  const { selectedProject, hasLoadedSessions, expanded, multiProvider, inlineSessions, toggle, onProjectClick, onSessionSelect, openMenu, setFocusKey } = ctx;
  const p = item.project;
  const selected = sameProject(selectedProject, p);
  const isOpen = expanded.has(item.key) && selected;
  const hasSessions = p.session_count > 0 || (selected && hasLoadedSessions);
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
    <div>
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
            {showCount && <span className="ml-auto text-px11 text-muted-foreground">{formatNumber(p.session_count, i18n.language)}</span>}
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
          <StoreSessionList onSessionSelect={onSessionSelect} formatTimeAgo={(v) => formatTimeAgo(v, t, i18n.language)} variant={item.style} />
        </div>
      )}
    </div>
  );
}

export function GroupRow({ g, ctx }: { g: GroupItem; ctx: TreeRowContext }) {
  const { t, i18n } = useTranslation();
  const { expanded, toggle, setFocusKey } = ctx;
  const open = expanded.has(g.key);
  const label = g.labelKey ? t(g.label) : g.label;
  const Icon = g.style === "directory" ? FolderOpen : g.style === "worktree" ? FolderTree : g.key === UNAVAILABLE_GROUP_KEY ? AlertTriangle : FolderOpen;
  return (
    <div>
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
        <span className="ml-auto text-px11 font-normal text-muted-foreground">{formatNumber(g.count, i18n.language)}</span>
      </div>
      {open && <div role="group">{g.children.map((c) => <ProjectRow key={`${normalizeProviderId(c.project.provider)}:${c.key}`} item={c} ctx={ctx} />)}</div>}
    </div>
  );
}
