// A numbered, highlighted excerpt of a file, collapsed to its first lines until opened.
import { Highlight } from "prism-react-renderer";
import { FileText } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { CollapsibleCard, CollapsibleCardBody, CollapsibleCardHeader } from "../cards/CollapsibleCard";
import { useCopyToClipboard } from "../cards/useCopyToClipboard";
import { VARIANTS } from "../cards/variants";
import { codeTheme } from "../code/HighlightedCode";
import { Prism } from "../code/prismLanguages";
import { SizeGuardedPre } from "../code/SizeGuardedPre";
import { useIsDarkMode } from "../code/useIsDarkMode";
import { useCaptureExpandState } from "../expand/expandState";
import { MarkdownBlock } from "../markdown/MarkdownBlock";
import { HIGHLIGHT_LIMIT, formatSize, includesQuery } from "../text/textUtils";
import { contentLanguage, excerptRange, highlighterLanguage, shortPath } from "./fileUtils";

export const COLLAPSED_LINES = 20;

export interface FileData {
  content?: string;
  filePath?: string;
  numLines?: number;
  startLine?: number;
  totalLines?: number;
}

export interface FileContentProps {
  fileData: FileData;
  title: string;
  searchQuery?: string;
}

export function FileContent({ fileData, title, searchQuery = "" }: FileContentProps) {
  const { t } = useTranslation();
  const { button } = useCopyToClipboard();
  const content = typeof fileData.content === "string" ? fileData.content : "";
  const filePath = typeof fileData.filePath === "string" ? fileData.filePath : "";
  const numLines = typeof fileData.numLines === "number" ? fileData.numLines : 0;
  const startLine = typeof fileData.startLine === "number" ? fileData.startLine : 1;
  const totalLines = typeof fileData.totalLines === "number" ? fileData.totalLines : 0;

  const [flag, setFlag] = useCaptureExpandState(`file:${filePath}:${startLine}:${numLines}`, false);
  const expanded = flag || includesQuery(content, searchQuery);

  const lines = content.split("\n");
  const long = lines.length > COLLAPSED_LINES;
  const collapsed = long && !expanded;
  const shown = collapsed ? lines.slice(0, COLLAPSED_LINES).join("\n") : content;
  const language = contentLanguage(filePath);
  const range = excerptRange(startLine, numLines, totalLines);
  const rangeText = !range ? "" : range.whole ? t("fileContent.lines", { count: range.total }) : t("fileContent.range", { ...range });

  return (
    <CollapsibleCard expandKey={`file-renderer:${filePath}:${startLine}`} className={VARIANTS.file.frame}>
      <CollapsibleCardHeader
        title={title}
        icon={<FileText className={cn("size-4 shrink-0", VARIANTS.file.icon)} aria-hidden />}
        rightContent={
          <>
            {(filePath || rangeText) && (
              <span className="max-w-[150px] truncate font-mono text-px12 text-muted-foreground lg:max-w-[250px]" title={filePath || undefined}>
                {[shortPath(filePath), rangeText].filter(Boolean).join(" · ")}
              </span>
            )}
            {content && button(content, `file-content-${filePath}`, t("fileContent.copy"), true)}
          </>
        }
      />
      <CollapsibleCardBody className="space-y-1.5">
        {filePath && (
          <div className="flex items-center gap-1.5">
            <span className="text-muted-foreground">{t("fileContent.filePath")}</span>
            <code className="break-all rounded bg-muted px-1 font-mono">{filePath}</code>
          </div>
        )}
        {content && (
          <>
            <div className="flex items-center gap-1.5">
              <span className="text-muted-foreground">{t("fileContent.content")}</span>
              {long && (
                <button type="button" className="rounded px-1.5 py-0.5 hover:bg-muted" onClick={() => setFlag(!expanded)}>
                  {expanded ? t("fileContent.collapse") : t("fileContent.expand", { count: lines.length })}
                </button>
              )}
            </div>
            <div className="flex items-center gap-2 text-px12 text-muted-foreground">
              <span>{language}</span>
              {startLine > 1 && <span>{t("fileContent.startLine", { line: startLine })}</span>}
              {collapsed && <span className="text-warning">{t("fileContent.showing", { current: COLLAPSED_LINES, total: lines.length })}</span>}
            </div>
            <ExcerptBody text={shown} language={language} startLine={startLine} />
            {collapsed && (
              <button type="button" className="flex items-center gap-1 rounded px-1.5 py-0.5 hover:bg-muted" onClick={() => setFlag(true)}>
                <FileText className="size-3" aria-hidden />
                {t("fileContent.showMore", { count: lines.length - COLLAPSED_LINES })}
              </button>
            )}
          </>
        )}
      </CollapsibleCardBody>
    </CollapsibleCard>
  );
}

function ExcerptBody({ text, language, startLine }: { text: string; language: string; startLine: number }) {
  const { t } = useTranslation();
  const dark = useIsDarkMode();
  if (language === "markdown") return <MarkdownBlock text={text} />;
  if (language === "text") return <pre className="max-h-96 overflow-auto whitespace-pre-wrap break-words font-mono">{text}</pre>;
  if (text.length > HIGHLIGHT_LIMIT) {
    return (
      <div>
        <div className="text-px12 text-muted-foreground">{t("renderers.code.highlightDisabled", { size: formatSize(text.length) })}</div>
        <SizeGuardedPre content={text} className="max-h-96 overflow-auto" />
      </div>
    );
  }
  const theme = codeTheme(dark);
  return (
    <Highlight prism={Prism} code={text} language={highlighterLanguage(language)} theme={theme}>
      {({ tokens, getTokenProps, style }) => (
        <div
          className="max-h-96 overflow-auto rounded font-mono"
          style={{ ...style, fontSize: "calc(0.6875rem * var(--app-font-scale, 1))", lineHeight: "1.2rem", padding: "0.75rem" }}
        >
          <table className="border-collapse">
            <tbody>
              {tokens.map((line, i) => (
                <tr key={i}>
                  <td className="select-none pr-[1em] text-right align-top opacity-50">{startLine + i}</td>
                  <td className="whitespace-pre-wrap break-all align-top">
                    {line.map((token, j) => (
                      <span key={j} {...getTokenProps({ token })} />
                    ))}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </Highlight>
  );
}
