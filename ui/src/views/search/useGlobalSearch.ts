// The command palette's state: the query and its filters, the debounced search and its
// hits, the titles of the hits' sessions, the active hit and the opening of a hit's session.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { QuorelMessage, QuorelProject, QuorelSession, SearchFilters } from "../../api/types";
import { toastNotifier } from "../../app/Notices";
import { useAppStore } from "../../store";
import { findHitSession, findSessionRow, groupHits, hitSessionId, lastPathComponent, loadTitles } from "./model";
import { previewSource, previewWindow } from "./preview";

const DEBOUNCE_MS = 300;
const MIN_QUERY = 2;

export type TypeFilter = "all" | "user" | "assistant";

/** What the palette shows: tips, the too-short note, placeholders, no results, or the hits. */
export type SearchPhase = "empty" | "short" | "loading" | "none" | "hits";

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

/** `onClose` closes the palette, once a hit's session is open or cannot be. */
export function useGlobalSearch(onClose: () => void) {
  const projects = useAppStore((s) => s.projects);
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
  const chooseType = (type: TypeFilter) => {
    setTypeFilter(type);
    searchNow(type, projectFilter);
  };
  const chooseProject = (project: string) => {
    setProjectFilter(project);
    searchNow(typeFilter, project);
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

  const phase: SearchPhase =
    trimmed === "" ? "empty" : trimmed.length < MIN_QUERY ? "short" : hits.length > 0 ? "hits" : loading ? "loading" : "none";

  return {
    projects,
    query,
    setQuery,
    trimmed,
    phase,
    hits,
    groups,
    ordered,
    previews,
    titles,
    active,
    setActive,
    typeFilter,
    projectFilter,
    chooseType,
    chooseProject,
    openHit,
    onKey,
    list,
  };
}
