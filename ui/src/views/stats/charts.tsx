// The charts of the statistics views, drawn as plain HTML bars and one SVG ring: the
// activity calendar, tool usage, provider shares, the daily trend and the token type ring.
import { Bot, Sparkles } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { formatDateTime, formatNumber } from "../../lib/format";
import { providerDisplayName } from "../../lib/providers";
import { activityColor } from "../../renderers/pricing/pricing";
import type { DailyStats, ProviderUsage, TokenDistribution, ToolUsageStats } from "../../api/stats";
import { ChartTooltip, SectionCard } from "./cards";
import {
  compactCount,
  monthGrids,
  providerBars,
  providerColor,
  RING,
  ringArcs,
  share,
  TOOL_COLORS,
  toolBars,
  trendBar,
  TREND_HEIGHT,
  utcDateText,
  weekdayOf,
  type DayCell,
  type DayPoint,
  type MonthGrid,
} from "./geometry";

const TOOL_LABELS: Record<string, string> = {
  Bash: "tools.terminal",
  Read: "tools.readFile",
  Edit: "tools.editFile",
  Write: "tools.createFile",
  MultiEdit: "tools.multiEdit",
  Glob: "tools.findFiles",
  Grep: "tools.searchText",
  LS: "tools.browseDirectory",
  Task: "tools.executeTask",
  WebFetch: "tools.webFetch",
  WebSearch: "tools.webSearch",
  NotebookRead: "tools.notebookRead",
  NotebookEdit: "tools.notebookEdit",
  TodoRead: "tools.todoRead",
  TodoWrite: "tools.todoWrite",
  exit_plan_mode: "tools.exitPlanMode",
};

export function toolLabel(t: (k: string) => string, name: string): string {
  const key = TOOL_LABELS[name];
  return key ? t(key) : name;
}

function MonthBlock({ grid, highest, weekdays }: { grid: MonthGrid; highest: number; weekdays: string[] }) {
  const { t, i18n } = useTranslation();
  const [y, m] = grid.month.split("-").map(Number) as [number, number];
  const caption = formatDateTime(Date.UTC(y, m - 1, 1), i18n.language, { month: "short", year: "numeric", timeZone: "UTC" });
  const cell = (c: DayCell | null, i: number) => {
    if (!c) return <div key={i} className="h-3.5 w-3.5" aria-hidden />;
    const ratio = c.messages / highest;
    return (
      <div key={c.date} className="group relative">
        <button
          type="button"
          aria-label={`${c.date}: ${formatNumber(c.messages, i18n.language)} ${t("analytics.tooltip.messages")}`}
          className="flex h-3.5 w-3.5 items-center justify-center rounded-sm text-[7px] leading-none"
          style={{ background: activityColor(ratio) }}
          data-testid="heatmap-cell"
          data-ratio={ratio}
        >
          {c.day === 1 ? "1" : ""}
        </button>
        <ChartTooltip
          title={c.date}
          rows={[
            { label: t("analytics.tooltip.messages"), value: formatNumber(c.messages, i18n.language), color: ratio > 0.3 ? "var(--metric-green)" : undefined },
            { label: t("analytics.tooltip.sessions"), value: formatNumber(c.sessions, i18n.language) },
            { label: t("analytics.tooltip.tokens"), value: compactCount(c.tokens, i18n.language) },
          ]}
        />
      </div>
    );
  };
  return (
    <div data-testid="month-block">
      <div className="mb-1 text-px11 font-medium">{caption}</div>
      <div className="grid grid-cols-7 gap-0.5">
        {weekdays.map((w, i) => (
          <div key={i} className="h-3.5 w-3.5 text-center text-[8px] text-muted-foreground">
            {w}
          </div>
        ))}
        {grid.weeks.flat().map(cell)}
      </div>
    </div>
  );
}

export function ActivityHeatmapComponent({ data }: { data: readonly DailyStats[] }) {
  const { t } = useTranslation();
  const grids = monthGrids(data);
  const highest = Math.max(1, ...data.map((d) => d.message_count));
  const total = data.reduce((s, d) => s + d.message_count, 0);
  const names = t("analytics.weekdayNamesShort", { returnObjects: true }) as unknown;
  const weekdays = Array.isArray(names) && names.length === 7 ? (names as string[]) : ["S", "M", "T", "W", "T", "F", "S"];
  return (
    <div data-testid="activity-heatmap">
      <div className="flex flex-wrap gap-4">
        {grids.map((g) => (
          <MonthBlock key={g.month} grid={g} highest={highest} weekdays={weekdays} />
        ))}
      </div>
      <div className="mt-2 flex items-center gap-1 text-px11 text-muted-foreground">
        <span>{t("analytics.legend.less")}</span>
        {[0, 0.25, 0.5, 0.75, 1].map((r) => (
          <span key={r} className="h-3 w-3 rounded-sm" style={{ background: activityColor(r) }} aria-hidden />
        ))}
        <span>{t("analytics.legend.more")}</span>
        <span className="ml-auto">{t("analytics.calendarTotal", { count: total })}</span>
      </div>
    </div>
  );
}

export function ToolUsageChart({ tools }: { tools: readonly ToolUsageStats[] }) {
  const { t, i18n } = useTranslation();
  if (tools.length === 0) return <p className="text-px12 text-muted-foreground">{t("analytics.noData")}</p>;
  const { rows, total } = toolBars(tools);
  return (
    <div className="space-y-2" data-testid="tool-usage-chart">
      {rows.map((r, i) => (
        <div key={r.name} data-testid="tool-usage-row">
          <div className="flex items-center gap-2 text-px12">
            <span className={cn("w-5 text-right tabular-nums", i < 3 ? "font-semibold" : "text-muted-foreground")} style={i < 3 ? { color: TOOL_COLORS[i] } : undefined}>
              {i + 1}
            </span>
            <span className="truncate">{toolLabel(t, r.name)}</span>
            <span className="ml-auto tabular-nums">{formatNumber(r.value, i18n.language)}</span>
            <span className="w-12 text-right text-px11 text-muted-foreground tabular-nums">{r.percent.toFixed(1)}%</span>
          </div>
          <div className="ml-7 mt-0.5 h-1.5 rounded-full bg-muted">
            <div className="h-full rounded-full" style={{ width: `${r.ratio * 100}%`, background: TOOL_COLORS[i] }} />
          </div>
        </div>
      ))}
      <div className="flex justify-between border-t border-border pt-1 text-px11 text-muted-foreground">
        <span>{t("analytics.totalUsage")}</span>
        <span className="tabular-nums" data-testid="tool-usage-total">
          {total}
        </span>
      </div>
    </div>
  );
}

export function ProviderDistributionChart({ rows: input }: { rows: readonly ProviderUsage[] }) {
  const { t, i18n } = useTranslation();
  if (input.length === 0) return <p className="text-px12 text-muted-foreground">{t("analytics.noData")}</p>;
  const { rows } = providerBars(input);
  return (
    <div className="space-y-2" data-testid="provider-distribution">
      {rows.map((r) => (
        <div key={r.name} data-testid="provider-row">
          <div className="flex items-center gap-2 text-px12">
            <span className="truncate font-medium">{providerDisplayName(t, r.name)}</span>
            <span className="ml-auto tabular-nums">{compactCount(r.value, i18n.language)}</span>
            <span className="w-12 text-right text-px11 text-muted-foreground tabular-nums">{r.percent.toFixed(1)}%</span>
          </div>
          <div className="mt-0.5 h-1.5 rounded-full bg-muted">
            <div className="h-full rounded-full" style={{ width: `${r.ratio * 100}%`, background: providerColor(r.name) }} />
          </div>
          <div className="text-px10 text-muted-foreground">{t("analytics.providerDistributionMeta", { sessions: t("analytics.sessionCount", { count: r.row.sessions }), projects: t("analytics.projectCount", { count: r.row.projects }) })}</div>
        </div>
      ))}
    </div>
  );
}

export function DailyTrendChart({ series, now = new Date() }: { series: readonly DayPoint[]; now?: Date }) {
  const { t, i18n } = useTranslation();
  if (series.length === 0) return null;
  const highest = Math.max(1, ...series.map((d) => d.total_tokens));
  const today = utcDateText(now.getTime());
  const active = series.filter((d) => d.total_tokens > 0).length;
  const avgTokens = Math.round(series.reduce((s, d) => s + d.total_tokens, 0) / series.length);
  const avgMessages = Math.round(series.reduce((s, d) => s + d.message_count, 0) / series.length);
  const weekdayName = (date: string) => {
    const wd = weekdayOf(date);
    // Any Sunday-based week in UTC names the weekday the same in every zone.
    return wd === null ? "" : formatDateTime(Date.UTC(2025, 0, 5 + wd), i18n.language, { weekday: "short", timeZone: "UTC" });
  };
  return (
    <div data-testid="daily-trend">
      <div className="flex items-end gap-1 overflow-x-auto pb-1" style={{ height: TREND_HEIGHT + 20 }}>
        {series.map((d) => {
          const isToday = d.date === today;
          const color = isToday ? "#22c55e" : d.total_tokens > 0 ? "rgba(34, 197, 94, 0.5)" : "rgba(128, 128, 128, 0.15)";
          return (
            <div key={d.date} className="group relative flex min-w-4 flex-1 flex-col items-center justify-end" tabIndex={0} data-testid="trend-day">
              <div className="w-full rounded-t-sm" style={{ height: trendBar(d.total_tokens, highest), background: color }} data-testid="trend-bar" />
              <span className={cn("mt-0.5 text-px10 text-muted-foreground", isToday && "font-bold text-foreground")}>{d.date.slice(-2)}</span>
              <ChartTooltip
                title={`${d.date} (${weekdayName(d.date)})`}
                rows={[
                  { label: t("analytics.tooltip.tokens"), value: compactCount(d.total_tokens, i18n.language), color: "#22c55e" },
                  { label: t("analytics.tooltip.messages"), value: formatNumber(d.message_count, i18n.language) },
                  { label: t("analytics.tooltip.sessions"), value: formatNumber(d.session_count, i18n.language) },
                ]}
              />
            </div>
          );
        })}
      </div>
      <div className="mt-2 flex flex-wrap gap-x-4 gap-y-1 text-px11 text-muted-foreground">
        <span>
          {t("analytics.dailyAvgTokens")}: <span className="text-foreground tabular-nums">{compactCount(avgTokens, i18n.language)}</span>
        </span>
        <span>
          {t("analytics.dailyAvgMessages")}: <span className="text-foreground tabular-nums">{formatNumber(avgMessages, i18n.language)}</span>
        </span>
        <span>
          {formatNumber(active, i18n.language)}/{formatNumber(series.length, i18n.language)} {t("analytics.activeDays")}
        </span>
      </div>
    </div>
  );
}

export function TokenDistributionChart({ distribution, total }: { distribution: TokenDistribution; total: number }) {
  const { t, i18n } = useTranslation();
  const arcs = ringArcs(distribution, total);
  return (
    <div className="flex flex-wrap items-center gap-6" data-testid="token-ring">
      <div className="relative h-48 w-48 shrink-0">
        <svg viewBox={`0 0 ${RING.size} ${RING.size}`} className="h-full w-full" role="img" aria-label={t("analytics.totalTokenUsage")}>
          <circle cx={RING.center} cy={RING.center} r={RING.radius} fill="none" stroke="currentColor" strokeOpacity={0.08} strokeWidth={RING.stroke} />
          {arcs.map((a) => (
            <path
              key={a.key}
              d={a.path}
              fill="none"
              stroke={a.color}
              strokeWidth={RING.stroke}
              tabIndex={0}
              aria-label={`${t(a.label)}: ${compactCount(a.value, i18n.language)} (${a.percent.toFixed(1)}%)`}
              data-testid="ring-arc"
            >
              <title>{`${t("analytics.tooltip.tokens")}: ${compactCount(a.value, i18n.language)} · ${t("analytics.tooltip.share")}: ${a.percent.toFixed(1)}%`}</title>
            </path>
          ))}
        </svg>
        <div className="pointer-events-none absolute inset-0 flex flex-col items-center justify-center">
          <span className="text-xl font-semibold tabular-nums">{compactCount(total, i18n.language)}</span>
          <span className="text-px10 text-muted-foreground">{t("analytics.totalTokenUsage")}</span>
        </div>
      </div>
      <div className="min-w-40 flex-1 space-y-1.5">
        {arcs.map((a) => (
          <div key={a.key} className="text-px12">
            <div className="flex items-center gap-2">
              <span className="h-2.5 w-2.5 rounded-full" style={{ background: a.color }} aria-hidden />
              <span>{t(a.label)}</span>
              <span className="ml-auto text-px11 text-muted-foreground tabular-nums">{share(a.value, Math.max(total, 1)).toFixed(1)}%</span>
              <span className="w-14 text-right tabular-nums">{compactCount(a.value, i18n.language)}</span>
            </div>
            <div className="mt-0.5 h-1 rounded-full bg-muted">
              <div className="h-full rounded-full" style={{ width: `${Math.min(a.percent, 100)}%`, background: a.color }} />
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}

/** The skill and sub-agent rankings, each only when something was used. */
export function SkillAndSubagentCards({ skills, subagents }: { skills: readonly ToolUsageStats[]; subagents: readonly ToolUsageStats[] }) {
  const { t } = useTranslation();
  return (
    <>
      {skills.length > 0 && (
        <SectionCard title={t("analytics.mostUsedSkillsTitle")} icon={Sparkles} tint="pink">
          <ToolUsageChart tools={skills} />
        </SectionCard>
      )}
      {subagents.length > 0 && (
        <SectionCard title={t("analytics.mostUsedSubagentsTitle")} icon={Bot} tint="teal">
          <ToolUsageChart tools={subagents} />
        </SectionCard>
      )}
    </>
  );
}
