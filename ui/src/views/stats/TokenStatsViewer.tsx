// The token statistics view: the open session's card and a paged list of the project's
// sessions with their totals. It reads what the store loaded; it loads nothing itself.
import { BarChart3, Inbox } from "lucide-react";
import { useTranslation } from "react-i18next";
import { supportsConversationBreakdown } from "../../lib/providers";
import type { DateFilter } from "../../store/slices/messageFilters";
import type { TokenStatsPaging } from "../../store/slices/stats";
import type { ModelStats, ProjectStatsSummary, SessionTokenStats, TokenDistribution } from "../../api/stats";
import type { QuorelSession, UserMetadata } from "../../api/types";
import { Button } from "../../lib/ui/controls";
import { ErrorState, LoadingSpinner } from "../../lib/ui/loading";
import { displayName } from "../sessions/model";
import { BillingBreakdownCard, DateRangeFilter, SessionStatsCard } from "./cards";
import { formatNumber } from "../../lib/format";
import { compactCount, knownCost } from "./geometry";

/** Titles by both ids of every loaded session: the user's name for it, else its summary. */
export function sessionTitles(sessions: readonly QuorelSession[], metadata: UserMetadata): Map<string, string> {
  const map = new Map<string, string>();
  for (const s of sessions) {
    const title = displayName(s, metadata);
    if (!title) continue;
    map.set(s.actual_session_id, title);
    map.set(s.session_id, title);
  }
  return map;
}

export const titleOf = (titles: ReadonlyMap<string, string>, row: SessionTokenStats) => titles.get(row.session_id) ?? row.summary;

function sumRows(rows: readonly SessionTokenStats[]) {
  const d: TokenDistribution = { input: 0, output: 0, cache_creation: 0, cache_read: 0, reasoning: 0 };
  let total = 0;
  let messages = 0;
  for (const r of rows) {
    d.input += r.total_input_tokens;
    d.output += r.total_output_tokens;
    d.cache_creation += r.total_cache_creation_tokens;
    d.cache_read += r.total_cache_read_tokens;
    d.reasoning += r.total_reasoning_tokens;
    total += r.total_tokens;
    messages += r.message_count;
  }
  return { distribution: d, total, messages };
}

export interface TokenStatsViewerProps {
  title: string;
  sessionStats: SessionTokenStats | null;
  sessionConversationStats: SessionTokenStats | null;
  projectStats: SessionTokenStats[];
  projectConversationStats: SessionTokenStats[];
  projectStatsSummary: ProjectStatsSummary | null;
  projectConversationStatsSummary: ProjectStatsSummary | null;
  pagination: TokenStatsPaging;
  onLoadMore: () => void;
  isLoading: boolean;
  dateFilter?: DateFilter;
  setDateFilter?: (f: DateFilter) => void;
  onSessionClick?: (row: SessionTokenStats) => void;
  providerId: string;
  titles: ReadonlyMap<string, string>;
  /** Why the open session's figures could not be read, with a way to read them again. */
  sessionError?: string | null;
  onRetrySession?: () => void;
  /** Why the project's list could not be read. */
  projectError?: string | null;
}

export function TokenStatsViewer(p: TokenStatsViewerProps) {
  const { t, i18n } = useTranslation();
  const limited = !supportsConversationBreakdown(p.providerId);
  const sessionError = p.sessionError ? (
    <ErrorState title={t("analytics.sessionStatsLoadError")} detail={p.sessionError} onRetry={p.onRetrySession} testId="session-stats-error" />
  ) : null;
  if (!p.sessionStats && p.projectStats.length === 0) {
    if (p.isLoading) return <BigSpinner />;
    if (sessionError || p.projectError)
      return (
        <div className="flex h-full flex-col items-center justify-center" data-testid="token-stats-errors">
          {sessionError}
          {p.projectError && <ErrorState title={t("analytics.projectStatsLoadError")} detail={p.projectError} testId="project-stats-error" />}
        </div>
      );
    return <EmptyState title={t("analytics.noTokenData")} description={t("analytics.selectSessionOrLoad")} />;
  }
  if (p.isLoading) return <BigSpinner />;

  const session = p.sessionStats;
  const totals = p.projectStatsSummary
    ? { distribution: p.projectStatsSummary.token_distribution, total: p.projectStatsSummary.total_tokens, messages: p.projectStatsSummary.total_messages }
    : sumRows(p.projectStats);
  let conversationTokens: number | null = null;
  if (p.projectConversationStatsSummary) conversationTokens = p.projectConversationStatsSummary.total_tokens;
  else if (p.projectConversationStats.length > 0) {
    const byId = new Map(p.projectConversationStats.map((r) => [r.session_id, r.total_tokens]));
    conversationTokens = p.projectStats.reduce((s, r) => s + (byId.get(r.session_id) ?? 0), 0);
  }
  const models = (rows: readonly SessionTokenStats[]): ModelStats[] => rows.flatMap((r) => r.model_distribution ?? []);
  const billingCost = knownCost(p.projectStatsSummary?.model_distribution ?? models(p.projectStats), totals.total);
  const conversationCost =
    conversationTokens === null
      ? null
      : knownCost(p.projectConversationStatsSummary?.model_distribution ?? models(p.projectConversationStats), conversationTokens);
  const count = p.pagination.totalCount || p.projectStats.length;
  const loaded = p.projectStats.length;
  const remaining = Math.max(0, count - loaded);
  const tile = (label: string, value: number) => (
    <div className="rounded-lg border border-border bg-card p-3" data-testid="stats-tile">
      <div className="text-px11 text-muted-foreground">{label}</div>
      <div className="text-lg font-semibold tabular-nums" title={formatNumber(value, i18n.language)}>
        {compactCount(value, i18n.language)}
      </div>
    </div>
  );

  return (
    <div className="space-y-6 p-4" data-testid="token-stats-view">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h2 className="text-lg font-semibold">{p.title}</h2>
        {p.dateFilter && p.setDateFilter && <DateRangeFilter dateFilter={p.dateFilter} setDateFilter={p.setDateFilter} />}
      </div>

      {!session && sessionError && (
        <section className="space-y-3">
          <h3 className="text-sm font-semibold">{t("analytics.currentSession")}</h3>
          {sessionError}
        </section>
      )}
      {session && (
        <section className="space-y-3">
          <h3 className="text-sm font-semibold">{t("analytics.currentSession")}</h3>
          <SessionStatsCard
            stats={session}
            showSessionId
            summary={titleOf(p.titles, session)}
            onClick={p.onSessionClick ? () => p.onSessionClick!(session) : undefined}
          />
          <BillingBreakdownCard
            billingTokens={session.total_tokens}
            conversationTokens={p.sessionConversationStats?.total_tokens ?? null}
            billingCost={knownCost(session.model_distribution, session.total_tokens)}
            conversationCost={p.sessionConversationStats ? knownCost(p.sessionConversationStats.model_distribution, p.sessionConversationStats.total_tokens) : null}
            showProviderLimitHelp={limited}
          />
        </section>
      )}

      {p.projectStats.length > 0 && (
        <section className="space-y-4">
          <div>
            <h3 className="flex items-center gap-2 text-base font-semibold">
              <BarChart3 className="h-4 w-4 text-accent" aria-hidden />
              {t("analytics.projectStats", { count })}
            </h3>
            <p className="text-px12 text-muted-foreground">{t("analytics.projectOverallAnalysis")}</p>
          </div>
          <div className="grid grid-cols-2 gap-2 sm:grid-cols-3 xl:grid-cols-6">
            {tile(t("analytics.totalTokens"), totals.total)}
            {tile(t("analytics.inputTokens"), totals.distribution.input)}
            {tile(t("analytics.outputTokens"), totals.distribution.output)}
            {tile(t("analytics.cacheCreation"), totals.distribution.cache_creation)}
            {tile(t("analytics.reasoning"), totals.distribution.reasoning)}
            {tile(t("analytics.totalMessages"), totals.messages)}
          </div>
          <BillingBreakdownCard
            billingTokens={totals.total}
            conversationTokens={conversationTokens}
            billingCost={billingCost}
            conversationCost={conversationCost}
            showProviderLimitHelp={limited}
          />
          <div>
            <h4 className="mb-2 text-sm font-semibold">
              {t("analytics.sessionStatsDetail")}{" "}
              <span className="font-normal text-muted-foreground" data-testid="stats-loaded-count">
                {loaded} / {count}
              </span>
            </h4>
            <div className="grid gap-2 lg:grid-cols-2" data-testid="project-session-cards">
              {p.projectStats.map((row, i) => (
                <SessionStatsCard
                  key={`${row.session_id}:${i}`}
                  stats={row}
                  compact
                  showSessionId
                  summary={titleOf(p.titles, row) || t("session.summaryNotFound")}
                  onClick={p.onSessionClick ? () => p.onSessionClick!(row) : undefined}
                  style={{ animationDelay: `${Math.min(i, 9) * 30}ms` }}
                />
              ))}
            </div>
            {p.pagination.hasMore && (
              <div className="mt-3 flex items-center justify-center gap-2">
                <Button variant="outline" size="sm" disabled={p.pagination.isLoadingMore} onClick={() => !p.pagination.isLoadingMore && p.onLoadMore()} data-testid="show-more-sessions">
                  {p.pagination.isLoadingMore ? (
                    <>
                      <LoadingSpinner size="xs" /> {t("common.loading")}
                    </>
                  ) : (
                    t("analytics.showMoreSessions", { count: Math.min(p.pagination.limit || 20, remaining) })
                  )}
                </Button>
                <span className="text-px12 text-muted-foreground" data-testid="sessions-remaining">
                  ({remaining} {t("analytics.remaining")})
                </span>
              </div>
            )}
          </div>
        </section>
      )}
    </div>
  );
}

export function BigSpinner({ title, description }: { title?: string; description?: string }) {
  const { t } = useTranslation();
  return (
    <div className="flex h-full min-h-64 flex-col items-center justify-center gap-3 p-6 text-center" data-testid="stats-loading">
      <LoadingSpinner size="xl" sparkle />
      <p className="text-sm font-medium">{title ?? t("analytics.loading")}</p>
      {description && <p className="text-px12 text-muted-foreground">{description}</p>}
    </div>
  );
}

export function EmptyState({ title, description }: { title: string; description: string }) {
  return (
    <div className="flex h-full min-h-64 flex-col items-center justify-center gap-2 p-6 text-center" data-testid="stats-empty">
      <Inbox className="h-8 w-8 text-muted-foreground" aria-hidden />
      <p className="text-sm font-medium">{title}</p>
      <p className="text-px12 text-muted-foreground">{description}</p>
    </div>
  );
}
