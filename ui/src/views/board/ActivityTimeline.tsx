// The collapsible strip above the board: active days, streaks and sessions, and when open a
// bar per calendar day; a bar click narrows the shared date filter to that day.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { ChevronDown, ChevronRight } from "lucide-react";
import type { DateFilter } from "../../store/slices/messageFilters";
import type { BoardSessionData } from "../../store/boardData";
import { formatDateTime, formatNumber, formatNumericMonthDay } from "../../lib/format";
import { ChartTooltip } from "../stats/cards";
import {
  activityByDay,
  barColour,
  barHeight,
  COLUMN,
  BAR_WIDTH,
  dayBars,
  dayClickFilter,
  dayStart,
  guideYs,
  labelColumns,
  LABEL_BAND,
  PLOT_HEIGHT,
  selectedDay,
  timelineTotals,
  type DayActivity,
} from "./timeline";

export interface ActivityTimelineProps {
  boardSessions: Record<string, BoardSessionData>;
  sessionIds: readonly string[];
  dateFilter: DateFilter;
  setDateFilter(filter: DateFilter): void;
  clearDateFilter(): void;
  isExpanded: boolean;
  onToggle(): void;
  projectName?: string;
}

export function SessionActivityTimeline(p: ActivityTimelineProps) {
  const { t } = useTranslation();
  const lanes = useMemo(() => p.sessionIds.flatMap((id) => (p.boardSessions[id] ? [p.boardSessions[id]] : [])), [p.boardSessions, p.sessionIds]);
  const days = useMemo(
    () => activityByDay(lanes.map((l) => ({ last_message_time: l.session.last_message_time, last_modified: l.session.last_modified, totalTokens: l.stats.totalTokens }))),
    [lanes],
  );
  const bars = useMemo(() => dayBars(days), [days]);
  const totals = useMemo(() => timelineTotals(days, p.dateFilter, new Date()), [days, p.dateFilter]);
  if (lanes.length === 0) return null;
  const daysText = (n: number) => t(n === 1 ? "analytics.timeline.day" : "analytics.timeline.days", { count: n });
  const oneDay = selectedDay(p.dateFilter);
  return (
    <section className="border-b border-border bg-card/40 px-3 py-2" data-testid="activity-timeline">
      <button
        type="button"
        className="flex w-full flex-wrap items-center gap-x-3 gap-y-1 text-left text-px12"
        aria-expanded={p.isExpanded}
        aria-label={t("analytics.timeline.title")}
        onClick={p.onToggle}
      >
        {p.isExpanded ? <ChevronDown className="h-3.5 w-3.5" aria-hidden /> : <ChevronRight className="h-3.5 w-3.5" aria-hidden />}
        <span className="font-medium">{p.projectName || t("analytics.timeline.title")}</span>
        <span className="text-muted-foreground">
          {t("analytics.timeline.activeDays")}: {daysText(totals.activeDays)}
        </span>
        {totals.current > 0 && (
          <span className="text-muted-foreground">
            {t("analytics.timeline.currentStreak")}: {daysText(totals.current)}
          </span>
        )}
        <span className="text-muted-foreground">{t(totals.sessions === 1 ? "analytics.timeline.session" : "analytics.timeline.sessions", { count: totals.sessions })}</span>
      </button>
      {p.isExpanded && (
        <div className="mt-2 flex flex-col gap-2">
          <div className="flex items-center gap-3 text-px12 text-muted-foreground">
            <span>
              {t("analytics.timeline.longestStreak")}: {daysText(totals.longest)}
            </span>
            {oneDay && (
              <button type="button" className="rounded-md border border-border px-2 py-0.5 hover:bg-muted" onClick={p.clearDateFilter}>
                {t("analytics.timeline.clearFilter")}
              </button>
            )}
          </div>
          <ContributionGrid bars={bars} selected={oneDay} onDay={(day) => p.setDateFilter(dayClickFilter(day, p.dateFilter))} />
        </div>
      )}
    </section>
  );
}

const dayLabel = (day: string, language: string) => formatDateTime(dayStart(day), language, { weekday: "short", month: "short", day: "numeric" });

export function ContributionGrid({ bars, selected, onDay }: { bars: readonly DayActivity[]; selected: string | null; onDay(day: string): void }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const [hover, setHover] = useState<number | null>(null);
  if (bars.length === 0) return <p className="text-px12 text-muted-foreground">{t("analytics.timeline.noActivity")}</p>;
  const width = bars.length * COLUMN - (COLUMN - BAR_WIDTH);
  const height = PLOT_HEIGHT + LABEL_BAND;
  const highest = Math.max(...bars.map((b) => b.sessions));
  const labels = new Set(labelColumns(bars.length));
  const sessionsText = (n: number) => t(n === 1 ? "analytics.timeline.session" : "analytics.timeline.sessions", { count: n });
  const hovered = hover !== null ? bars[hover] : undefined;
  return (
    <div className="relative overflow-x-auto" data-testid="contribution-grid">
      <svg width={width} height={height} role="img" aria-label={t("analytics.timeline.title")}>
        {guideYs().map((y) => (
          <line key={y} x1={0} x2={width} y1={y} y2={y} stroke="var(--border)" strokeWidth={0.5} strokeDasharray="2 3" opacity={0.45} />
        ))}
        <line x1={0} x2={width} y1={PLOT_HEIGHT} y2={PLOT_HEIGHT} stroke="var(--border)" strokeWidth={0.75} opacity={0.6} />
        {bars.map((b, i) => {
          const active = b.sessions > 0;
          const h = barHeight(b.sessions, highest);
          const isSelected = selected === b.day;
          const act = () => active && onDay(b.day);
          return (
            <rect
              key={b.day}
              x={i * COLUMN}
              y={PLOT_HEIGHT - h}
              width={BAR_WIDTH}
              height={h}
              rx={2}
              fill={barColour(b.sessions, highest, isSelected)}
              opacity={active ? 1 : 0.3}
              data-day={b.day}
              {...(active
                ? {
                    role: "button",
                    tabIndex: 0,
                    "aria-label": `${dayLabel(b.day, lang)}: ${sessionsText(b.sessions)}`,
                    "aria-pressed": isSelected,
                    onClick: act,
                    onKeyDown: (e: React.KeyboardEvent) => {
                      if (e.key === "Enter" || e.key === " ") {
                        e.preventDefault();
                        act();
                      }
                    },
                    style: { cursor: "pointer" },
                  }
                : { "aria-hidden": true })}
              onMouseEnter={() => setHover(i)}
              onMouseLeave={() => setHover(null)}
            />
          );
        })}
        {bars.map((b, i) =>
          labels.has(i) ? (
            <text
              key={`l${b.day}`}
              x={i * COLUMN + BAR_WIDTH / 2}
              y={95}
              textAnchor="middle"
              fontSize={9}
              fontFamily="'JetBrains Mono', ui-monospace, monospace"
              fill="var(--muted-foreground)"
              opacity={0.6}
            >
              {formatNumericMonthDay(dayStart(b.day), lang)}
            </text>
          ) : null,
        )}
      </svg>
      {hovered && hover !== null && (
        <div className="pointer-events-none absolute top-0 z-10" style={{ left: hover * COLUMN + BAR_WIDTH + 4 }}>
          <ChartTooltip
            className="static block translate-x-0"
            title={dayLabel(hovered.day, lang)}
            subtitle={hovered.sessions > 0 ? undefined : t("analytics.timeline.noActivity")}
            rows={hovered.sessions > 0 ? [{ label: t("analytics.tooltip.sessions"), value: formatNumber(hovered.sessions, lang) }] : []}
          />
        </div>
      )}
    </div>
  );
}
