// The command palette: a message search over every session and provider, hits grouped by
// project, and the chosen hit's session opened at the hit's message.
import { Search } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import type { QuorelMessage, QuorelProject, QuorelSession, SearchFilters } from "../../api/types";
import { toastNotifier } from "../../app/Notices";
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
import {
  findHitSession,
  findSessionRow,
  groupHits,
  hitSessionId,
  lastPathComponent,
  loadTitles,
  UNKNOWN_PROJECT,
  type HitGroup,
} from "./model";
import { previewSource, previewWindow } from "./preview";

const DEBOUNCE_MS = 300;
const MIN_QUERY = 2;
const PLACEHOLDER_ROWS = 4;

type TypeFilter = "all" | "user" | "assistant";

// Titles outlive the dialog: reopening it does not reload the projects it has seen.
const titleCache = new Map<string, Record<string, string>>();

/** Forgets the cached titles (tests start from an empty page). */
export function clearSearchTitleCache(): void {
  titleCache.clear();
}

function buildFilters(type: TypeFilter, project: string): SearchFilters {
  const filters: SearchFilters = {};
  if (project !== "all") filters.projects = [lastPathComponent(project)];
  if (type !== "all") filters.messageType = type;
  return filters;
}

/** Whatever decides which command a search takes: a change searches again. */
const sourcesKey = (s: ReturnType<typeof useAppStore.getState>) =>
  JSON.stringify([s.quorelPath, s.activeProviders, s.userMetadata.settings.customQuorelPaths ?? [], s.userMetadata.settings.wsl ?? null]);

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
  const projects = useAppStore((s) => s.projects);
  const names = useAppStore((s) => s.userMetadata.sessions);
  const sources = useAppStore(sourcesKey);
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<QuorelMessage[]>([]);
  const [loading, setLoading] = useState(false);
  const [active, setActive] = useState(0);
  const [typeFilter, setTypeFilter] = useState<TypeFilter>("all");
  const [projectFilter, setProjectFilter] = useState("all");
  const [titles, setTitles] = useState<Record<string, string>>({});
  const request = useRef(0);
  const grouping = useRef(0);
  const navigation = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const trimmed = query.trim();

  // Closing abandons searches, title loads and navigations still under way.
  useEffect(
    () => () => {
      request.current++;
      grouping.current++;
      navigation.current++;
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const run = useCallback(async (q: string, filters: SearchFilters) => {
    const mine = ++request.current;
    setLoading(true);
    try {
      const found = await useAppStore.getState().searchAllMessages(q, filters);
      if (mine !== request.current) return;
      setHits(found ?? []);
      setActive(0);
    } catch (e) {
      if (mine !== request.current) return;
      console.error("Global search failed:", e);
      setHits([]);
      toastNotifier.error("search.global.failed");
    } finally {
      if (mine === request.current) setLoading(false);
    }
  }, []);

  // Typing waits for a pause; a query too short clears the hits at once.
  useEffect(() => {
    if (timer.current) clearTimeout(timer.current);
    if (trimmed.length < MIN_QUERY) {
      request.current++;
      setHits([]);
      setLoading(false);
      return;
    }
    setLoading(true);
    const filters = buildFilters(typeFilter, projectFilter);
    timer.current = setTimeout(() => void run(trimmed, filters), DEBOUNCE_MS);
    // Filters are read when the timer fires; their own changes search at once below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [trimmed, run]);

  const searchNow = (type: TypeFilter, project: string) => {
    if (trimmed.length < MIN_QUERY) return;
    if (timer.current) clearTimeout(timer.current);
    void run(trimmed, buildFilters(type, project));
  };

  const firstSources = useRef(sources);
  useEffect(() => {
    if (sources === firstSources.current) return;
    firstSources.current = sources;
    searchNow(typeFilter, projectFilter);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sources]);

  const groups = useMemo(() => groupHits(hits, projects), [hits, projects]);
  const ordered = useMemo(() => groups.flatMap((g) => g.hits.map((h) => h.hit)), [groups]);
  const previews = useMemo(
    () => new Map(ordered.map((h) => [h, previewWindow(previewSource(h), trimmed)])),
    // Computed once per hit list; the query that found the hits is the one they show.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [ordered],
  );

  useEffect(() => {
    const mine = ++grouping.current;
    const matched = groups.map((g) => g.project).filter((p) => p !== null);
    const st = useAppStore.getState();
    void loadTitles(matched, titleCache, (p) => st.fetchProjectSessions(p), () => mine === grouping.current, (known) => {
      if (mine === grouping.current) setTitles(known);
    });
  }, [groups]);

  useEffect(() => {
    list.current?.querySelector(`[data-hit-index="${active}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  const openHit = async (hit: QuorelMessage | undefined) => {
    if (!hit) return;
    const mine = ++navigation.current;
    const isCurrent = () => mine === navigation.current;
    const uuid = typeof hit.uuid === "string" && hit.uuid !== "" ? hit.uuid : null;
    const store = useAppStore.getState;
    const show = async (project: QuorelProject | null, row: QuorelSession) => {
      store().setAnalyticsCurrentView("messages");
      if (project) await store().selectProject(project);
      await store().selectSession(row);
      // Back or forward can leave the session while it loads: the hit's message then no
      // longer belongs in the address, which by now names another entry.
      if (uuid && store().selectedSession?.file_path === row.file_path) store().navigateToMessage(uuid, { historyMode: "replace" });
      onClose();
    };
    try {
      const { selectedProject, sessions, projects: all } = store();
      const loaded = selectedProject ? findSessionRow(sessions, hitSessionId(hit)) : undefined;
      if (loaded) return await show(null, loaded);
      const found = await findHitSession(hit, all, (p) => store().fetchProjectSessions(p), isCurrent);
      if (found === "stale") return;
      if (found) return await show(found.project, found.session);
      store().clearTargetMessage();
      toastNotifier.error("search.sessionNotFound");
      onClose();
    } catch (e) {
      if (!isCurrent()) return;
      console.error("Failed to navigate to message:", e);
      store().clearTargetMessage();
      toastNotifier.error("search.global.navigateFailed");
      onClose();
    }
  };

  const onKey = (e: KeyboardEvent) => {
    const n = ordered.length;
    if (n === 0) return;
    if (e.key === "ArrowDown") setActive((i) => (i + 1) % n);
    else if (e.key === "ArrowUp") setActive((i) => (i - 1 + n) % n);
    else if (e.key === "Enter") void openHit(ordered[active]);
    else return;
    e.preventDefault();
  };

  const sessionLine = (hit: QuorelMessage): string | null => {
    const id = hitSessionId(hit);
    if (!id || id === "unknown-session") return null;
    return names[id]?.customName || titles[id] || t("search.global.conversation", { id: id.slice(0, 8) });
  };
  const when = (ts: unknown): string => {
    const d = typeof ts === "string" ? new Date(ts) : null;
    if (!d || Number.isNaN(d.getTime())) return "";
    return formatShortDateTime(d, i18n.language);
  };
  const groupName = (g: HitGroup) => (g.project ? projectDisplayName(g.project) : g.projectName === UNKNOWN_PROJECT ? t("search.global.unknownProject") : g.projectName);
  const groupLabel = (g: HitGroup) => `${groupName(g)} (${providerDisplayName(t, g.provider)})`;

  const body = () => {
    if (trimmed === "") {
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
    if (trimmed.length < MIN_QUERY) {
      return <p className="px-3 py-6 text-center text-sm text-muted-foreground">{t("search.global.tipMinLength")}</p>;
    }
    if (hits.length === 0 && loading) {
      return (
        <div className="flex flex-col gap-2 p-2" aria-busy="true" data-testid="global-search-loading">
          {Array.from({ length: PLACEHOLDER_ROWS }, (_, i) => (
            <Skeleton key={i} className="h-12 w-full" />
          ))}
        </div>
      );
    }
    if (hits.length === 0) return <p className="px-3 py-6 text-center text-sm text-muted-foreground">{t("search.global.noResults")}</p>;
    return groups.map((g) => (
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
          const preview = previews.get(hit) ?? "";
          return (
            <div
              key={index}
              id={`global-search-hit-${index}`}
              role="option"
              aria-selected={index === active}
              data-hit-index={index}
              data-testid="global-search-hit"
              className={cn("cursor-pointer rounded px-2 py-1.5", index === active && "bg-accent/15 ring-1 ring-inset ring-accent/60")}
              onMouseEnter={() => setActive(index)}
              onClick={() => void openHit(hit)}
            >
              <div className="flex items-center gap-2 text-px11 text-muted-foreground">
                <Badge size="sm" variant={hit.type === "user" ? "info" : hit.type === "assistant" ? "success" : "muted"}>
                  {hit.type}
                </Badge>
                {line !== null && <span className="min-w-0 truncate">{line}</span>}
                <span className="ml-auto shrink-0">{when(hit.timestamp)}</span>
              </div>
              <div className="mt-0.5 line-clamp-2 break-words text-px13" data-testid="global-search-preview">
                {preview === "" ? <span className="text-muted-foreground">{t("search.global.noPreview")}</span> : <HighlightedText text={preview} searchQuery={trimmed} />}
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
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onKey}
          placeholder={t("search.global.placeholder")}
          aria-label={t("search.global.placeholder")}
          aria-controls="global-search-hits"
          aria-activedescendant={ordered.length > 0 ? `global-search-hit-${active}` : undefined}
          className="min-w-0 flex-1 bg-transparent text-sm outline-none placeholder:text-muted-foreground"
          data-testid="global-search-input"
        />
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <label className="flex items-center gap-1 text-px12 text-muted-foreground">
          {t("search.global.typeFilter")}
          <select
            className={selectClass}
            value={typeFilter}
            onChange={(e) => {
              const v = e.target.value as TypeFilter;
              setTypeFilter(v);
              searchNow(v, projectFilter);
            }}
          >
            <option value="all">{t("search.global.typeAll")}</option>
            <option value="user">{t("search.global.typeUser")}</option>
            <option value="assistant">{t("search.global.typeAssistant")}</option>
          </select>
        </label>
        {projects.length > 1 && (
          <label className="flex items-center gap-1 text-px12 text-muted-foreground">
            {t("search.global.projectFilter")}
            <select
              className={cn(selectClass, "max-w-56")}
              value={projectFilter}
              onChange={(e) => {
                setProjectFilter(e.target.value);
                searchNow(typeFilter, e.target.value);
              }}
            >
              <option value="all">{t("search.global.allProjects")}</option>
              {projects.map((p) => (
                <option key={`${p.provider ?? PRIMARY_PROVIDER}:${p.path}`} value={p.path}>
                  {projectDisplayName(p)}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      <div ref={list} id="global-search-hits" role="listbox" aria-label={t("search.global.name")} className="min-h-0 overflow-y-auto" onKeyDown={onKey}>
        {body()}
      </div>
      {hits.length > 0 && (
        <p className="border-t border-border pt-1.5 text-px11 text-muted-foreground" data-testid="global-search-count">
          {hits.length >= GLOBAL_SEARCH_LIMIT ? t("search.global.limited", { count: hits.length }) : t("search.global.count", { count: hits.length })}
        </p>
      )}
    </>
  );
}
