// The command palette: a message search over every session and provider, hits grouped by
// project, and the chosen hit's session opened at the hit's message. The state lives in
// useGlobalSearch; this draws it.
import { Search } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { QuorelMessage } from "../../api/types";
import { cn } from "../../lib/cn";
import { formatShortDateTime } from "../../lib/format";
import { providerDisplayName, PRIMARY_PROVIDER } from "../../lib/providers";
import { HighlightedText } from "../../renderers/text/HighlightedText";
import { useAppStore } from "../../store";
import { GLOBAL_SEARCH_LIMIT } from "../../store/slices/globalSearch";
import { projectDisplayName } from "../explorer/model";
import { Badge } from "../../lib/ui/controls";
import { Skeleton } from "../../lib/ui/loading";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../lib/ui/overlays";
import { hitSessionId, UNKNOWN_PROJECT, type HitGroup } from "./model";
import { useGlobalSearch, type TypeFilter } from "./useGlobalSearch";

const PLACEHOLDER_ROWS = 4;

export function GlobalSearch({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      {open && (
        <DialogContent className="top-[12%] max-h-[76vh] translate-y-0 grid-rows-[auto_auto_minmax(0,1fr)_auto] gap-2 p-3 sm:max-w-2xl" data-testid="global-search">
          <DialogTitle className="sr-only">{t("search.global.name")}</DialogTitle>
          <DialogDescription className="sr-only">{t("search.global.emptyTitle")}</DialogDescription>
          <SearchBody onClose={onClose} />
        </DialogContent>
      )}
    </Dialog>
  );
}

function SearchBody({ onClose }: { onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const names = useAppStore((s) => s.userMetadata.sessions);
  const search = useGlobalSearch(onClose);

  const sessionLine = (hit: QuorelMessage): string | null => {
    const id = hitSessionId(hit);
    if (!id || id === "unknown-session") return null;
    return names[id]?.customName || search.titles[id] || t("search.global.conversation", { id: id.slice(0, 8) });
  };
  const when = (ts: unknown): string => {
    const d = typeof ts === "string" ? new Date(ts) : null;
    if (!d || Number.isNaN(d.getTime())) return "";
    return formatShortDateTime(d, i18n.language);
  };
  const groupName = (g: HitGroup) => (g.project ? projectDisplayName(g.project) : g.projectName === UNKNOWN_PROJECT ? t("search.global.unknownProject") : g.projectName);
  const groupLabel = (g: HitGroup) => `${groupName(g)} (${providerDisplayName(t, g.provider)})`;

  const body = () => {
    if (search.phase === "empty") {
      return (
        <div className="px-3 py-6 text-center text-sm text-muted-foreground" data-testid="global-search-tips">
          <p className="mb-3">{t("search.global.emptyTitle")}</p>
          <ul className="mx-auto inline-flex flex-col gap-1 text-left text-px12">
            <li>{t("search.global.tipMinLength")}</li>
            <li>{t("search.global.tipFilters")}</li>
            <li>{t("search.global.tipKeys")}</li>
          </ul>
        </div>
      );
    }
    if (search.phase === "short") {
      return <p className="px-3 py-6 text-center text-sm text-muted-foreground">{t("search.global.tipMinLength")}</p>;
    }
    if (search.phase === "loading") {
      return (
        <div className="flex flex-col gap-2 p-2" aria-busy="true" data-testid="global-search-loading">
          {Array.from({ length: PLACEHOLDER_ROWS }, (_, i) => (
            <Skeleton key={i} className="h-12 w-full" />
          ))}
        </div>
      );
    }
    if (search.phase === "none") return <p className="px-3 py-6 text-center text-sm text-muted-foreground">{t("search.global.noResults")}</p>;
    return search.groups.map((g) => (
      <section key={g.key} role="group" aria-label={groupLabel(g)}>
        <h3 className="sticky top-0 z-10 flex items-center gap-1.5 bg-popover px-2 py-1 text-px11 font-semibold text-muted-foreground">
          <span className="truncate">{groupLabel(g)}</span>
          {g.project?.path_status === "unavailable" && (
            <Badge variant="outline" size="sm" title={t("search.global.locationUnavailableTip")}>
              {t("project.pathUnavailable")}
            </Badge>
          )}
          {g.provider !== PRIMARY_PROVIDER && (
            <Badge variant="secondary" size="sm">
              {providerDisplayName(t, g.provider)}
            </Badge>
          )}
        </h3>
        {g.hits.map(({ hit, index }) => {
          const line = sessionLine(hit);
          const preview = search.previews.get(hit) ?? "";
          return (
            <div
              key={index}
              id={`global-search-hit-${index}`}
              role="option"
              aria-selected={index === search.active}
              data-hit-index={index}
              data-testid="global-search-hit"
              className={cn("cursor-pointer rounded px-2 py-1.5", index === search.active && "bg-accent/15 ring-1 ring-inset ring-accent/60")}
              onMouseEnter={() => search.setActive(index)}
              onClick={() => void search.openHit(hit)}
            >
              <div className="flex items-center gap-2 text-px11 text-muted-foreground">
                <Badge size="sm" variant={hit.type === "user" ? "info" : hit.type === "assistant" ? "success" : "muted"}>
                  {hit.type}
                </Badge>
                {line !== null && <span className="min-w-0 truncate">{line}</span>}
                <span className="ml-auto shrink-0">{when(hit.timestamp)}</span>
              </div>
              <div className="mt-0.5 line-clamp-2 break-words text-px13" data-testid="global-search-preview">
                {preview === "" ? <span className="text-muted-foreground">{t("search.global.noPreview")}</span> : <HighlightedText text={preview} searchQuery={search.trimmed} />}
              </div>
            </div>
          );
        })}
      </section>
    ));
  };

  const selectClass = "h-7 rounded-md border border-input bg-background px-2 text-px12";
  return (
    <>
      <div className="flex items-center gap-2 border-b border-border pb-2 pr-8">
        <Search className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
        <input
          autoFocus
          value={search.query}
          onChange={(e) => search.setQuery(e.target.value)}
          onKeyDown={search.onKey}
          placeholder={t("search.global.placeholder")}
          aria-label={t("search.global.placeholder")}
          aria-controls="global-search-hits"
          aria-activedescendant={search.ordered.length > 0 ? `global-search-hit-${search.active}` : undefined}
          className="min-w-0 flex-1 bg-transparent text-sm outline-none placeholder:text-muted-foreground"
          data-testid="global-search-input"
        />
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <label className="flex items-center gap-1 text-px12 text-muted-foreground">
          {t("search.global.typeFilter")}
          <select
            className={selectClass}
            value={search.typeFilter}
            onChange={(e) => search.chooseType(e.target.value as TypeFilter)}
          >
            <option value="all">{t("search.global.typeAll")}</option>
            <option value="user">{t("search.global.typeUser")}</option>
            <option value="assistant">{t("search.global.typeAssistant")}</option>
          </select>
        </label>
        {search.projects.length > 1 && (
          <label className="flex items-center gap-1 text-px12 text-muted-foreground">
            {t("search.global.projectFilter")}
            <select
              className={cn(selectClass, "max-w-56")}
              value={search.projectFilter}
              onChange={(e) => search.chooseProject(e.target.value)}
            >
              <option value="all">{t("search.global.allProjects")}</option>
              {search.projects.map((p) => (
                <option key={`${p.provider ?? PRIMARY_PROVIDER}:${p.path}`} value={p.path}>
                  {projectDisplayName(p)}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      <div ref={search.list} id="global-search-hits" role="listbox" aria-label={t("search.global.name")} className="min-h-0 overflow-y-auto" onKeyDown={search.onKey}>
        {body()}
      </div>
      {search.hits.length > 0 && (
        <p className="border-t border-border pt-1.5 text-px11 text-muted-foreground" data-testid="global-search-count">
          {search.hits.length >= GLOBAL_SEARCH_LIMIT ? t("search.global.limited", { count: search.hits.length }) : t("search.global.count", { count: search.hits.length })}
        </p>
      )}
    </>
  );
}
