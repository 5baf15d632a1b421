// System messages by subtype: hook summaries, turn durations, compaction boundaries,
// system prompts and the rest.
import type { ReactNode } from "react";
import { AlertTriangle, Archive, Clock, FileText, Info, OctagonX, Terminal, Webhook, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { formatNumber } from "../../lib/format";
import { CollapsibleCard, CollapsibleCardBody, CollapsibleCardHeader } from "../cards/CollapsibleCard";
import { VARIANTS, type RendererVariant } from "../cards/variants";
import { isObject } from "../content/model";
import { HighlightedText, type SearchState } from "../text/HighlightedText";
import { CommandRenderer } from "./CommandRenderer";
import { useContentArrayRenderer } from "./contentSlot";
import { includesQuery } from "../text/textUtils";
import { countHits, splitMatchIndex } from "./systemUtils";
import { Elapsed } from "../../lib/ui/elapsed";

export interface SystemMessageFields {
  content?: unknown;
  subtype?: string;
  level?: string;
  hookCount?: number;
  hookInfos?: { command?: string }[];
  stopReasonSystem?: string;
  preventedContinuation?: boolean;
  durationMs?: number;
  compactMetadata?: { trigger?: string; preTokens?: number; postTokens?: number; warning?: string };
  microcompactMetadata?: { trigger?: string; preTokens?: number };
}

export interface SystemMessageRendererProps extends SystemMessageFields, SearchState {
  /** The message's uuid. */
  expandKey?: string;
}

interface SubtypeStyle {
  label: string;
  variant: RendererVariant;
  icon: LucideIcon;
}

const LEVEL_STYLES: Record<string, { variant: RendererVariant; icon: LucideIcon }> = {
  info: { variant: "neutral", icon: Info },
  warning: { variant: "warning", icon: AlertTriangle },
  error: { variant: "error", icon: AlertTriangle },
  suggestion: { variant: "info", icon: Info },
};

function useSubtypeStyle(subtype: string | undefined, level: string | undefined): SubtypeStyle {
  const { t } = useTranslation();
  switch (subtype) {
    case "stop_hook_summary":
      return { label: t("systemMessage.stopHook"), variant: "error", icon: OctagonX };
    case "turn_duration":
      return { label: t("systemMessage.turnDuration"), variant: "info", icon: Clock };
    case "compact_boundary":
      return { label: t("systemMessage.compacted"), variant: "system", icon: Archive };
    case "microcompact_boundary":
      return { label: t("systemMessage.microcompacted"), variant: "system", icon: Archive };
    case "local_command":
      return { label: t("systemMessage.localCommand"), variant: "terminal", icon: Terminal };
    case "system_prompt":
      return { label: t("systemMessage.systemPrompt"), variant: "neutral", icon: FileText };
    default: {
      const byLevel = LEVEL_STYLES[level ?? "info"] ?? LEVEL_STYLES.info!;
      return { label: subtype || t("systemMessage.system"), ...byLevel };
    }
  }
}

/** The searchable text of the content: a string, or the text blocks of an array. */
function contentText(content: unknown): string {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  return content
    .filter((b): b is { text: string } => isObject(b) && b.type === "text" && typeof b.text === "string")
    .map((b) => b.text)
    .join("\n");
}

function Content({ content, search }: { content: unknown; search: SearchState }) {
  const ContentArray = useContentArrayRenderer();
  if (Array.isArray(content) && content.length > 0) return <ContentArray content={content} {...search} />;
  if (typeof content === "string" && content !== "") {
    return (
      <div className="whitespace-pre-wrap break-words">
        <HighlightedText text={content} {...search} />
      </div>
    );
  }
  return null;
}

function Box({ variant, thick, children }: { variant: RendererVariant; thick?: boolean; children: ReactNode }) {
  return <div className={cn("mt-1 rounded-md px-2.5 py-1.5 text-px12", thick ? "border-2" : "border", VARIANTS[variant].frame)}>{children}</div>;
}

function Heading({ style, bold, right }: { style: SubtypeStyle; bold?: boolean; right?: ReactNode }) {
  const v = VARIANTS[style.variant];
  const Icon = style.icon;
  return (
    <div className="flex items-center gap-1.5">
      <Icon className={cn("size-4 shrink-0", v.icon)} aria-hidden />
      <span className={cn(bold ? "font-bold" : "font-medium", v.title)}>{style.label}</span>
      {right && <div className="ml-auto flex items-center gap-1.5">{right}</div>}
    </div>
  );
}

export function SystemMessageRenderer(props: SystemMessageRendererProps) {
  const { t, i18n } = useTranslation();
  const { content, subtype, level, expandKey, searchQuery = "", isCurrentMatch, currentMatchIndex = 0 } = props;
  const search: SearchState = { searchQuery, isCurrentMatch, currentMatchIndex };
  const style = useSubtypeStyle(subtype, level);
  const text = contentText(content);
  const hasContent = (Array.isArray(content) && content.length > 0) || (typeof content === "string" && content !== "");

  if (subtype === "stop_hook_summary") {
    const hooks = Array.isArray(props.hookInfos) ? props.hookInfos : [];
    const count = typeof props.hookCount === "number" ? props.hookCount : 0;
    return (
      <Box variant={style.variant} thick>
        <Heading
          style={style}
          bold
          right={
            <>
              {props.preventedContinuation && <span className="rounded bg-destructive/20 px-1.5 text-destructive">{t("systemMessage.prevented")}</span>}
              {count > 0 && <span>{t("systemMessage.hookCount", { count })}</span>}
            </>
          }
        />
        {props.stopReasonSystem && (
          <div className="mt-1 flex items-center gap-1.5">
            <FileText className="size-3 shrink-0" aria-hidden />
            <span>{props.stopReasonSystem}</span>
          </div>
        )}
        {hooks.map((h, i) => (
          <div key={i} className="mt-1 flex items-center gap-1.5">
            <Webhook className="size-3 shrink-0" aria-hidden />
            <code className="break-all font-mono">{typeof h?.command === "string" ? h.command : ""}</code>
          </div>
        ))}
      </Box>
    );
  }

  if (subtype === "turn_duration") {
    const ms = typeof props.durationMs === "number" ? props.durationMs : 0;
    return (
      <Box variant={style.variant}>
        <Heading style={style} right={<span className="font-mono font-bold"><Elapsed ms={ms} minuteDigits={1} /></span>} />
      </Box>
    );
  }

  if (subtype === "compact_boundary") {
    const meta = isObject(props.compactMetadata) ? props.compactMetadata : {};
    const warning = typeof meta.warning === "string" && meta.warning !== "" ? meta.warning : undefined;
    const variant: RendererVariant = warning !== undefined || level === "warning" ? "warning" : style.variant;
    const v = VARIANTS[variant];
    const textHits = countHits(text, searchQuery);
    const current = splitMatchIndex(currentMatchIndex, textHits);
    const tokens =
      typeof meta.preTokens === "number"
        ? `${formatNumber(meta.preTokens, i18n.language)}${typeof meta.postTokens === "number" ? ` → ${formatNumber(meta.postTokens, i18n.language)}` : ""} ${t("systemMessage.tokens")}`
        : undefined;
    return (
      <CollapsibleCard
        expandKey={expandKey ? `compaction-${expandKey}` : "compaction"}
        defaultExpanded={false}
        autoExpand={includesQuery(text, searchQuery)}
        className={v.frame}
      >
        <CollapsibleCardHeader
          title={style.label}
          icon={<Archive className={cn("size-4 shrink-0", v.icon)} aria-hidden />}
          titleClassName={v.title}
          rightContent={tokens && <span className="font-mono text-px12">{tokens}</span>}
          summary={text.split("\n")[0]}
        />
        {warning !== undefined && (
          <div className="flex items-start gap-1.5 px-2.5 pb-1.5 text-px12 text-warning">
            <AlertTriangle className="size-4 shrink-0" aria-hidden />
            <HighlightedText text={warning} searchQuery={searchQuery} isCurrentMatch={isCurrentMatch && !current.inFirst} currentMatchIndex={current.index} />
          </div>
        )}
        <CollapsibleCardBody className="space-y-1">
          {meta.trigger && (
            <div>
              {t("systemMessage.trigger")}: {meta.trigger}
            </div>
          )}
          <div className="whitespace-pre-wrap break-words">
            <HighlightedText text={text} searchQuery={searchQuery} isCurrentMatch={isCurrentMatch && current.inFirst} currentMatchIndex={current.index} />
          </div>
        </CollapsibleCardBody>
      </CollapsibleCard>
    );
  }

  if (subtype === "microcompact_boundary") {
    const meta = isObject(props.microcompactMetadata) ? props.microcompactMetadata : {};
    const pre = typeof meta.preTokens === "number" ? meta.preTokens : 0;
    return (
      <Box variant={style.variant}>
        <Heading style={style} right={pre !== 0 && <span className="font-mono">{`${formatNumber(pre, i18n.language)} ${t("systemMessage.tokens")}`}</span>} />
        {meta.trigger && (
          <div className="mt-1">
            {t("systemMessage.trigger")}: {meta.trigger}
          </div>
        )}
        <div className="mt-1 whitespace-pre-wrap break-words">
          <HighlightedText text={text} {...search} />
        </div>
      </Box>
    );
  }

  if (["<command-", "<local-command-", "-command-", "-stdout>", "-stderr>"].some((s) => text.includes(s))) {
    return <CommandRenderer text={text} variant="system" {...search} />;
  }

  if (subtype === "system_prompt") {
    const v = VARIANTS[style.variant];
    return (
      <CollapsibleCard expandKey={expandKey ? `system-prompt-${expandKey}` : "system-prompt"} className={v.frame}>
        <CollapsibleCardHeader title={style.label} icon={<FileText className={cn("size-4 shrink-0", v.icon)} aria-hidden />} />
        <CollapsibleCardBody>{hasContent ? <Content content={content} search={search} /> : t("systemMessage.noContent")}</CollapsibleCardBody>
      </CollapsibleCard>
    );
  }

  if (!hasContent && !subtype) return null;
  return (
    <Box variant={style.variant}>
      <Heading style={style} />
      {hasContent && (
        <div className="mt-1">
          <Content content={content} search={search} />
        </div>
      )}
    </Box>
  );
}
