// One block of a lane drawn at the board's zoom: a token-sized bar, a compact card or a full
// card; the selected card opens the floating expanded card beside it.
import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import {
  AlertTriangle, Bot, Check, ChevronDown, ChevronUp, Code2, FileEdit, FileText, Folder, GitBranch, GitCommit as GitCommitIcon,
  Globe, GripVertical, Link2, ListTodo, Search, Server, Terminal, User, Wrench, X, type LucideIcon,
} from "lucide-react";
import { cn } from "../../lib/cn";
import { isObject, messageRole, type QuorelMessage, type ToolCategory } from "../../renderers/content/model";
import { MarkdownBlock } from "../../renderers/markdown/MarkdownBlock";
import { formatDecimal, formatElapsed, formatHourMinute } from "../../lib/format";
import { compactCount } from "../stats/geometry";
import {
  agentKind, blockTokens, cutText, editPathOf, isVerifiedCommit, messageFeatures, pixelHeight, placeExpandedCard,
  shortToolLabel, structuredInput, toolChips, type Block, type Brush, type GitCommit, type MessageFeatures, type ZoomLevel,
} from "./model";

export interface CardActions {
  onSelect(): void;
  onNext?: () => void;
  onPrev?: () => void;
  onOpen(): void;
  onFileClick?: (path: string) => void;
  onToggleSticky(): void;
}

export interface InteractionCardProps extends CardActions {
  block: Block;
  zoom: ZoomLevel;
  isSelected: boolean;
  gitCommits: readonly GitCommit[];
  brush: Brush | null;
  isMarkdownPretty: boolean;
  setMarkdownPretty(pretty: boolean): void;
}

const CATEGORY_ICONS: Partial<Record<ToolCategory, LucideIcon>> = {
  code: Code2, file: Folder, search: Search, web: Globe, task: ListTodo, terminal: Terminal, git: GitBranch, mcp: Server, document: FileText,
};
const CATEGORY_COLOURS: Partial<Record<ToolCategory, string>> = {
  code: "var(--tool-code)", file: "var(--tool-file)", search: "var(--tool-search)", task: "var(--tool-task)",
  terminal: "var(--tool-terminal)", git: "var(--tool-git)", web: "var(--tool-web)", document: "var(--tool-document)",
};
const toolColour = (c: ToolCategory | null) => (c ? (CATEGORY_COLOURS[c] ?? "var(--tool-mcp)") : undefined);

interface IconChoice {
  icon: LucideIcon;
  title: string;
  verified?: boolean;
}

function iconOf(f: MessageFeatures, verified: boolean, t: (k: string) => string): IconChoice {
  if (f.isCommit) return { icon: GitCommitIcon, title: t("session.interaction.gitCommit"), verified };
  if (f.isRawError) return { icon: AlertTriangle, title: t("session.interaction.errorDetectedIcon") };
  if (f.isGit) return { icon: GitBranch, title: t("session.interaction.gitOperation") };
  if (f.isMcp) return { icon: Server, title: t("session.interaction.mcpInteraction") };
  if (f.editedMdFile) return { icon: FileText, title: t("session.interaction.documentationEdit") };
  if (f.isFileEdit) return { icon: FileEdit, title: t("session.interaction.fileEdit") };
  if (f.tool) return { icon: (f.variant && CATEGORY_ICONS[f.variant]) || Wrench, title: f.tool.name };
  if (f.role === "assistant" && f.hasUrls) return { icon: Link2, title: t("session.interaction.containsLinks") };
  if (f.role === "user") return { icon: User, title: t("session.interaction.userMessage") };
  return { icon: Bot, title: t("session.interaction.assistantMessage") };
}

function CardIcon({ choice, onClick }: { choice: IconChoice; onClick?: () => void }) {
  const { t } = useTranslation();
  const Icon = choice.icon;
  return (
    <span
      className="relative inline-flex shrink-0 cursor-pointer"
      title={choice.title}
      onClick={(e) => {
        if (!onClick) return;
        e.stopPropagation();
        onClick();
      }}
      data-testid="card-icon"
    >
      <Icon className="h-3.5 w-3.5" aria-label={choice.title} />
      {choice.verified && (
        <Check className="absolute -right-1.5 -bottom-1 h-2.5 w-2.5 text-success" aria-label={t("session.interaction.verifiedCommit")} data-testid="verified-commit">
          <title>{t("session.interaction.verifiedCommit")}</title>
        </Check>
      )}
    </span>
  );
}

const localTime = (m: QuorelMessage, language: string, seconds = false) => {
  const at = typeof m.timestamp === "string" ? new Date(m.timestamp) : null;
  if (!at || Number.isNaN(at.getTime())) return "";
  return formatHourMinute(at, language, seconds);
};

const fileName = (p: string) => p.split(/[/\\]/).filter(Boolean).pop() ?? p;

function labelText(f: MessageFeatures): string {
  return f.tool ? shortToolLabel(f.tool.name, f.tool.input) : f.text;
}

export function StructuredView({ input }: { input: unknown }) {
  const { t } = useTranslation();
  const entries = structuredInput(input);
  if (!entries) return <p className="text-muted-foreground">{t("session.interaction.noStructuredData")}</p>;
  return (
    <dl className="flex flex-col gap-1 text-px11" data-testid="structured-input">
      {entries.map((e) => (
        <div key={e.key} className={cn("flex gap-1.5", e.block && "flex-col gap-0.5")}>
          <dt className="flex shrink-0 items-center gap-1 font-medium text-muted-foreground">
            {e.hasIcon && <span aria-hidden className="h-1.5 w-1.5 rounded-full bg-muted-foreground" />}
            {e.label}
          </dt>
          <dd className="min-w-0 break-words">
            {e.value.kind === "null" && "null"}
            {e.value.kind === "chips" && (
              <span className="flex flex-wrap gap-1">
                {e.value.items.map((item, i) => (
                  <span key={i} className="rounded bg-muted px-1">{item}</span>
                ))}
              </span>
            )}
            {e.value.kind === "wrapped" && <span className="whitespace-pre-wrap">{e.value.text}</span>}
            {e.value.kind === "quoted" && `"${e.value.text}"`}
            {e.value.kind === "plain" && e.value.text}
          </dd>
        </div>
      ))}
    </dl>
  );
}

function cardBody(f: MessageFeatures, noContent: string): ReactNode {
  if (f.text) return <p className="line-clamp-6 text-px12 whitespace-pre-wrap break-words">{f.text}</p>;
  if (f.tool) return <StructuredView input={f.tool.input} />;
  return <p className="text-px12 text-muted-foreground">{noContent}</p>;
}

const usageOf = (m: QuorelMessage) => (messageRole(m) === "assistant" && isObject(m.usage) ? m.usage : null);
const n = (v: unknown) => (typeof v === "number" ? v : 0);

function exitCodeOf(m: QuorelMessage): number | null {
  const r = m.toolUseResult;
  const role = messageRole(m);
  if ((role !== "user" && role !== "assistant") || !isObject(r)) return null;
  const raw = r.exitCode ?? r.return_code;
  const code = typeof raw === "number" ? raw : typeof raw === "string" && raw.trim() !== "" ? Number(raw) : NaN;
  return Number.isFinite(code) ? code : null;
}

export const InteractionCard = memo(function InteractionCard(p: InteractionCardProps) {
  const { t, i18n } = useTranslation();
  const head = p.block.head;
  const f = useMemo(() => messageFeatures(head, p.brush), [head, p.brush]);
  const verified = useMemo(() => isVerifiedCommit(f, head, p.gitCommits), [f, head, p.gitCommits]);
  const ref = useRef<HTMLDivElement>(null);
  const [rect, setRect] = useState<DOMRect | null>(null);
  useEffect(() => {
    if (!p.isSelected || !ref.current) {
      setRect(null);
      return;
    }
    ref.current.scrollIntoView?.({ behavior: "smooth", block: "nearest", inline: "nearest" });
    setRect(ref.current.getBoundingClientRect());
  }, [p.isSelected]);
  if (!f.text && !f.tool) return null;
  const icon = iconOf(f, verified, t);
  const size = 1 + p.block.followers.length;
  const dimmed = p.brush !== null && !f.brushMatch;
  const matched = p.brush !== null && f.brushMatch;
  const select = () => p.onSelect();
  const expanded = p.isSelected && rect && (
    <ExpandedCard f={f} head={head} icon={icon} rect={rect} actions={p} isMarkdownPretty={p.isMarkdownPretty} setMarkdownPretty={p.setMarkdownPretty} />
  );
  const common = {
    ref,
    "data-testid": "interaction-card",
    "data-uuid": head.uuid,
    "data-match": matched ? "true" : undefined,
    "data-selected": p.isSelected ? "true" : undefined,
  };

  if (p.zoom === 0) {
    let colour = f.role === "user" ? "var(--accent)" : "var(--muted-foreground)";
    if (f.tool) colour = toolColour(f.variant) ?? colour;
    if (f.isCommit) colour = "var(--tool-git)";
    else if (f.editedMdFile) colour = "var(--tool-document)";
    else if (f.isFileEdit) colour = "var(--tool-file)";
    if (f.isError) colour = "var(--destructive)";
    else if (f.isCancelled) colour = "var(--warning)";
    const tooltip = [
      `${agentKind(f.tool) ?? t("session.interaction.generalPurpose")}${size > 1 ? ` x(${size})` : ""}`,
      localTime(head, i18n.language),
      `${f.tool?.name ?? f.role ?? ""}${size > 1 ? ` ${t("session.interaction.messagesAndTokens", { messages: size, tokens: compactCount(Math.round(blockTokens(p.block)), i18n.language) })}` : ""}`,
      size > 1 ? `${t("session.board.blockContaining", { count: size })}\n${labelText(f).split("\n").slice(0, 3).join("\n")}` : labelText(f),
    ].join("\n");
    return (
      <div {...common} className={cn("relative", matched && "z-10")}>
        <button
          type="button"
          className={cn("block w-full rounded-sm", p.isSelected && "ring-2 ring-accent")}
          style={{ height: pixelHeight(p.block), background: colour, opacity: dimmed ? 0.4 : 1 }}
          aria-label={t("session.interaction.openMessageFrom", { role: f.role ?? "" })}
          title={tooltip}
          onClick={select}
        />
        {!p.isSelected && (f.isError || f.isCancelled) && (
          <span aria-hidden className={cn("absolute top-0 right-0 h-1.5 w-1.5 rounded-full", f.isError ? "bg-destructive" : "bg-warning")} />
        )}
        {expanded}
      </div>
    );
  }

  const ring = cn(
    "rounded-md border bg-card px-2 py-1.5 text-left transition-shadow",
    dimmed && "opacity-40",
    matched && "relative z-10 shadow-lg ring-2 ring-accent",
    p.isSelected && "ring-2 ring-primary",
    f.isError ? "border-destructive/60 bg-destructive/5" : f.isCancelled ? "border-warning/60 bg-warning/5" : f.isMcp ? "border-[var(--tool-mcp)]" : "border-border",
  );
  const kind = agentKind(f.tool);

  if (p.zoom === 1) {
    return (
      <div {...common} className={ring} onClick={select} role="button" tabIndex={0} onKeyDown={(e) => e.key === "Enter" && select()}>
        {kind && <div className="text-px10 uppercase tracking-wide text-muted-foreground">{kind}</div>}
        <div className="flex items-center gap-1.5 text-px12">
          <CardIcon choice={icon} onClick={p.onToggleSticky} />
          {f.editedMdFile && <span className="h-1.5 w-1.5 rounded-full bg-[var(--tool-document)]" title={t("session.interaction.markdownModified")} />}
          {f.isCancelled && <span className="h-1.5 w-1.5 rounded-full bg-warning" title={t("session.interaction.cancelledByUser")} />}
          {f.tool && (
            <span className="cursor-pointer font-medium" onClick={(e) => (e.stopPropagation(), p.onToggleSticky())}>
              {f.tool.name}
              {size > 1 && ` x${size}`}
            </span>
          )}
          {f.isCommit && <Badge>COMMIT</Badge>}
          {f.isShell && <Badge>SHELL</Badge>}
          {f.editedMdFile && <Badge>DOCS</Badge>}
          {f.isError && <AlertTriangle className="ml-auto h-3 w-3 text-destructive" aria-hidden />}
        </div>
        {f.shellCommand && <div className="truncate font-mono text-px11">$ {cutText(f.shellCommand, 60)}</div>}
        <div className="line-clamp-2 text-px11 text-muted-foreground">{labelText(f)}</div>
        {expanded}
      </div>
    );
  }

  const usage = usageOf(head);
  const exit = exitCodeOf(head);
  const editPath = f.tool ? editPathOf(isObject(f.tool.input) ? f.tool.input : {}) : null;
  return (
    <div {...common} className={cn(ring, "flex flex-col gap-1")} onClick={select} role="button" tabIndex={0} onKeyDown={(e) => e.key === "Enter" && select()}>
      {f.editedMdFile ? (
        <div className="truncate text-px11 text-[var(--tool-document)]" title={t("session.interaction.markdownFileEdit")}>
          {t("session.interaction.docs", { file: fileName(f.editedMdFile) })}
        </div>
      ) : f.isFileEdit && editPath ? (
        <div className="truncate text-px11 text-[var(--tool-file)]" title={editPath}>
          {t("session.interaction.edit", { file: fileName(editPath) })}
        </div>
      ) : f.shellCommand ? (
        <div className="truncate font-mono text-px11">$ {f.shellCommand}</div>
      ) : null}
      <div className="flex items-center gap-1.5 text-px11">
        <CardIcon choice={icon} onClick={p.onToggleSticky} />
        {f.isGit && <Badge>GIT</Badge>}
        {f.isShell && <Badge>SHELL</Badge>}
        {f.editedMdFile && <Badge>DOCS</Badge>}
        {toolChips(p.block).map((c) => (
          <span
            key={c.name}
            className="flex cursor-pointer items-center gap-1 rounded bg-muted px-1"
            title={`${c.count}x ${c.name}`}
            onClick={(e) => (e.stopPropagation(), p.onToggleSticky())}
          >
            <span className="h-1.5 w-1.5 rounded-full" style={{ background: c.category === "muted" ? "var(--muted-foreground)" : toolColour(c.category) }} />
            {c.name}
            {c.count > 1 && ` (${c.count})`}
          </span>
        ))}
        {f.isCancelled && <span className="text-warning">{t("session.interaction.cancelled")}</span>}
        <span className="ml-auto font-mono text-muted-foreground">{localTime(head, i18n.language, true)}</span>
      </div>
      {cardBody(f, t("session.board.noContent"))}
      {usage && (
        <div className="flex flex-wrap gap-2 font-mono text-px10 text-muted-foreground">
          <span>{t("session.interaction.inputTokens")} {compactCount(n(usage.input_tokens), i18n.language)}</span>
          <span>{t("session.interaction.outputTokens")} {compactCount(n(usage.output_tokens), i18n.language)}</span>
          {n(usage.reasoning_tokens) > 0 && <span>{t("analytics.reasoning")} {compactCount(n(usage.reasoning_tokens), i18n.language)}</span>}
          {n(usage.cache_read_input_tokens) > 0 && (
            <span title={t("session.interaction.cacheHit", { tokens: n(usage.cache_read_input_tokens) })}>
              {compactCount(n(usage.cache_read_input_tokens), i18n.language)}
            </span>
          )}
          {typeof head.durationMs === "number" && (
            <span title={t("session.interaction.duration", { seconds: formatDecimal(head.durationMs / 1000, i18n.language, 1) })}>{formatElapsed(head.durationMs, t, i18n.language, { digits: 1, millis: false })}</span>
          )}
        </div>
      )}
      <div className="flex gap-1">
        {exit !== null && (
          <Badge className={exit === 0 ? "text-success" : "text-destructive"} title={t("session.interaction.exitCode", { code: exit })}>
            {t("session.interaction.exit", { code: exit })}
          </Badge>
        )}
        {messageRole(head) === "assistant" && head.stop_reason === "max_tokens" && (
          <Badge title={t("session.interaction.cutoffTitle")}>{t("session.interaction.cutoff")}</Badge>
        )}
      </div>
      {f.isError && <div className="text-px11 text-destructive">{t("session.interaction.errorDetected")}</div>}
      {expanded}
    </div>
  );
});

function Badge({ children, className, title }: { children: ReactNode; className?: string; title?: string }) {
  return (
    <span className={cn("rounded border border-border px-1 text-px9 font-semibold tracking-wide", className)} title={title}>
      {children}
    </span>
  );
}

// ---- expanded card ------------------------------------------------------------------

interface ExpandedProps {
  f: MessageFeatures;
  head: QuorelMessage;
  icon: IconChoice;
  rect: DOMRect;
  actions: CardActions;
  isMarkdownPretty: boolean;
  setMarkdownPretty(pretty: boolean): void;
}

function ExpandedCard({ f, head, icon, rect, actions, isMarkdownPretty, setMarkdownPretty }: ExpandedProps) {
  const { t, i18n } = useTranslation();
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const place = placeExpandedCard(rect, window.innerHeight);
  const startDrag = (e: React.MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const from = { x: e.clientX - offset.x, y: e.clientY - offset.y };
    const move = (ev: MouseEvent) => setOffset({ x: ev.clientX - from.x, y: ev.clientY - from.y });
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };
  const style: React.CSSProperties = { left: place.left + offset.x, maxHeight: place.maxHeight };
  if (place.bottom !== undefined) style.bottom = place.bottom - offset.y;
  else style.top = (place.top ?? 20) + offset.y;
  const Icon = icon.icon;
  const usage = usageOf(head);
  const stop = (e: React.SyntheticEvent) => e.stopPropagation();
  return createPortal(
    <>
      <div className="fixed inset-0 z-40" onClick={(e) => (stop(e), actions.onSelect())} data-testid="expanded-backdrop" />
      <div
        className="fixed z-50 flex w-[28rem] flex-col overflow-hidden rounded-lg border border-border bg-popover text-popover-foreground shadow-xl"
        style={style}
        data-testid="expanded-card"
        onClick={(e) => {
          stop(e);
          if (!window.getSelection()?.toString()) actions.onOpen();
        }}
      >
        <div className="flex cursor-move items-center gap-1.5 border-b border-border px-2 py-1 text-px11" onMouseDown={startDrag}>
          <GripVertical className="h-3.5 w-3.5 text-muted-foreground" aria-hidden />
          <Icon className="h-3.5 w-3.5" aria-hidden />
          <span className="font-semibold uppercase">{f.tool?.name ?? f.role}</span>
          <span className="text-muted-foreground">{localTime(head, i18n.language, true)}</span>
          {f.editedMdFile && (
            <button
              type="button"
              className="truncate rounded bg-muted px-1"
              title={t("session.interaction.mdFileEditClick")}
              onClick={(e) => (stop(e), actions.onFileClick?.(f.editedMdFile!))}
            >
              {fileName(f.editedMdFile)}
            </button>
          )}
          <span className="ml-auto flex items-center gap-0.5">
            <HeaderButton title={t("session.board.prevMsg")} disabled={!actions.onPrev} onClick={() => actions.onPrev?.()}>
              <ChevronUp className="h-3.5 w-3.5" />
            </HeaderButton>
            <HeaderButton title={t("session.board.nextMsg")} disabled={!actions.onNext} onClick={() => actions.onNext?.()}>
              <ChevronDown className="h-3.5 w-3.5" />
            </HeaderButton>
            <HeaderButton title={t("session.board.rawText")} pressed={!isMarkdownPretty} onClick={() => setMarkdownPretty(false)}>
              {t("session.board.rawText")}
            </HeaderButton>
            <HeaderButton title={t("session.board.prettyMarkdown")} pressed={isMarkdownPretty} onClick={() => setMarkdownPretty(true)}>
              {t("session.board.prettyMarkdown")}
            </HeaderButton>
            <HeaderButton title={t("session.board.openInView")} onClick={() => actions.onOpen()}>
              {t("session.board.open")}
            </HeaderButton>
            <HeaderButton title={t("common.close")} onClick={() => actions.onSelect()}>
              <X className="h-3.5 w-3.5" />
            </HeaderButton>
          </span>
        </div>
        <div className="min-h-0 flex-1 overflow-auto p-3 text-px12">
          {isMarkdownPretty && !f.tool && f.text ? (
            <MarkdownBlock text={f.text} />
          ) : f.text ? (
            <pre className="whitespace-pre-wrap break-words font-sans">{f.text}</pre>
          ) : f.tool ? (
            <StructuredView input={f.tool.input} />
          ) : (
            <p className="text-muted-foreground">{t("session.board.noContent")}</p>
          )}
          {f.isError && <p className="mt-2 text-destructive">{t("session.board.errorDetected")}</p>}
        </div>
        {usage && (
          <div className="flex gap-3 border-t border-border px-3 py-1 font-mono text-px10 text-muted-foreground">
            <span>{t("session.board.input")} {compactCount(n(usage.input_tokens), i18n.language)}</span>
            <span>{t("session.board.output")} {compactCount(n(usage.output_tokens), i18n.language)}</span>
            {n(usage.reasoning_tokens) > 0 && <span>{t("analytics.reasoning")} {compactCount(n(usage.reasoning_tokens), i18n.language)}</span>}
          </div>
        )}
      </div>
    </>,
    document.body,
  );
}

function HeaderButton({ title, disabled, pressed, onClick, children }: { title: string; disabled?: boolean; pressed?: boolean; onClick(): void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      aria-pressed={pressed}
      disabled={disabled}
      className={cn("rounded px-1 py-0.5 hover:bg-muted disabled:opacity-40", pressed && "bg-muted")}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      {children}
    </button>
  );
}
