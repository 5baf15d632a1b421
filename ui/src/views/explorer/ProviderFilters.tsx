// The provider filters of the explorer: which providers' projects show, and the search for
// providers not yet found. The panel remembers whether it was open.
import { useState } from "react";
import { toast } from "sonner";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { inCatalogueOrder, normalizeProviderId, providerDisplayName, type ProviderId } from "../../lib/providers";
import { useAppStore } from "../../store";
import { Button } from "../../lib/ui/controls";
import { chipClick, selectionLabel, type ProviderFilterState } from "./model";

const FILTERS_OPEN_KEY = "projectTree.providerFiltersOpen";

function readFiltersOpen(): boolean {
  try {
    return localStorage.getItem(FILTERS_OPEN_KEY) === "true";
  } catch {
    return false;
  }
}

export interface ProviderFiltersProps {
  filter: ProviderFilterState;
  projectCount: number;
  activeProviders: string[];
  busy: boolean;
}

export function ProviderFilters({ filter, projectCount, activeProviders, busy }: ProviderFiltersProps) {
  const { t } = useTranslation();
  const store = useAppStore.getState;
  const [filtersOpen, setFiltersOpen] = useState(readFiltersOpen);
  const applySelection = (next: ProviderId[]) => {
    const ordered = inCatalogueOrder(next);
    if (ordered.length === 0 || (ordered.length === filter.selection.length && ordered.every((id, i) => id === filter.selection[i]))) return;
    const previous = activeProviders;
    try {
      store().setActiveProviders(ordered);
      // The overview counts the selected providers only.
      if (store().isViewingGlobalStats) void store().loadGlobalStats();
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

  const chips: (ProviderId | "ALL")[] = ["ALL", ...filter.selectable];
  return (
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
          {filter.everything ? projectCount : filter.selection.reduce((n, id) => n + (filter.counts.get(id) ?? 0), 0)}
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
        <Button variant="outline" size="sm" className="h-6 px-2" disabled={busy} onClick={() => void discover()}>
          {busy ? t("project.discoveringProviders") : t("project.discoverProviders")}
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
              {chip === "ALL" ? t("session.board.controls.all") : providerDisplayName(t, chip)} {chip === "ALL" ? projectCount : (filter.counts.get(chip) ?? 0)}
            </button>
          );
        })}
      </div>
    </details>
  );
}
