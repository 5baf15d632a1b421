// The statistics views as the shell shows them: each reads the store, hands its figures to
// the props-in views, and runs the loads that follow a changed session or date filter.
import { useEffect, useMemo, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useAppSelector, useAppStore } from "../../store";
import type { SessionTokenStats } from "../../api/stats";
import type { QuorelSession } from "../../api/types";
import { PRIMARY_PROVIDER } from "../../lib/providers";
import { toastNotifier } from "../../app/Notices";
import { selectSessionFromList } from "../shell/navigation";
import { registerView } from "../shell/viewRegistry";
import { ErrorState } from "../../lib/ui/loading";
import { DateRangeFilter } from "./cards";
import { ProjectDashboard } from "./AnalyticsDashboard";
import { GlobalStatsView, MetricModeToggle, RetirementNotice } from "./GlobalStatsView";
import { BigSpinner, EmptyState, sessionTitles, TokenStatsViewer } from "./TokenStatsViewer";

/** Loads once per combination of its key; a new key (another session or range) loads again. */
function useOnceFor(key: string | null, load: () => void) {
  const done = useRef<string | null>(null);
  useEffect(() => {
    if (key === null || done.current === key) return;
    done.current = key;
    load();
  }, [key, load]);
}

const filterKey = (f: { start: Date | null; end: Date | null }) => `${f.start?.getTime() ?? ""}:${f.end?.getTime() ?? ""}`;

/** After the date filter changes (not when first seen) the shown figures are reloaded. */
function useDateFilterReload() {
  const key = useAppStore((s) => filterKey(s.dateFilter));
  const seen = useRef(key);
  useEffect(() => {
    if (seen.current === key) return;
    seen.current = key;
    void useAppStore.getState().reloadForDateFilter();
  }, [key]);
}

/** The error of the open session's figures; one left from another session is not its. */
const sessionErrorOf = (error: { sessionPath: string; message: string } | null, session: QuorelSession | null) =>
  error && session && error.sessionPath === session.file_path ? error.message : null;

const openSessionOf = (row: SessionTokenStats) => {
  const s = useAppStore.getState();
  const session = s.sessions.find((x) => x.actual_session_id === row.session_id || x.session_id === row.session_id);
  if (session) void selectSessionFromList(useAppStore, session, toastNotifier);
};

export function TokenStatsPage() {
  const { t } = useTranslation();
  const s = useAppSelector((st) => ({
    sessionStats: st.sessionTokenStats,
    sessionConversationStats: st.sessionConversationTokenStats,
    projectStats: st.projectTokenStats,
    projectConversationStats: st.projectConversationTokenStats,
    summary: st.projectTokenStatsSummary,
    conversationSummary: st.projectConversationTokenStatsSummary,
    pagination: st.projectTokenStatsPagination,
    isLoading: st.isLoadingTokenStats,
    dateFilter: st.dateFilter,
    project: st.selectedProject,
    session: st.selectedSession,
    sessions: st.sessions,
    metadata: st.userMetadata,
    sessionError: st.sessionTokenStatsError,
    projectError: st.projectTokenStatsError,
  }));
  const titles = useMemo(() => sessionTitles(s.sessions, s.metadata), [s.sessions, s.metadata]);
  useDateFilterReload();
  // The open session's figures follow the selection.
  const stale = s.session && !s.isLoading && s.sessionStats?.session_id !== s.session.actual_session_id;
  const loadSession = useMemo(() => () => s.session && void useAppStore.getState().loadSessionTokenStats(s.session.file_path), [s.session]);
  useOnceFor(stale && s.session ? `${s.session.file_path}:${filterKey(s.dateFilter)}` : null, loadSession);
  return (
    <TokenStatsViewer
      title={t("messages.tokenStats.title")}
      sessionStats={s.sessionStats}
      sessionConversationStats={s.sessionConversationStats}
      projectStats={s.projectStats}
      projectConversationStats={s.projectConversationStats}
      projectStatsSummary={s.summary}
      projectConversationStatsSummary={s.conversationSummary}
      pagination={s.pagination}
      onLoadMore={() => s.project && void useAppStore.getState().loadMoreProjectTokenStats(s.project.path)}
      isLoading={s.isLoading}
      dateFilter={s.dateFilter}
      setDateFilter={useAppStore.getState().setDateFilter}
      onSessionClick={openSessionOf}
      providerId={s.project?.provider ?? PRIMARY_PROVIDER}
      titles={titles}
      sessionError={sessionErrorOf(s.sessionError, s.session)}
      onRetrySession={loadSession}
      projectError={s.projectError}
    />
  );
}

function GlobalBranch() {
  const { t } = useTranslation();
  const s = useAppSelector((st) => ({
    summary: st.globalSummary,
    conversation: st.globalConversationSummary,
    loading: st.isLoadingGlobalStats,
    error: st.globalStatsError,
    metricMode: st.analytics.metricMode,
    dateFilter: st.dateFilter,
  }));
  if (s.loading) return <BigSpinner title={t("analytics.loadingGlobalStats")} description={t("analytics.loadingGlobalStatsDescription")} />;
  if (!s.summary && s.error) return <ErrorState title={t("analytics.globalStatsLoadError")} detail={s.error} onRetry={() => void useAppStore.getState().loadGlobalStats()} testId="global-stats-error" className="h-full" />;
  if (!s.summary) return <EmptyState title={t("analytics.Analytics Dashboard")} description={t("analytics.Select a project to view analytics")} />;
  return (
    <div className="space-y-4 p-4">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <MetricModeToggle mode={s.metricMode} onChange={useAppStore.getState().setMetricMode} />
        <DateRangeFilter dateFilter={s.dateFilter} setDateFilter={useAppStore.getState().setDateFilter} />
      </div>
      <RetirementNotice summary={s.summary} />
      <GlobalStatsView summary={s.summary} conversationSummary={s.conversation} metricMode={s.metricMode} />
    </div>
  );
}

export function AnalyticsPage() {
  const s = useAppSelector((st) => ({
    global: st.isViewingGlobalStats,
    project: st.selectedProject,
    session: st.selectedSession,
    summary: st.analytics.projectSummary,
    conversationSummary: st.analytics.projectConversationSummary,
    comparison: st.analytics.sessionComparison,
    loadingComparison: st.analytics.isLoadingSessionComparison,
    loadingTokens: st.isLoadingTokenStats,
    stats: st.sessionTokenStats,
    conversationStats: st.sessionConversationTokenStats,
    dateFilter: st.dateFilter,
    summaryError: st.analytics.projectSummaryError,
    comparisonError: st.analytics.sessionComparisonError,
    statsError: st.sessionTokenStatsError,
  }));
  useDateFilterReload();
  const id = s.session?.actual_session_id;
  const both = !!id && s.comparison?.session_id === id && s.stats?.session_id === id;
  const wanted = !s.global && s.project && s.session && !both && !s.loadingComparison && !s.loadingTokens;
  const loadDetails = useMemo(() => () => void useAppStore.getState().loadSessionDetails(), []);
  useOnceFor(wanted ? `${id}:${filterKey(s.dateFilter)}` : null, loadDetails);
  if (s.global || !s.project) return <GlobalBranch />;
  return (
    <ProjectDashboard
      projectName={s.project.name}
      providerId={s.project.provider ?? PRIMARY_PROVIDER}
      summary={s.summary}
      conversationSummary={s.conversationSummary}
      session={both && s.stats && s.comparison ? { stats: s.stats, conversationStats: s.conversationStats, comparison: s.comparison } : null}
      dateFilter={<DateRangeFilter dateFilter={s.dateFilter} setDateFilter={useAppStore.getState().setDateFilter} />}
      summaryError={s.summaryError}
      sessionError={s.session && !both ? (sessionErrorOf(s.statsError, s.session) ?? s.comparisonError) : null}
      onRetrySession={loadDetails}
    />
  );
}

/** The explorer's first entry: the global overview of the active providers. */
export function openGlobalStats(): Promise<void> {
  const s = useAppStore.getState();
  s.setViewingGlobalStats(true);
  s.setAnalyticsCurrentView("analytics");
  return s.loadGlobalStats();
}

registerView("tokenStats", { component: TokenStatsPage, open: () => useAppStore.getState().switchToTokenStats() });
registerView("analytics", { component: AnalyticsPage, open: () => useAppStore.getState().switchToAnalytics() });
