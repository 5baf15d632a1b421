// The cards of the statistics views: section and metric cards, the chart tooltip, the
// session card, the billing breakdown and the date range filter. Props in, elements out.
import { ArrowDownRight, ArrowUpRight, CalendarRange, Minus, X, type LucideIcon } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { formatMinutesShort, formatNumber, formatShortDateTime } from "../../lib/format";
import { formatCost } from "../../renderers/pricing/pricing";
import { parseLocalDate } from "../../store/slices/stats";
import type { DateFilter } from "../../store/slices/messageFilters";
import type { SessionTokenStats } from "../../api/stats";
import { compactCount, minutesBetween, share } from "./geometry";

export type Tint = "accent" | "green" | "purple" | "blue" | "amber" | "pink" | "teal" | "red";
const tintColor = (t: Tint) => (t === "accent" ? "var(--accent)" : `var(--metric-${t})`);

export function SectionCard({ title, icon: Icon, tint = "accent", children, className, testId }: { title: string; icon: LucideIcon; tint?: Tint; children: ReactNode; className?: string; testId?: string }) {
  return (
    <section className={cn("rounded-xl border border-border bg-card p-4", className)} data-testid={testId} aria-label={title}>
      <h3 className="mb-3 flex items-center gap-2 text-sm font-semibold">
        <span className="rounded-md p-1" style={{ color: tintColor(tint), background: `color-mix(in oklab, ${tintColor(tint)} 15%, transparent)` }}>
          <Icon className="h-4 w-4" aria-hidden />
        </span>
        {title}
      </h3>
      {children}
    </section>
  );
}

export function MetricCard({ icon: Icon, value, label, sub, trend, tint = "accent", title }: { icon: LucideIcon; value: string; label: string; sub?: string; trend?: number; tint?: Tint; title?: string }) {
  const TrendIcon = trend === undefined ? null : trend > 0 ? ArrowUpRight : trend < 0 ? ArrowDownRight : Minus;
  return (
    <div className="rounded-xl border border-border bg-card p-4" data-testid="metric-card">
      <div className="flex items-center justify-between">
        <Icon className="h-5 w-5" style={{ color: tintColor(tint) }} aria-hidden />
        {TrendIcon && (
          <span className={cn("flex items-center gap-0.5 text-px11", trend! > 0 ? "text-success" : trend! < 0 ? "text-destructive" : "text-muted-foreground")}>
            <TrendIcon className="h-3 w-3" aria-hidden />
            {Math.abs(trend!)}%
          </span>
        )}
      </div>
      <div className="mt-2 text-2xl font-semibold tabular-nums" title={title}>
        {value}
      </div>
      <div className="text-px12 text-muted-foreground">{label}</div>
      {sub && <div className="mt-1 text-px11 text-muted-foreground">{sub}</div>}
    </div>
  );
}

export interface TooltipRow {
  label: string;
  value: string;
  color?: string;
}

/** Shown while its parent (a `group` element) is hovered or holds the focus. */
export function ChartTooltip({ title, subtitle, rows, className }: { title: string; subtitle?: string; rows: TooltipRow[]; className?: string }) {
  return (
    <div
      role="tooltip"
      className={cn(
        "pointer-events-none absolute bottom-full left-1/2 z-20 mb-1 hidden min-w-32 -translate-x-1/2 rounded-md border border-border bg-popover px-2 py-1.5 text-px11 text-popover-foreground shadow-md group-hover:block group-focus-within:block",
        className,
      )}
    >
      <div className="font-semibold whitespace-nowrap">{title}</div>
      {subtitle && <div className="text-muted-foreground">{subtitle}</div>}
      {rows.map((r) => (
        <div key={r.label} className="flex justify-between gap-3 whitespace-nowrap">
          <span className="text-muted-foreground">{r.label}</span>
          <span style={r.color ? { color: r.color } : undefined}>{r.value}</span>
        </div>
      ))}
    </div>
  );
}

const CARD_TYPES = [
  { key: "total_input_tokens", label: "analytics.inputTokens", color: "#22c55e" },
  { key: "total_output_tokens", label: "analytics.outputTokens", color: "#a855f7" },
  { key: "total_cache_creation_tokens", label: "analytics.cacheCreation", color: "#3b82f6" },
  { key: "total_cache_read_tokens", label: "analytics.cacheRead", color: "#f59e0b" },
  { key: "total_reasoning_tokens", label: "analytics.reasoning", color: "#ec4899" },
] as const;

export function SessionStatsCard({
  stats,
  showSessionId,
  compact,
  summary,
  onClick,
  hoverable,
  style,
}: {
  stats: SessionTokenStats;
  showSessionId?: boolean;
  compact?: boolean;
  summary?: string;
  onClick?: () => void;
  hoverable?: boolean;
  style?: React.CSSProperties;
}) {
  const { t, i18n } = useTranslation();
  const body = (
    <>
      <div className="flex flex-wrap items-center gap-x-3 gap-y-1 text-px13">
        <span className="font-semibold tabular-nums">
          {compactCount(stats.total_tokens, i18n.language)} {t("analytics.tokens")}
        </span>
        <span className="text-muted-foreground">
          {formatNumber(stats.message_count, i18n.language)} {t("analytics.messages")}
        </span>
        <span className="text-muted-foreground">{formatMinutesShort(minutesBetween(stats.first_message_time, stats.last_message_time), t)}</span>
        <span className="ml-auto text-px11 text-muted-foreground">{formatShortDateTime(stats.first_message_time, i18n.language)}</span>
      </div>
      <div className={cn("mt-2", compact ? "flex flex-wrap gap-x-4 gap-y-1" : "grid grid-cols-1 gap-1 sm:grid-cols-2")}>
        {CARD_TYPES.filter((c) => stats[c.key] > 0).map((c) => (
          <div key={c.key} className="flex items-center gap-1.5 whitespace-nowrap text-px12" data-testid="token-type-line">
            <span className="h-2 w-2 shrink-0 rounded-full" style={{ background: c.color }} aria-hidden />
            <span className="text-muted-foreground">{t(c.label)}</span>
            <span className={cn("tabular-nums", !compact && "ml-auto")}>{compactCount(stats[c.key], i18n.language)}</span>
            <span className="text-px11 text-muted-foreground tabular-nums">{Math.round(share(stats[c.key], stats.total_tokens))}%</span>
          </div>
        ))}
      </div>
      {summary && <div className="mt-2 truncate text-px12">{summary}</div>}
      {showSessionId && <div className="mt-1 truncate font-mono text-px10 text-muted-foreground">{stats.session_id}</div>}
    </>
  );
  const frame = cn("block w-full rounded-lg border border-border bg-card text-left", compact ? "p-2.5" : "p-4", (onClick || hoverable) && "transition-colors hover:border-accent/50 hover:bg-muted/40");
  return onClick ? (
    <button type="button" className={frame} onClick={onClick} style={style} data-testid="session-stats-card">
      {body}
    </button>
  ) : (
    <div className={frame} style={style} data-testid="session-stats-card">
      {body}
    </div>
  );
}

export interface BillingBreakdownProps {
  billingTokens: number;
  conversationTokens: number | null;
  billingCost: number | null;
  conversationCost: number | null;
  showProviderLimitHelp?: boolean;
}

export function BillingBreakdownCard({ billingTokens, conversationTokens, billingCost, conversationCost, showProviderLimitHelp }: BillingBreakdownProps) {
  const { t, i18n } = useTranslation();
  const known = conversationTokens !== null;
  const other = known ? Math.max(0, billingTokens - conversationTokens) : null;
  const convShare = known ? share(conversationTokens, billingTokens) : 0;
  const otherShare = other !== null ? share(other, billingTokens) : 0;
  const dash = t("common.dash");
  const money = (v: number | null) => (v === null ? dash : formatCost(v, i18n.language));
  const otherCost = billingCost !== null && conversationCost !== null ? Math.max(0, billingCost - conversationCost) : null;
  const column = (label: string, tokens: number | null, cost: number | null, pct: string, testId: string) => (
    <div className="rounded-lg bg-muted/40 p-2" data-testid={testId}>
      <div className="text-px11 text-muted-foreground">{label}</div>
      <div className="text-lg font-semibold tabular-nums">{tokens === null ? dash : compactCount(tokens, i18n.language)}</div>
      {billingCost !== null && <div className="text-px12 tabular-nums">{money(cost)}</div>}
      <div className="text-px11 text-muted-foreground">{pct}</div>
    </div>
  );
  const pct = (v: number) => (known ? `${v.toFixed(1)}%` : t("analytics.calculating"));
  return (
    <section className="rounded-xl border border-border bg-card p-4" aria-label={t("analytics.billingBreakdown")} data-testid="billing-breakdown">
      <h3 className="text-sm font-semibold">{t("analytics.billingBreakdown")}</h3>
      <p className="mt-1 text-px12">
        {t("analytics.billingTotal")} = {t("analytics.conversationOnly")} + {t("analytics.nonConversation")}
      </p>
      <p className="text-px11 text-muted-foreground">{t("analytics.billingBreakdownHelp")}</p>
      {showProviderLimitHelp && <p className="text-px11 text-warning">{t("analytics.billingBreakdownProviderLimitHelp")}</p>}
      <div className="my-3 flex h-2 overflow-hidden rounded-full bg-muted" aria-hidden>
        <div style={{ width: `${convShare}%`, background: "var(--metric-green)" }} />
        <div style={{ width: `${otherShare}%`, background: "var(--metric-amber)" }} />
      </div>
      <div className="grid grid-cols-3 gap-2">
        {column(t("analytics.billingTotal"), billingTokens, billingCost, t("analytics.oneHundredPercent"), "billing-total")}
        {column(t("analytics.conversationOnly"), conversationTokens, conversationCost, pct(convShare), "billing-conversation")}
        {column(t("analytics.nonConversation"), other, otherCost, pct(otherShare), "billing-other")}
      </div>
    </section>
  );
}

const inputDate = (d: Date | null) =>
  d ? `${String(d.getFullYear()).padStart(4, "0")}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}` : "";

/** The next filter after a date input changed; a start past the end moves the end, and back. */
export function nextDateFilter(filter: DateFilter, bound: "start" | "end", text: string): DateFilter {
  const value = text === "" ? null : parseLocalDate(text);
  if (text !== "" && value === null) return filter;
  if (bound === "start") {
    const end = value && filter.end && value > filter.end ? value : filter.end;
    return { start: value, end };
  }
  const start = value && filter.start && value < filter.start ? value : filter.start;
  return { start, end: value };
}

export function DateRangeFilter({ dateFilter, setDateFilter }: { dateFilter: DateFilter; setDateFilter: (f: DateFilter) => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const hasRange = dateFilter.start !== null || dateFilter.end !== null;
  const shown = open || hasRange;
  return (
    <div className="flex flex-wrap items-center gap-2 text-px12" data-testid="date-range-filter">
      <span className="flex items-center gap-1 text-muted-foreground">
        <CalendarRange className="h-3.5 w-3.5" aria-hidden />
        {t("common.dateFilter.label")}
      </span>
      {!shown ? (
        <button type="button" className="rounded-md border border-border px-2 py-1 hover:bg-muted" title={t("common.dateFilter.pickRange")} onClick={() => setOpen(true)}>
          {t("common.dateFilter.allTime")}
        </button>
      ) : (
        <>
          <input
            type="date"
            aria-label={t("common.dateFilter.start")}
            className="rounded-md border border-border bg-background px-1.5 py-0.5"
            value={inputDate(dateFilter.start)}
            max={inputDate(dateFilter.end) || undefined}
            onChange={(e) => setDateFilter(nextDateFilter(dateFilter, "start", e.target.value))}
          />
          <span aria-hidden>–</span>
          <input
            type="date"
            aria-label={t("common.dateFilter.end")}
            className="rounded-md border border-border bg-background px-1.5 py-0.5"
            value={inputDate(dateFilter.end)}
            min={inputDate(dateFilter.start) || undefined}
            onChange={(e) => setDateFilter(nextDateFilter(dateFilter, "end", e.target.value))}
          />
        </>
      )}
      {shown && (
        <button
          type="button"
          className="rounded-md p-1 text-muted-foreground hover:bg-muted"
          aria-label={t("common.dateFilter.clear")}
          title={t("common.dateFilter.clear")}
          onClick={() => {
            setDateFilter({ start: null, end: null });
            setOpen(false);
          }}
        >
          <X className="h-3.5 w-3.5" aria-hidden />
        </button>
      )}
    </div>
  );
}
