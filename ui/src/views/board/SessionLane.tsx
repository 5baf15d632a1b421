// One session as a vertical lane: a header with its figures and statistic buttons, and its
// blocks in a virtual list that mounts only what the board's scroll area shows.
import { memo, useEffect, useMemo, type KeyboardEvent, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { useVirtualizer } from "@tanstack/react-virtual";
import { GitCommit } from "lucide-react";
import { cn } from "../../lib/cn";
import { messageRole } from "../../renderers/content/model";
import type { BoardSessionData } from "../../store/boardData";
import type { BoardLaneError } from "../../store/slices/board";
import { ErrorState } from "../../lib/ui/loading";
import { formatHourMinute, formatMinutesShort, formatMonthDay, formatNumber, formatNumericMonthDay } from "../../lib/format";
import { compactCount } from "../stats/geometry";
import { InteractionCard } from "./InteractionCard";
import { brushTally, estimateBlockHeight, foldBlocks, type Block, type Brush, type ZoomLevel } from "./model";

export interface LaneActions {
  onHoverStat(brush: Brush | null): void;
  onClickStat(brush: Brush): void;
  onToggleSticky(): void;
  onSelectMessage(id: string | null): void;
  onOpenMessage(sessionId: string, uuid: string): void;
  onFileClick(path: string): void;
}

export interface SessionLaneProps extends LaneActions {
  data: BoardSessionData;
  zoom: ZoomLevel;
  brush: Brush | null;
  isSelectedSession: boolean;
  selectedMessageId: string | null;
  isMarkdownPretty: boolean;
  setMarkdownPretty(pretty: boolean): void;
  scrollRef: RefObject<HTMLDivElement | null>;
  onHeight(sessionId: string, height: number): void;
}

export const laneWidth = (zoom: ZoomLevel, depth: "deep" | "shallow") => (zoom === 0 ? 80 : depth === "deep" ? 380 : 320);
const HEADER_HEIGHT = { 0: 56, 1: 168, 2: 168 } as const;

function blockSpacing(blocks: readonly Block[], i: number, zoom: ZoomLevel) {
  if (zoom === 0) return { top: 1, left: 0, right: 0 };
  const role = messageRole(blocks[i]!.head);
  const prev = i > 0 ? messageRole(blocks[i - 1]!.head) : role;
  const top = role !== prev ? 12 : 2;
  return role === "assistant" ? { top, left: 24, right: 4 } : { top, left: 4, right: 24 };
}

export const SessionLane = memo(function SessionLane(p: SessionLaneProps) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const { session, stats, messages, gitCommits } = p.data;
  const blocks = useMemo(() => foldBlocks(messages, p.zoom), [messages, p.zoom]);
  const tally = useMemo(() => (p.brush ? brushTally(blocks, p.brush) : null), [blocks, p.brush]);
  const header = HEADER_HEIGHT[p.zoom];
  const virtualizer = useVirtualizer({
    count: blocks.length,
    getScrollElement: () => p.scrollRef.current,
    estimateSize: (i) => estimateBlockHeight(blocks[i], p.zoom) + blockSpacing(blocks, i, p.zoom).top,
    overscan: 10,
    scrollMargin: header,
    getItemKey: (i) => blocks[i]?.head.uuid ?? i,
  });
  useEffect(() => virtualizer.measure(), [p.zoom, virtualizer]);
  const total = virtualizer.getTotalSize() + header;
  useEffect(() => p.onHeight(session.session_id, total), [p, session.session_id, total]);

  const width = laneWidth(p.zoom, p.data.depth);
  const statButton = (key: string, count: number, title: string, brush: Brush, label: string) => {
    if (count <= 0) return null;
    const active = p.brush?.type === brush.type && p.brush.value === brush.value;
    return (
      <button
        key={key}
        type="button"
        title={title}
        aria-pressed={active}
        className={cn("rounded border border-border px-1 font-mono text-px10", active && "bg-accent text-accent-foreground")}
        onMouseEnter={() => p.onHoverStat(brush)}
        onMouseLeave={() => p.onHoverStat(null)}
        onClick={() => p.onClickStat(brush)}
        onKeyDown={(e: KeyboardEvent) => {
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            p.onClickStat(brush);
          }
        }}
      >
        {label} {formatNumber(count, lang)}
      </button>
    );
  };
  const created = p.data.fileEdits.filter((e) => e.type === "create").length;

  return (
    <div
      className={cn("relative shrink-0 border-r border-border", p.isSelectedSession && "bg-accent/5 outline outline-1 outline-accent")}
      style={{ width, height: total }}
      data-testid="session-lane"
      data-session={session.session_id}
    >
      <div className="sticky top-0 z-20 flex flex-col gap-1 overflow-hidden border-b border-border bg-card px-2 py-1.5 text-px11" style={{ height: header }}>
        {p.zoom === 0 ? (
          <>
            {stats.commitCount > 0 || gitCommits.length > 0 ? <GitCommit className="h-3 w-3 text-[var(--tool-git)]" aria-hidden /> : null}
            <span className="font-mono">{formatNumericMonthDay(session.last_modified, lang)}</span>
            <span className="font-mono text-muted-foreground">{formatNumber(Math.round(stats.totalTokens / 1000), lang)}k</span>
            {tally && <span className="font-mono" data-testid="brush-tally">{`${formatNumber(tally.matched, lang)}/${formatNumber(tally.total, lang)}`}</span>}
          </>
        ) : (
          <>
            <div className="flex items-center gap-1.5 font-mono">
              <span data-testid="lane-time">
                {formatHourMinute(session.last_modified, lang)} • {formatMonthDay(session.last_modified, lang)}
              </span>
              {gitCommits.length > 0 && (
                <span className="text-[var(--tool-git)]" title={t("session.board.gitCommits")}>
                  <GitCommit className="inline h-3 w-3" aria-hidden /> {formatNumber(gitCommits.length, lang)}
                </span>
              )}
            </div>
            <div className="flex flex-wrap gap-x-2 font-mono text-muted-foreground">
              <span>
                {compactCount(stats.inputTokens, lang)} {t("analytics.in")} / {compactCount(stats.outputTokens, lang)} {t("analytics.out")}
              </span>
              <span>
                {compactCount(stats.totalTokens, lang)} {t("analytics.tokens")}
              </span>
              <span>
                {formatNumber(messages.length, lang)} {t("messageViewer.messagesShort")}
              </span>
              <span>{formatMinutesShort(stats.durationMs / 60000, t)}</span>
            </div>
            {tally && (
              <div className="flex items-center gap-1.5">
                <span className="font-mono" data-testid="brush-tally">{`${formatNumber(tally.matched, lang)}/${formatNumber(tally.total, lang)}`}</span>
                <span className="flex gap-px" aria-hidden>
                  {tally.lit.map((on, i) => (
                    <span key={i} className={cn("h-1.5 w-2 rounded-sm", on ? "bg-accent" : "bg-muted")} />
                  ))}
                </span>
              </div>
            )}
            <div className="flex flex-wrap gap-1">
              {statButton("shell", stats.shellCount, t("session.board.clickToFilter.shell"), { type: "tool", value: "terminal" }, "$")}
              {created > 0
                ? statButton("created", created, t("session.board.clickToFilter.filesCreated", { count: created, total: stats.fileToolCount }), { type: "tool", value: "file" }, "+")
                : statButton("files", stats.fileToolCount, t("session.board.clickToFilter.fileOperations"), { type: "tool", value: "file" }, "ls")}
              {statButton("search", stats.searchCount, t("session.board.clickToFilter.search"), { type: "tool", value: "search" }, "?")}
              {statButton("web", stats.webCount, t("session.board.clickToFilter.web"), { type: "tool", value: "web" }, "www")}
              {statButton("mcp", stats.mcpCount, t("session.board.clickToFilter.mcp"), { type: "tool", value: "mcp" }, "mcp")}
              {statButton("git", stats.gitToolCount, t("session.board.clickToFilter.git"), { type: "tool", value: "git" }, "git")}
              {stats.hasMarkdownEdits && statButton("docs", stats.markdownEditCount, t("session.board.clickToFilter.docs"), { type: "tool", value: "document" }, "md")}
              {statButton("edits", stats.fileEditCount, t("session.board.clickToFilter.edits"), { type: "tool", value: "code" }, "✎")}
              {statButton("reads", stats.codeReadCount, t("session.board.clickToFilter.reads"), { type: "tool", value: "code" }, "👁")}
            </div>
            {gitCommits.length > 0 && (
              <div className="flex flex-col text-px10">
                <span className="text-muted-foreground">{t("session.board.gitCommits")}</span>
                {gitCommits.slice(0, 2).map((c) => (
                  <span key={c.hash} className="truncate" title={c.message}>
                    <span className="font-mono text-[var(--tool-git)]">{c.hash.slice(0, 7)}</span> {c.message}
                  </span>
                ))}
                {gitCommits.length > 2 && <span className="text-muted-foreground">{t("session.board.moreItems", { count: gitCommits.length - 2 })}</span>}
              </div>
            )}
          </>
        )}
      </div>
      {virtualizer.getVirtualItems().map((row) => {
        const block = blocks[row.index]!;
        const gap = blockSpacing(blocks, row.index, p.zoom);
        const id = block.head.uuid ?? "";
        const neighbour = (d: number) => {
          const b = blocks[row.index + d];
          return b ? () => p.onSelectMessage(b.head.uuid ?? null) : undefined;
        };
        return (
          <div
            key={row.key}
            data-index={row.index}
            ref={p.zoom === 0 ? undefined : virtualizer.measureElement}
            className="absolute right-0 left-0"
            style={{ top: row.start, paddingTop: gap.top, paddingLeft: gap.left, paddingRight: gap.right }}
          >
            <InteractionCard
              block={block}
              zoom={p.zoom}
              isSelected={id !== "" && id === p.selectedMessageId}
              gitCommits={gitCommits}
              brush={p.brush}
              isMarkdownPretty={p.isMarkdownPretty}
              setMarkdownPretty={p.setMarkdownPretty}
              onSelect={() => p.onSelectMessage(id === p.selectedMessageId ? null : id)}
              onNext={neighbour(1)}
              onPrev={neighbour(-1)}
              onOpen={() => p.onOpenMessage(session.session_id, id)}
              onFileClick={p.onFileClick}
              onToggleSticky={p.onToggleSticky}
            />
          </div>
        );
      })}
    </div>
  );
});

/**
 * The lane of a session whose messages could not be read: its time and title, and in place of
 * its blocks the reason with a Retry. The other lanes are unaffected.
 */
export function UnreadLane({ failed, zoom, isSelectedSession, onRetry }: { failed: BoardLaneError; zoom: ZoomLevel; isSelectedSession: boolean; onRetry(): void }) {
  const { t, i18n } = useTranslation();
  const { session } = failed;
  return (
    <div
      className={cn("relative shrink-0 border-r border-border", isSelectedSession && "bg-accent/5 outline outline-1 outline-accent")}
      style={{ width: laneWidth(zoom, "shallow") }}
      data-testid="session-lane-error"
      data-session={session.session_id}
    >
      <div className="flex flex-col gap-1 border-b border-border bg-card px-2 py-1.5 text-px11">
        <span className="font-mono">
          {zoom === 0 ? formatNumericMonthDay(session.last_modified, i18n.language) : `${formatHourMinute(session.last_modified, i18n.language)} • ${formatMonthDay(session.last_modified, i18n.language)}`}
        </span>
        {zoom !== 0 && session.summary && <span className="truncate text-muted-foreground">{session.summary}</span>}
      </div>
      {zoom === 0 ? (
        <button type="button" title={`${t("messageViewer.loadError")}\n${failed.error}`} aria-label={t("shell.retry")} disabled={failed.isRetrying} onClick={onRetry} className="m-2 text-destructive">
          !
        </button>
      ) : (
        <ErrorState title={t("messageViewer.loadError")} detail={failed.error} onRetry={failed.isRetrying ? undefined : onRetry} testId="lane-error" />
      )}
    </div>
  );
}
