// The container of the shell's docked side panels: one region per group, with a header
// for a single panel or tabs for several.
import type { MouseEvent as ReactMouseEvent, ReactNode } from "react";
import { cn } from "../../../lib/cn";

export interface DockGroup {
  tabs: string[];
  activeTab: string;
  size: number;
}

export interface DockPanel {
  title: string;
  subtitle?: string;
  icon: ReactNode;
  headerAction?: ReactNode;
  render(): ReactNode;
}

export interface PanelDockProps {
  groups: DockGroup[];
  panels: Record<string, DockPanel>;
  onActivateTab(groupIndex: number, panelId: string): void;
  onResizeStart(groupIndex: number, event: ReactMouseEvent): void;
  isResizing?: boolean;
  asideId?: string;
}

export function PanelDock({ groups, panels, onActivateTab, onResizeStart, isResizing, asideId = "panel-dock" }: PanelDockProps) {
  if (groups.length === 0) return null;
  return (
    <>
      {groups.map((group, gi) => {
        const active = panels[group.activeTab];
        if (!active) return null;
        const id = gi === 0 ? asideId : `${asideId}-${gi}`;
        const headingId = `${id}-title`;
        return (
          <aside key={id} id={id} aria-labelledby={group.tabs.length === 1 ? headingId : undefined} aria-label={group.tabs.length === 1 ? undefined : active.title} className={cn("relative flex shrink-0 flex-col border-l border-border", isResizing && "select-none")} style={{ width: group.size }}>
            <div className="absolute left-0 top-0 h-full w-1 cursor-col-resize" onMouseDown={(e) => onResizeStart(gi, e)} aria-hidden />
            {group.tabs.length === 1 ? (
              <div className="flex items-center gap-2 border-b border-border px-3 py-2">
                {active.icon}
                <div className="min-w-0 flex-1">
                  <h2 id={headingId} className="truncate text-px13 font-semibold">
                    {active.title}
                  </h2>
                  {active.subtitle && <p className="truncate text-px11 text-muted-foreground">{active.subtitle}</p>}
                </div>
                {active.headerAction}
              </div>
            ) : (
              <div role="tablist" aria-label={active.title} className="flex border-b border-border">
                {group.tabs.map((tab) => {
                  const p = panels[tab];
                  if (!p) return null;
                  return (
                    <button key={tab} type="button" role="tab" aria-selected={tab === group.activeTab} onClick={() => onActivateTab(gi, tab)} className={cn("flex items-center gap-1 px-3 py-2 text-px12", tab === group.activeTab ? "border-b-2 border-primary font-medium" : "text-muted-foreground")}>
                      {p.icon}
                      {p.title}
                    </button>
                  );
                })}
              </div>
            )}
            <div className="min-h-0 flex-1 overflow-auto">{active.render()}</div>
          </aside>
        );
      })}
    </>
  );
}
