// The global overview: every session of the active providers and the extra primary
// folders, with cost and pricing coverage, provider and model shares, tools, the activity
// calendar, the top projects and what moving off retiring models would cost.
import {
  Activity,
  ArrowRight,
  Clock,
  Coins,
  Cpu,
  Layers,
  MessageSquare,
  Trophy,
  TriangleAlert,
  Wrench,
  X,
} from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { breakdownCoverage } from "../../lib/providers";
import { formatDateTime, formatNumber, formatShortDuration } from "../../lib/format";
import { ModelLifecycleBadge } from "../../renderers/pricing/ModelLifecycleBadge";
import {
  costSummary,
  formatCost,
  modelLifecycle,
  modelShare,
  PRICE_TABLE_AUDIT_DATE,
  retiringModels,
} from "../../renderers/pricing/pricing";
import type { GlobalStatsSummary } from "../../api/stats";
import type { MetricMode } from "../../store/slices/stats";
import { BillingBreakdownCard, MetricCard, SectionCard } from "./cards";
import { ActivityHeatmapComponent, ProviderDistributionChart, SkillAndSubagentCards, ToolUsageChart } from "./charts";
import { compactCount, knownCost, rankMark } from "./geometry";

/**
 * Says how many models of the summary are retired or retiring. It stands above the cards
 * instead of floating over them, until it is closed; a new summary raises it again.
 */
export function RetirementNotice({ summary }: { summary: GlobalStatsSummary }) {
  const { t } = useTranslation();
  const [closedFor, setClosedFor] = useState<GlobalStatsSummary | null>(null);
  const count = summary.model_distribution.filter((m) => {
    const status = modelLifecycle(m.model_name)?.status;
    return status === "retiring" || status === "retired";
  }).length;
  if (count === 0 || closedFor === summary) return null;
  return (
    <div role="status" className="flex items-start gap-2 rounded-lg border border-warning/30 bg-warning/10 px-3 py-2 text-px12" data-testid="retirement-notice">
      <TriangleAlert className="mt-0.5 size-4 shrink-0 text-warning" aria-hidden />
      <span className="flex-1">{t("analytics.retirementToast", { count })}</span>
      <button type="button" aria-label={t("shell.notices.close")} title={t("shell.notices.close")} className="rounded p-0.5 text-muted-foreground hover:bg-muted hover:text-foreground" onClick={() => setClosedFor(summary)}>
        <X className="size-3.5" aria-hidden />
      </button>
    </div>
  );
}

export function MetricModeToggle({ mode, onChange }: { mode: MetricMode; onChange: (m: MetricMode) => void }) {
  const { t } = useTranslation();
  const option = (id: MetricMode, label: string) => (
    <button
      type="button"
      aria-pressed={mode === id}
      className={cn("rounded px-2 py-0.5", mode === id ? "bg-accent text-accent-foreground" : "hover:bg-muted")}
      onClick={() => onChange(id)}
    >
      {label}
    </button>
  );
  return (
    <div className="flex items-center gap-2 text-px12" data-testid="metric-mode-toggle">
      <span className="text-muted-foreground">{t("analytics.metricModeLabel")}</span>
      <div className="flex gap-0.5 rounded-md border border-border p-0.5">
        {option("tokens", t("analytics.metricModeTokens"))}
        {option("cost_estimated", t("analytics.metricModeCostEstimated"))}
      </div>
    </div>
  );
}

/** `date_range.last_message` in the interface locale, or null when it is not a time. */
function lastUpdated(text: string | null | undefined, language: string): string | null {
  if (!text) return null;
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return null;
  return formatDateTime(d, language, { year: "numeric", month: "short", day: "2-digit", hour: "2-digit", minute: "2-digit" });
}

export function GlobalStatsView({ summary, conversationSummary, metricMode }: { summary: GlobalStatsSummary; conversationSummary: GlobalStatsSummary | null; metricMode: MetricMode }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const costs = costSummary(summary.model_distribution, summary.total_tokens);
  const priced = costs.pricedModels > 0;
  const retiring = retiringModels(summary.model_distribution);
  const coverage = breakdownCoverage(summary.provider_distribution);
  const kind =
    costs.exactModels === 0 && costs.estimatedModels === 0
      ? t("analytics.noDataAvailable")
      : costs.exactModels > 0 && costs.estimatedModels > 0
        ? t("analytics.mixedCostLabel")
        : costs.exactModels > 0
          ? t("analytics.exactCostLabel")
          : t("analytics.estimatedLabel");
  const updated = lastUpdated(summary.date_range?.last_message, lang);
  const statusLabel = { exact: "analytics.costExact", estimated: "analytics.costEstimatedShort", unavailable: "analytics.costUnavailable" } as const;

  return (
    <div className="space-y-4" data-testid="global-stats-view">
      <p className="text-px12 text-muted-foreground">{t("analytics.providerScopeProjectTree")}</p>
      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        <MetricCard
          icon={Coins}
          tint="purple"
          value={compactCount(summary.total_tokens, lang)}
          label={t("analytics.totalTokens")}
          sub={t("analytics.estimatedCostValue", { cost: priced ? formatCost(costs.totalEstimatedCost, lang) : t("common.dash") })}
        />
        <MetricCard
          icon={MessageSquare}
          tint="green"
          value={compactCount(summary.total_messages, lang)}
          label={t("analytics.totalMessages")}
          sub={`${t("analytics.totalSessions")}: ${summary.total_sessions}`}
        />
        <MetricCard icon={Clock} tint="blue" value={formatShortDuration(summary.total_session_duration_minutes, t)} label={t("analytics.sessionTime")} />
        <MetricCard icon={Wrench} tint="amber" value={formatNumber(summary.most_used_tools.length, lang)} label={t("analytics.toolsUsed")} />
      </div>
      <BillingBreakdownCard
        billingTokens={summary.total_tokens}
        conversationTokens={conversationSummary?.total_tokens ?? null}
        billingCost={priced ? costs.totalEstimatedCost : null}
        conversationCost={conversationSummary ? knownCost(conversationSummary.model_distribution, conversationSummary.total_tokens) : null}
        showProviderLimitHelp={coverage.hasLimitedProviders}
      />
      <div className="flex flex-wrap items-center gap-x-4 gap-y-1 rounded-lg border border-border bg-card px-3 py-2 text-px12" data-testid="pricing-line">
        <span className="font-medium" data-testid="cost-kind">
          {kind}
        </span>
        <span>
          {t("analytics.pricingCoverage")}: <span data-testid="pricing-coverage">{costs.coveragePercent.toFixed(1)}%</span>
        </span>
        <span title={t("analytics.pricingTableAuditedHint")}>
          {t("analytics.pricingTableAudited")}: {PRICE_TABLE_AUDIT_DATE}
        </span>
        {costs.unpricedModels > 0 && (
          <span>
            {t("analytics.unpricedModels")}: {costs.unpricedModels}
          </span>
        )}
        <span className="text-muted-foreground">
          {t("analytics.lastUpdated")}: {updated ?? t("analytics.lastUpdatedUnknown")}
        </span>
      </div>
      <div className="grid gap-4 xl:grid-cols-2">
        {summary.provider_distribution.length > 0 && (
          <SectionCard title={t("analytics.providerDistribution")} icon={Layers} tint="teal">
            <ProviderDistributionChart rows={summary.provider_distribution} />
          </SectionCard>
        )}
        {summary.model_distribution.length > 0 && (
          <SectionCard title={t("analytics.modelDistribution")} icon={Cpu} tint="blue" testId="model-distribution">
            <div className="space-y-2">
              {summary.model_distribution.map((m) => {
                const s = modelShare(m.model_name, m.token_count, m.input_tokens, m.output_tokens, m.cache_creation_tokens, m.cache_read_tokens, summary.total_tokens, {
                  providerId: m.provider_id,
                  serviceTier: m.service_tier,
                  sourceCostUSD: m.cost_usd,
                  reasoningTokens: m.reasoning_tokens ?? 0,
                  contextBreakdown: m.context_breakdown,
                });
                const tier = m.service_tier && m.service_tier !== "standard" ? m.service_tier : null;
                const tip = `${m.provider_id ?? t("analytics.unknownProvider")} / ${m.model_name}${tier ? ` (${tier})` : ""}`;
                const tokensFirst = metricMode === "tokens";
                return (
                  <div key={`${m.provider_id ?? "unknown"}:${m.model_name}:${m.service_tier ?? "standard"}`} title={tip} data-testid="model-row">
                    <div className="flex items-center gap-2 text-px12">
                      <span className="truncate font-medium">{m.model_name}</span>
                      <span className="text-px10 text-muted-foreground">[{m.provider_id ?? t("analytics.unknownProvider")}]</span>
                      {tier && <span className="text-px10 text-muted-foreground">[{tier}]</span>}
                      <ModelLifecycleBadge model={m.model_name} compact />
                      <span className={cn("ml-auto tabular-nums", tokensFirst ? "text-px11 text-muted-foreground" : "font-semibold")} data-testid="model-price">
                        {s.formattedPrice}
                      </span>
                      <span className={cn("tabular-nums", tokensFirst ? "font-semibold" : "text-px11 text-muted-foreground")} data-testid="model-tokens">
                        {s.formattedTokens}
                      </span>
                      <span className="w-8 text-right text-px10 text-muted-foreground">{t(statusLabel[s.pricingStatus])}</span>
                    </div>
                    <div className="mt-0.5 h-1.5 rounded-full bg-muted">
                      <div className="h-full rounded-full bg-accent" style={{ width: `${Math.min(s.percentage, 100)}%` }} />
                    </div>
                  </div>
                );
              })}
            </div>
          </SectionCard>
        )}
        <SectionCard title={t("analytics.mostUsedToolsTitle")} icon={Wrench} tint="purple">
          <ToolUsageChart tools={summary.most_used_tools} />
        </SectionCard>
        {retiring.length > 0 && (
          <SectionCard title={t("analytics.retirementImpactTitle")} icon={TriangleAlert} tint="amber" testId="retirement-impact">
            <p className="mb-2 text-px11 text-muted-foreground">{t("analytics.retirementImpactDescription")}</p>
            <div className="space-y-1.5">
              {retiring.map((r) => {
                const change = r.currentCost > 0 ? Math.round(((r.replacementCost - r.currentCost) / r.currentCost) * 100) : null;
                return (
                  <div key={`${r.providerId ?? ""}:${r.modelName}:${r.serviceTier ?? ""}`} className="flex flex-wrap items-center gap-2 text-px12" data-testid="retiring-row">
                    <span className="font-medium">{r.modelName}</span>
                    <ModelLifecycleBadge model={r.modelName} />
                    <ArrowRight className="h-3 w-3" aria-hidden />
                    <span>{r.replacedBy}</span>
                    <span className="ml-auto tabular-nums text-muted-foreground">{compactCount(r.tokenCount, lang)}</span>
                    <span className="tabular-nums">{formatCost(r.currentCost, lang)}</span>
                    <ArrowRight className="h-3 w-3" aria-hidden />
                    <span className="tabular-nums">{formatCost(r.replacementCost, lang)}</span>
                    {change !== null && (
                      <span className={cn("tabular-nums", change > 0 ? "text-destructive" : "text-success")} data-testid="retiring-change">
                        {change > 0 ? "+" : ""}
                        {change}%
                      </span>
                    )}
                  </div>
                );
              })}
            </div>
          </SectionCard>
        )}
        <SkillAndSubagentCards skills={summary.most_used_skills} subagents={summary.most_used_subagents} />
        <SectionCard title={t("analytics.activityHeatmapTitle")} icon={Activity} tint="green">
          {summary.daily_stats.length > 0 ? (
            <ActivityHeatmapComponent data={summary.daily_stats} />
          ) : (
            <p className="text-px12 text-muted-foreground">{t("analytics.No activity data available")}</p>
          )}
        </SectionCard>
        {summary.top_projects.length > 0 && (
          <SectionCard title={t("analytics.topProjects")} icon={Trophy} tint="amber">
            <ol className="space-y-1.5">
              {summary.top_projects.slice(0, 8).map((p, i) => (
                <li key={`${p.project_name}:${i}`} className="flex items-center gap-2 text-px12" data-testid="top-project">
                  <span className="w-6 text-center">{rankMark(i + 1)}</span>
                  <span className="min-w-0 flex-1">
                    <span className="block truncate font-medium" title={p.project_name}>
                      {p.project_name}
                    </span>
                    <span className="text-px10 text-muted-foreground">{t("analytics.topProjectMeta", { sessions: t("analytics.sessionCount", { count: p.sessions }), messages: t("analytics.messageCountShort", { count: p.messages }) })}</span>
                  </span>
                  <span className="tabular-nums">
                    {compactCount(p.tokens, lang)} {t("analytics.tokens")}
                  </span>
                </li>
              ))}
            </ol>
          </SectionCard>
        )}
      </div>
    </div>
  );
}
