// The generic result renderers: a content-array response, a tool error, a text output, a
// command result and the command output display.
import { useMemo } from "react";
import { Bot, CheckCircle2, FileText, FolderTree, Hammer, ListChecks, Package, Table, Terminal } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { isObject, markLintErrors } from "../content/model";
import { CollapsibleCard, CollapsibleCardBody, CollapsibleCardHeader, ResultCard, VARIANTS, layout, prettyJson } from "../cards";
import { useCaptureExpandState } from "../expand/expandState";
import { MarkdownBlock } from "../markdown/MarkdownBlock";
import { AnsiText } from "../text/AnsiText";
import { hasAnsiCodes, includesQuery, isSearching, stripAnsi } from "../text/textUtils";
import type { JsonObject } from "./callLogic";
import {
  TEXT_PREVIEW_LINES,
  commandFigures,
  commandOutputKind,
  isFileStructure,
  responseFigures,
  type OutputKind,
} from "./resultShape";
import { formatNumber } from "../../lib/format";
import { Elapsed } from "../../lib/ui/elapsed";
import { CodeBox, MarkedPre, type SearchState } from "./widgets";
// Circular on purpose: a response can hold calls and results, which can hold responses.
import { ToolResultDisplay } from "./ToolResultDisplay";
import { ToolUseDisplay } from "./ToolUseDisplay";
import { ThinkingBlock } from "./fileViews";

function Figure({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div>
      <div className="text-px12 text-muted-foreground">{label}</div>
      <div className="font-mono text-px12">{children}</div>
    </div>
  );
}

export function ContentArrayResponse({ value, search }: { value: JsonObject; search: SearchState }) {
  const { t, i18n } = useTranslation();
  const f = responseFigures(value);
  const content = Array.isArray(value.content) ? value.content : [];
  const usage = f.usage;
  return (
    <div className={cn("mt-1 rounded-md border p-2.5", VARIANTS.info.frame)}>
      <div className={cn("flex items-center gap-1.5 font-medium", VARIANTS.info.title)}>
        <Bot className="size-4" aria-hidden />
        {t("tools.response.title")}
      </div>
      <div className="mt-1 grid grid-cols-2 gap-1.5">
        {f.durationMs !== undefined && <Figure label={t("tools.response.executionTime")}><Elapsed ms={f.durationMs} millis={false} /></Figure>}
        {f.totalTokens !== undefined && <Figure label={t("tools.response.totalTokens")}>{formatNumber(f.totalTokens, i18n.language)}</Figure>}
        {f.toolUses !== undefined && <Figure label={t("tools.response.toolUseCount")}>{f.toolUses}</Figure>}
        {f.interrupted !== undefined && (
          <Figure label={t("tools.response.interruption")}>
            <span className={f.interrupted ? "text-destructive" : "text-success"}>
              {f.interrupted ? t("tools.interrupted") : t("tools.status.completed")}
            </span>
          </Figure>
        )}
      </div>
      {usage && (
        <div className="mt-1.5">
          <div className="text-px12 font-medium">{t("tools.response.tokenUsage")}</div>
          <div className="grid grid-cols-2 gap-1 text-px12">
            {usage.input !== undefined && <span>{`${t("tools.response.input")} ${formatNumber(usage.input, i18n.language)}`}</span>}
            {usage.output !== undefined && <span>{`${t("tools.response.output")} ${formatNumber(usage.output, i18n.language)}`}</span>}
            {usage.cacheCreation !== undefined && <span>{`${t("tools.response.cacheCreation")} ${formatNumber(usage.cacheCreation, i18n.language)}`}</span>}
            {usage.cacheRead !== undefined && <span>{`${t("tools.response.cacheRead")} ${formatNumber(usage.cacheRead, i18n.language)}`}</span>}
            {usage.reasoning !== undefined && <span>{`${t("tools.response.reasoning")} ${formatNumber(usage.reasoning, i18n.language)}`}</span>}
          </div>
        </div>
      )}
      {content.length > 0 && (
        <div className="mt-1.5 space-y-1.5">
          <div className="text-px12 font-medium">{t("tools.response.content")}</div>
          {content.map((block, i) => (
            <div key={i} className="max-h-96 overflow-auto rounded border border-border bg-background p-1.5">
              <ResponseElement block={block} index={i} search={search} />
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

function ResponseElement({ block, index, search }: { block: unknown; index: number; search: SearchState }) {
  const { t } = useTranslation();
  if (!isObject(block)) {
    return (
      <>
        <div className="text-px12 text-muted-foreground">{`${t("tools.response.type")} unknown`}</div>
        <pre className="whitespace-pre-wrap break-words font-mono text-px12">{prettyJson(block)}</pre>
      </>
    );
  }
  if (block.type === "text" && typeof block.text === "string") {
    if (block.text.includes("<thinking>") && block.text.includes("</thinking>")) {
      return <ThinkingBlock thinking={block.text} index={index} search={search} />;
    }
    return <MarkdownBlock text={block.text} />;
  }
  if (block.type === "tool_use") return <ToolUseDisplay toolUse={block} {...search} />;
  if (block.type === "tool_result") return <ToolResultDisplay toolResult={block} index={index} {...search} />;
  return (
    <>
      <div className="text-px12 text-muted-foreground">{`${t("tools.response.type")} ${typeof block.type === "string" ? block.type : "unknown"}`}</div>
      <pre className="whitespace-pre-wrap break-words font-mono text-px12">{prettyJson(block)}</pre>
    </>
  );
}

export function ToolErrorResult({ text, search }: { text: string; search: SearchState }) {
  const { t } = useTranslation();
  const message = text.replace("Error: ", "");
  const searching = isSearching(search.searchQuery);
  return (
    <ResultCard title={t("tools.error.title")} variant="error">
      <div className="max-h-80 overflow-y-scroll">
        {/* Raw HTML in an error stays visible as text: the Markdown renderer skips HTML, so escape it first. */}
        {searching ? <MarkedPre text={message} search={search} /> : <MarkdownBlock text={escapeHtml(message)} keepLineBreaks />}
      </div>
    </ResultCard>
  );
}

// Only what would open a tag is escaped, so ordinary "<" and "&" in the message read as before.
function escapeHtml(text: string): string {
  return text.replace(/<(?=[A-Za-z/!?])/g, "&lt;");
}

export function TextOutput({ text, search }: { text: string; search: SearchState }) {
  const { t } = useTranslation();
  const structure = isFileStructure(text);
  const lines = useMemo(() => text.split("\n"), [text]);
  const long = lines.length > TEXT_PREVIEW_LINES;
  const [open, setOpen] = useCaptureExpandState("string-output", false);
  const expanded = open || includesQuery(text, search.searchQuery);
  const shown = long && !expanded ? lines.slice(0, TEXT_PREVIEW_LINES).join("\n") : text;
  const hidden = lines.length - TEXT_PREVIEW_LINES;
  const terminal = structure || hasAnsiCodes(text);
  const searching = isSearching(search.searchQuery);
  const Icon = structure ? FolderTree : CheckCircle2;
  return (
    <CollapsibleCard enableToggle={false} className={VARIANTS.file.frame}>
      <CollapsibleCardHeader
        title={structure ? t("tools.text.fileStructure") : t("tools.result.title")}
        icon={<Icon className={cn(layout.icon, VARIANTS.file.icon)} aria-hidden />}
        rightContent={
          long && (
            <button type="button" className="text-px12 text-info hover:underline" onClick={() => setOpen(!expanded)}>
              {expanded ? `${t("tools.collapse")} ▲` : `${t("tools.expand")} (${lines.length}${t("toolResult.lines")}) ▼`}
            </button>
          )
        }
      />
      <CollapsibleCardBody>
        {terminal ? (
          <div className="whitespace-pre-wrap font-mono text-px12">
            {searching ? <MarkedPre text={stripAnsi(shown)} search={search} /> : <AnsiText text={shown} />}
          </div>
        ) : searching ? (
          <MarkedPre text={shown} search={search} />
        ) : (
          <MarkdownBlock text={shown} keepLineBreaks />
        )}
        {long && !expanded && (
          <button type="button" className="mt-1 flex items-center gap-1 text-px12 text-info hover:underline" onClick={() => setOpen(true)}>
            <FileText className="size-3" aria-hidden />
            {`${hidden}${t("toolResult.lines")} ${t("toolResult.showMore")}`}
          </button>
        )}
      </CollapsibleCardBody>
    </CollapsibleCard>
  );
}

const OUTPUT_ICONS: Record<Exclude<OutputKind, "json">, typeof Terminal> = {
  test: ListChecks,
  build: Hammer,
  package: Package,
  table: Table,
  terminal: Terminal,
};

export function CommandOutputDisplay({ stdout }: { stdout: string }) {
  const { t } = useTranslation();
  const { kind, json } = useMemo(() => commandOutputKind(stdout), [stdout]);
  if (kind === "json") {
    return (
      <div className="rounded-md border border-border">
        <div className="border-b border-border px-2 py-1 text-px12 font-medium">{t("tools.output.json")}</div>
        <CodeBox code={json!} language="json" maxHeight="none" />
      </div>
    );
  }
  const Icon = OUTPUT_ICONS[kind];
  return (
    <div className="rounded-md border border-border">
      <div className="flex items-center gap-1.5 border-b border-border px-2 py-1 text-px12 font-medium">
        <Icon className="size-3.5" aria-hidden />
        {t(`tools.output.${kind}`)}
      </div>
      <div className={cn("whitespace-pre-wrap p-2 font-mono text-px12", kind !== "test" && "max-h-80 overflow-auto [scrollbar-width:thin]")}>
        <AnsiText text={stdout} />
      </div>
    </div>
  );
}

export function CommandResult({ value }: { value: unknown }) {
  const { t } = useTranslation();
  const f = commandFigures(value);
  if (f.rawJson) {
    return (
      <ResultCard title={t("tools.result.title")} variant="neutral">
        <CodeBox code={prettyJson(value)} language="json" />
      </ResultCard>
    );
  }
  const knownBoolean = f.interrupted !== undefined || f.isImage !== undefined;
  const noOutput = !f.stdout && !f.stderr && !f.filePath;
  return (
    <ResultCard title={t("tools.result.title")} variant="success" hasError={f.stderr !== ""}>
      <div className="space-y-1.5">
        {knownBoolean && (
          <div className="grid grid-cols-2 gap-1.5">
            <Figure label={t("tools.command.executionStatus")}>
              {f.interrupted ? <span className="text-warning">{t("tools.interrupted")}</span> : t("tools.status.completed")}
            </Figure>
            <Figure label={t("tools.command.imageResult")}>{f.isImage ? t("tools.command.included") : t("tools.command.none")}</Figure>
          </div>
        )}
        {f.stdout && (
          <>
            <div className="text-px12 font-medium">{t("tools.command.output")}</div>
            <CommandOutputDisplay stdout={f.stdout} />
          </>
        )}
        {f.stderr && (
          <>
            <div className="text-px12 font-medium">{t("tools.command.error")}</div>
            <div className="max-h-96 overflow-auto rounded border border-destructive/30 bg-destructive/10 p-2 font-mono text-px12 text-destructive">
              <AnsiText text={markLintErrors(f.stderr)} />
            </div>
          </>
        )}
        {f.filePath && (
          <div className="text-px12">
            {t("tools.command.file")} <code className="rounded bg-muted px-1 font-mono">{f.filePath}</code>
          </div>
        )}
        {noOutput && (
          <div className="text-px12 text-muted-foreground">{knownBoolean ? t("tools.command.noOutput") : t("tools.command.completeNoOutput")}</div>
        )}
      </div>
    </ResultCard>
  );
}
