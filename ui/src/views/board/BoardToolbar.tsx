// The board's controls: zoom, the four brush selects and the shared date range filter.
import { useTranslation } from "react-i18next";
import { Eye, Grid3x3, Pin, Rows3 } from "lucide-react";
import { cn } from "../../lib/cn";
import type { DateFilter } from "../../store/slices/messageFilters";
import { DateRangeFilter } from "../stats/cards";
import type { BoardChoices, Brush, ZoomLevel } from "./model";

export interface BoardToolbarProps {
  zoom: ZoomLevel;
  setZoom(zoom: ZoomLevel): void;
  brush: Brush | null;
  sticky: boolean;
  setBrush(brush: Brush | null): void;
  /** Choices over all sessions. */
  choices: BoardChoices;
  /** Choices over the shown lanes; the others are disabled. */
  shown: BoardChoices;
  dateFilter: DateFilter;
  setDateFilter(filter: DateFilter): void;
}

const ZOOMS = [
  { zoom: 0, key: "session.board.controls.pixelView", icon: Grid3x3 },
  { zoom: 1, key: "session.board.controls.skimView", icon: Rows3 },
  { zoom: 2, key: "session.board.controls.readView", icon: Eye },
] as const;

const fileName = (p: string) => p.split(/[/\\]/).filter(Boolean).pop() ?? p;

export function BoardToolbar(p: BoardToolbarProps) {
  const { t } = useTranslation();
  const select = (type: Brush["type"], label: string, values: string[], enabled: string[], show: (v: string) => string, title?: (v: string) => string) => (
    <label className="flex items-center gap-1 text-px11">
      <span className="font-semibold text-muted-foreground">{label}</span>
      <select
        aria-label={label}
        className="max-w-48 rounded-md border border-border bg-background px-1 py-0.5"
        value={p.brush?.type === type ? p.brush.value : ""}
        onChange={(e) => p.setBrush(e.target.value === "" ? null : ({ type, value: e.target.value } as Brush))}
      >
        <option value="">{t("session.board.controls.all")}</option>
        {values.map((v) => (
          <option key={v} value={v} disabled={!enabled.includes(v)} title={title?.(v)}>
            {show(v)}
          </option>
        ))}
      </select>
    </label>
  );
  return (
    <div className="flex flex-wrap items-center gap-3 border-b border-border px-3 py-2" data-testid="board-toolbar">
      <div className="flex items-center gap-0.5 rounded-md border border-border p-0.5" role="group">
        {ZOOMS.map(({ zoom, key, icon: Icon }) => (
          <button
            key={zoom}
            type="button"
            title={t(key)}
            aria-label={t(key)}
            aria-pressed={p.zoom === zoom}
            className={cn("rounded px-1.5 py-1 hover:bg-muted", p.zoom === zoom && "bg-muted")}
            onClick={() => p.setZoom(zoom)}
          >
            <Icon className="h-3.5 w-3.5" aria-hidden />
          </button>
        ))}
      </div>
      {select("tool", t("session.board.controls.tool"), p.choices.tools, p.shown.tools, (v) => v.toUpperCase())}
      {p.choices.mcpServers.length > 0 && select("mcp", t("session.board.controls.mcp"), p.choices.mcpServers, p.shown.mcpServers, (v) => v)}
      {p.choices.commands.length > 0 &&
        select("command", t("session.board.controls.command"), p.choices.commands, p.shown.commands, (v) => (v.length > 35 ? `${v.slice(0, 35)}...` : v), (v) => v)}
      {select("file", t("session.board.controls.file"), p.choices.files, p.shown.files, fileName, (v) => v)}
      <DateRangeFilter dateFilter={p.dateFilter} setDateFilter={p.setDateFilter} />
      {p.brush && p.sticky && <Pin className="h-3.5 w-3.5 text-accent" aria-hidden data-testid="brush-pin" />}
    </div>
  );
}
