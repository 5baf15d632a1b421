// The analytics dashboard: the project overview and, once a session's figures and its
// comparison are in, a session detail tab. Without a project it is the global overview.
import {
  Activity,
  BarChart3,
  Clock,
  Coins,
  Hash,
  MessageSquare,
  PieChart,
  Timer,
  TrendingUp,
  Wrench,
} from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { formatFullDateTime, formatLongDuration, formatNumber, formatShortDuration } from "../../lib/format";
import { supportsConversationBreakdown } from "../../lib/providers";
import { ErrorState } from "../../lib/ui/loading";
import type { ProjectStatsSummary, SessionComparison, SessionTokenStats } from "../../api/stats";
import { BillingBreakdownCard, MetricCard, SectionCard } from "./cards";
import {
  ActivityHeatmapComponent,
  DailyTrendChart,
  SkillAndSubagentCards,
  TokenDistributionChart,
  ToolUsageChart,
} from "./charts";
import { compactCount, daySeries, growth, knownCost, minutesBetween, percentile } from "./geometry";
import { BigSpinner } from "./TokenStatsViewer";

export function ProjectStatsView({ summary, conversationSummary, providerId, error }: { summary: ProjectStatsSummary | null; conversationSummary: ProjectStatsSummary | null; providerId: string; error?: string | null }) {
  const { t, i18n } = useTranslation();
  if (!summary) return error ? <ErrorState title={t("analytics.projectStatsLoadError")} detail={t(error)} testId="project-stats-error" /> : <BigSpinner />;
  const lang = i18n.language;
  const days = summary.daily_stats;
  return (
    <div className="space-y-4" data-testid="project-stats-view">
      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        <MetricCard icon={MessageSquare} tint="green" value={compactCount(summary.total_messages, lang)} label={t("analytics.totalMessages")} trend={growth(days, "message_count")} />
        <MetricCard
          icon={Coins}
          tint="purple"
          value={compactCount(summary.total_tokens, lang)}
          label={t("analytics.totalTokens")}
          trend={growth(days, "total_tokens")}
          sub={t("analytics.sessionCount", { count: summary.total_sessions })}
        />
        <MetricCard
          icon={Clock}
          tint="blue"
          value={formatShortDuration(summary.total_session_duration, t)}
          label={t("analytics.totalSessionTime")}
          sub={`${t("analytics.avgSessionTime")}: ${formatLongDuration(summary.avg_session_duration, t)}`}
        />
        <MetricCard icon={Wrench} tint="amber" value={formatNumber(summary.most_used_tools.length, lang)} label={t("analytics.toolsUsed")} />
      </div>
      <BillingBreakdownCard
        billingTokens={summary.total_tokens}
        conversationTokens={conversationSummary?.total_tokens ?? null}
        billingCost={knownCost(summary.model_distribution, summary.total_tokens)}
        conversationCost={conversationSummary ? knownCost(conversationSummary.model_distribution, conversationSummary.total_tokens) : null}
        showProviderLimitHelp={!supportsConversationBreakdown(providerId)}
      />
      <div className="grid gap-4 xl:grid-cols-2">
        <SectionCard title={t("analytics.activityHeatmapTitle")} icon={Activity} tint="green">
          {days.length > 0 ? <ActivityHeatmapComponent data={days} /> : <p className="text-px12 text-muted-foreground">{t("analytics.No activity data available")}</p>}
        </SectionCard>
        <SectionCard title={t("analytics.mostUsedToolsTitle")} icon={Wrench} tint="purple">
          <ToolUsageChart tools={summary.most_used_tools} />
        </SectionCard>
        <SkillAndSubagentCards skills={summary.most_used_skills} subagents={summary.most_used_subagents} />
        {days.length > 0 && (
          <SectionCard title={t("analytics.recentActivityTrend")} icon={TrendingUp} tint="green">
            <DailyTrendChart series={daySeries(days)} />
          </SectionCard>
        )}
        <SectionCard title={t("analytics.tokenTypeDistribution")} icon={PieChart} tint="blue">
          <TokenDistributionChart distribution={summary.token_distribution} total={summary.total_tokens} />
        </SectionCard>
      </div>
    </div>
  );
}

export interface SessionStatsViewProps {
  stats: SessionTokenStats;
  conversationStats: SessionTokenStats | null;
  comparison: SessionComparison;
  projectSessionCount: number;
  providerId: string;
}

export function SessionStatsView({ stats, conversationStats, comparison, projectSessionCount, providerId }: SessionStatsViewProps) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const perMessage = stats.message_count > 0 ? Math.round(stats.total_tokens / stats.message_count) : 0;
  const duration = minutesBetween(stats.first_message_time, stats.last_message_time);
  const above = comparison.is_above_average;
  const figure = (label: string, value: string, under: string, testId: string) => (
    <div className="rounded-lg border border-border bg-card p-3" data-testid={testId}>
      <div className="text-px11 text-muted-foreground">{label}</div>
      <div className="text-xl font-semibold tabular-nums">{value}</div>
      <div className="text-px11 text-muted-foreground">{under}</div>
    </div>
  );
  return (
    <div className="space-y-4" data-testid="session-stats-view">
      <SectionCard title={t("analytics.performanceInsights")} icon={BarChart3} tint={above ? "green" : "amber"}>
        <div className="flex flex-wrap items-center gap-4">
          <span className={cn("rounded-md px-2 py-1 text-sm font-semibold", above ? "bg-success/15 text-success" : "bg-warning/15 text-warning")}>
            {above ? t("analytics.aboveAverage") : t("analytics.belowAverage")}
          </span>
          <div className="rounded-lg border border-border px-3 py-1.5">
            <div className="text-px11 text-muted-foreground">{t("analytics.tokenRank")}</div>
            <div className="text-lg font-semibold">#{comparison.rank_by_tokens}</div>
          </div>
        </div>
      </SectionCard>
      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        {figure(
          t("analytics.projectShare"),
          `${(comparison.percentage_of_project_tokens ?? 0).toFixed(1)}%`,
          `${compactCount(stats.total_tokens, lang)} ${t("analytics.tokens")}`,
          "figure-share",
        )}
        {figure(t("analytics.tokensPerMessage"), compactCount(perMessage, lang), t("analytics.messageCountShort", { count: stats.message_count }), "figure-per-message")}
        {figure(t("analytics.sessionTime"), `${duration} ${t("analytics.minutesUnit")}`, t("analytics.rank", { rank: comparison.rank_by_duration }), "figure-time")}
        {figure(t("analytics.percentile"), `${percentile(comparison.rank_by_tokens, projectSessionCount)}%`, t("analytics.sessionCount", { count: projectSessionCount }), "figure-percentile")}
      </div>
      <BillingBreakdownCard
        billingTokens={stats.total_tokens}
        conversationTokens={conversationStats?.total_tokens ?? null}
        billingCost={knownCost(stats.model_distribution, stats.total_tokens)}
        conversationCost={conversationStats ? knownCost(conversationStats.model_distribution, conversationStats.total_tokens) : null}
        showProviderLimitHelp={!supportsConversationBreakdown(providerId)}
      />
      <SectionCard title={t("analytics.tokenAnalysis")} icon={PieChart} tint="purple">
        <TokenDistributionChart
          distribution={{
            input: stats.total_input_tokens,
            output: stats.total_output_tokens,
            cache_creation: stats.total_cache_creation_tokens,
            cache_read: stats.total_cache_read_tokens,
            reasoning: stats.total_reasoning_tokens,
          }}
          total={stats.total_tokens}
        />
      </SectionCard>
      <SectionCard title={t("analytics.sessionTimeline")} icon={Timer} tint="blue">
        <dl className="grid gap-2 text-px12 sm:grid-cols-3">
          <div>
            <dt className="text-muted-foreground">{t("analytics.startTime")}</dt>
            <dd>{formatFullDateTime(stats.first_message_time, lang)}</dd>
          </div>
          <div>
            <dt className="text-muted-foreground">{t("analytics.duration")}</dt>
            <dd>
              {duration} {t("analytics.minutesUnit")}
            </dd>
          </div>
          <div>
            <dt className="text-muted-foreground">{t("analytics.endTime")}</dt>
            <dd>{formatFullDateTime(stats.last_message_time, lang)}</dd>
          </div>
        </dl>
        <p className="mt-2 flex items-center gap-1 text-px11 text-muted-foreground">
          <Hash className="h-3 w-3" aria-hidden />
          {t("analytics.sessionIdLabel")} <span className="font-mono">{stats.session_id}</span>
        </p>
      </SectionCard>
    </div>
  );
}

export interface ProjectDashboardProps {
  projectName: string;
  providerId: string;
  summary: ProjectStatsSummary | null;
  conversationSummary: ProjectStatsSummary | null;
  /** Present only with a selected session whose figures and comparison have both arrived. */
  session: { stats: SessionTokenStats; conversationStats: SessionTokenStats | null; comparison: SessionComparison } | null;
  dateFilter: React.ReactNode;
  /** Why the project's summary could not be read. */
  summaryError?: string | null;
  /** Why the selected session's figures could not be read, and how to read them again. */
  sessionError?: string | null;
  onRetrySession?: () => void;
}

type Tab = "project" | "session";

export function ProjectDashboard({ projectName, providerId, summary, conversationSummary, session, dateFilter, summaryError, sessionError, onRetrySession }: ProjectDashboardProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<Tab>("project");
  // Another project starts again on its overview.
  useEffect(() => setTab("project"), [projectName]);
  const hasSession = session !== null || !!sessionError;
  const shown: Tab = hasSession ? tab : "project";
  const tabButton = (id: Tab, label: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={shown === id}
      className={cn("rounded-md px-3 py-1 text-px13", shown === id ? "bg-accent text-accent-foreground" : "hover:bg-muted")}
      onClick={() => setTab(id)}
    >
      {label}
    </button>
  );
  return (
    <div className="space-y-4 p-4" data-testid="analytics-dashboard">
      <div className="flex flex-wrap items-center justify-between gap-2">
        {hasSession ? (
          <div role="tablist" className="flex gap-1 rounded-lg border border-border p-1">
            {tabButton("project", t("analytics.projectOverview"))}
            {tabButton("session", t("analytics.sessionDetails"))}
          </div>
        ) : (
          <span />
        )}
        {dateFilter}
      </div>
      {shown === "session" && session ? (
        <SessionStatsView
          stats={session.stats}
          conversationStats={session.conversationStats}
          comparison={session.comparison}
          projectSessionCount={summary?.total_sessions ?? 1}
          providerId={providerId}
        />
      ) : shown === "session" && sessionError ? (
        <ErrorState title={t("analytics.sessionStatsLoadError")} detail={t(sessionError)} onRetry={onRetrySession} testId="session-stats-error" />
      ) : (
        <ProjectStatsView summary={summary} conversationSummary={conversationSummary} providerId={providerId} error={summaryError} />
      )}
    </div>
  );
}
