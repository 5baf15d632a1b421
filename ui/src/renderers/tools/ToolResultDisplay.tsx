// A tool_result block drawn on its own: numbered file text, a file search, or anything else.
import { useMemo } from "react";
import { CheckCircle2, FileText, Folder, Wrench } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { isObject } from "../content/model";
import { CollapsibleCard, CollapsibleCardBody, CollapsibleCardHeader, VARIANTS, layout, prettyJson, useCopyToClipboard } from "../cards";
import { MarkdownBlock } from "../markdown/MarkdownBlock";
import { HighlightedText } from "../text/HighlightedText";
import { guessLanguage } from "../text/textUtils";
import { ImageBlock } from "./fileViews";
import {
  parseFileSearch,
  parseNumberedText,
  reminderHeading,
  resultImageUrl,
  stringLayout,
  type FileSearchText,
  type NumberedText,
  type Reminder,
} from "./resultShape";
import { CodeBox, type SearchState } from "./widgets";

export interface ToolResultDisplayProps extends SearchState {
  toolResult: Record<string, unknown>;
  index: number;
}

export function ReminderBoxes({ reminders }: { reminders: Reminder[] }) {
  const { t } = useTranslation();
  return (
    <>
      {reminders.map((r, i) => (
        <div key={i} className={cn("mt-1.5 rounded border p-2 text-px12", VARIANTS.warning.frame)}>
          <div className={cn("font-medium", VARIANTS.warning.title)}>{reminderHeading(r.type) ?? t("tools.reminder.systemMessage")}</div>
          <div className="whitespace-pre-wrap">{r.message}</div>
        </div>
      ))}
    </>
  );
}

export function ToolResultDisplay({ toolResult, index: _index, searchQuery, isCurrentMatch, currentMatchIndex }: ToolResultDisplayProps) {
  const { t } = useTranslation();
  const search = { searchQuery, isCurrentMatch, currentMatchIndex };
  const id = typeof toolResult.tool_use_id === "string" ? toolResult.tool_use_id : "";
  const isError = toolResult.is_error === true;
  const variant = isError ? VARIANTS.error : VARIANTS.success;
  const content = toolResult.content;
  const parsed = useMemo(() => parseStringResult(content), [content]);
  const idLabel = id && (
    <span className={cn("font-mono text-px12", variant.accent)}>
      {`${t("tools.toolId")}: `}
      <HighlightedText text={id} {...search} />
    </span>
  );
  const copy = useCopyToClipboard();

  let title: string;
  let icon: React.ReactNode;
  let right: React.ReactNode = null;
  let body: React.ReactNode;
  if (parsed.kind === "numbered") {
    const { numbered } = parsed;
    title = t("tools.result.fileContent");
    icon = <FileText className={cn(layout.icon, variant.icon)} aria-hidden />;
    right = copy.button(numbered.code, `code-${id}`, t("tools.result.copyCode"));
    body = <NumberedBody parsed={numbered} />;
  } else if (parsed.kind === "fileSearch") {
    const found = parsed.fileSearch;
    title = t("tools.result.fileSearch");
    icon = <Folder className={cn(layout.icon, variant.icon)} aria-hidden />;
    right = copy.button(found.text, `result-${id}`, t("tools.result.copyResult"));
    body = (
      <>
        <div className={cn("flex items-center gap-1.5 rounded border p-1.5 text-px12", VARIANTS.info.frame)}>
          <Folder className="size-3.5" aria-hidden />
          {found.heading}
        </div>
        {found.rows.map((row, i) => (
          <div key={i} className="flex items-center gap-1.5 py-0.5" data-file-row>
            <FileText className="size-3.5 shrink-0" aria-hidden />
            <span className="font-mono text-px12">{row.name}</span>
            {row.folder && <span className="truncate font-mono text-[11px] text-muted-foreground">{row.folder}</span>}
            <span className="ml-auto">{copy.button(row.line, `path-${i}`, t("tools.result.copyPath"), true)}</span>
          </div>
        ))}
        <ReminderBoxes reminders={found.reminders} />
      </>
    );
  } else {
    title = t("tools.result.title");
    icon = <CheckCircle2 className={cn(layout.icon, variant.icon)} aria-hidden />;
    body = <GenericContent content={content} />;
  }
  return (
    <CollapsibleCard enableToggle={false} hasError={isError} className={variant.frame}>
      <CollapsibleCardHeader
        title={title}
        icon={icon}
        titleClassName={variant.title}
        rightContent={
          <>
            {right}
            {idLabel && <span className="hidden sm:inline">{idLabel}</span>}
          </>
        }
      />
      <CollapsibleCardBody>
        {idLabel && <div className="mb-1 sm:hidden">{idLabel}</div>}
        {body}
      </CollapsibleCardBody>
    </CollapsibleCard>
  );
}

type StringResult =
  | { kind: "numbered"; numbered: NumberedText }
  | { kind: "fileSearch"; fileSearch: FileSearchText }
  | { kind: "plain" };

function parseStringResult(content: unknown): StringResult {
  if (typeof content !== "string") return { kind: "plain" };
  const kind = stringLayout(content);
  if (kind === "numbered") return { kind, numbered: parseNumberedText(content) };
  if (kind === "fileSearch") return { kind, fileSearch: parseFileSearch(content) };
  return { kind };
}

// Numbers and code share one size and line height so each number stays beside its line.
const NUMBERED_STYLE = { fontSize: "calc(0.9375rem * var(--app-font-scale, 1))", lineHeight: "1.25rem" } as const;

function NumberedBody({ parsed }: { parsed: NumberedText }) {
  const { t } = useTranslation();
  const language = useMemo(() => guessLanguage(parsed.code), [parsed.code]);
  const lines = parsed.code.split("\n");
  return (
    <>
      {parsed.description && <div className="mb-1 rounded border border-border bg-muted/50 p-1.5 text-px12">{parsed.description}</div>}
      <div className="flex justify-between rounded-t bg-muted px-2 py-0.5 text-px12 text-muted-foreground">
        <span>{language}</span>
        <span>{`${lines.length} ${t("tools.lines")}`}</span>
      </div>
      <div className="flex max-h-[32rem] overflow-auto" style={NUMBERED_STYLE}>
        <div className="w-[2em] shrink-0 select-none pr-1 pt-2 text-right font-mono opacity-50" aria-hidden>
          {lines.map((_, i) => (
            <div key={i}>{i + 1}</div>
          ))}
        </div>
        <CodeBox code={parsed.code} language={language} maxHeight="none" className="flex-1 border-0" style={NUMBERED_STYLE} />
      </div>
      <ReminderBoxes reminders={parsed.reminders} />
    </>
  );
}

function GenericContent({ content }: { content: unknown }) {
  if (typeof content === "string") return <MarkdownBlock text={content} keepLineBreaks />;
  if (Array.isArray(content)) {
    return (
      <div className="space-y-1">
        {content.map((el, i) => (
          <ResultElement key={i} element={el} />
        ))}
      </div>
    );
  }
  return <pre className="whitespace-pre-wrap break-words font-mono text-px12">{prettyJson(content)}</pre>;
}

function ResultElement({ element }: { element: unknown }) {
  if (!isObject(element)) return <span>{String(element)}</span>;
  if (element.type === "text" && typeof element.text === "string") return <MarkdownBlock text={element.text} keepLineBreaks />;
  if (element.type === "image") {
    const url = resultImageUrl(element);
    return url ? <ImageBlock imageUrl={url} /> : null;
  }
  if (element.type === "tool_reference" && typeof element.tool_name === "string") {
    return (
      <span className="inline-flex items-center gap-1 rounded bg-secondary px-1.5 py-0.5 text-px12">
        <Wrench className="size-3" aria-hidden />
        <span className="font-mono">{element.tool_name}</span>
      </span>
    );
  }
  return <pre className="whitespace-pre-wrap break-words font-mono text-px12">{prettyJson(element)}</pre>;
}
