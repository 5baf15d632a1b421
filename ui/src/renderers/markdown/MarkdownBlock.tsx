// Markdown prose of the message view, with tables, task lists, footnotes and TeX math.
import {
  Children, cloneElement, isValidElement, useState, type ComponentProps, type MouseEvent, type ReactElement, type ReactNode,
} from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import remarkBreaks from "remark-breaks";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import rehypeKatex from "rehype-katex";
import { useTranslation } from "react-i18next";
import { useOpener } from "../opener";
import { cn } from "../../lib/cn";
import "katex/dist/katex.min.css";
import { imageSourceKind, safeLinkHref } from "./safeUrls";
import { HighlightedCode } from "../code/HighlightedCode";
import { useIsDarkMode } from "../code/useIsDarkMode";
import { useCaptureExpandState } from "../expand/expandState";

/**
 * Untrusted TeX: no \href, \url or \html* commands, and bounded macro expansion and sizes so
 * a crafted formula cannot stall the page or cover it.
 */
export const KATEX_OPTIONS = { trust: false, maxExpand: 1000, maxSize: 50, errorColor: "#cc0000" } as const;

// Addresses are checked by the components themselves; the transform only keeps the rest
// (footnote anchors and the like) from reaching an attribute.
function urlTransform(url: string, key: string): string {
  if (key === "src") return imageSourceKind(url) ? url.trim() : "";
  return safeLinkHref(url) ?? "";
}

function SafeLink({ href, children, node: _node, ...rest }: ComponentProps<"a"> & { node?: unknown }) {
  const opener = useOpener();
  const target = safeLinkHref(href);
  if (!target) return <span>{children}</span>;
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    // The page itself never follows a link from a log; the platform opener does.
    event.preventDefault();
    opener.openUrl(target);
  };
  return (
    <a {...rest} href={target} onClick={onClick} rel="noopener noreferrer">
      {children}
    </a>
  );
}

function SafeImage({ src, alt }: ComponentProps<"img"> & { node?: unknown }) {
  const { t } = useTranslation();
  const url = typeof src === "string" ? src : "";
  const kind = imageSourceKind(url);
  const [loadRemote, setLoadRemote] = useState(false);
  if (!kind) return alt ? <span>{alt}</span> : null;
  if (kind === "remote" && !loadRemote) {
    // A remote image would tell its server that this log was opened; wait for the user.
    return (
      <button
        type="button"
        className="inline-flex items-center gap-1 rounded border border-border px-2 py-0.5 text-xs text-muted-foreground hover:bg-muted"
        title={url}
        onClick={() => setLoadRemote(true)}
      >
        {t("renderers.markdown.loadRemoteImage")}
        {alt ? `: ${alt}` : ""}
      </button>
    );
  }
  return <img src={url.trim()} alt={alt ?? ""} className="max-w-full" referrerPolicy="no-referrer" />;
}

interface HastNode {
  type: string;
  tagName?: string;
  value?: string;
  properties?: { className?: unknown };
  children?: HastNode[];
}

const textOf = (node: HastNode): string => node.value ?? (node.children ?? []).map(textOf).join("");

/** A fenced block with a language is drawn by the highlighter; others stay plain. */
function CodeBlock({ node, children, ...rest }: ComponentProps<"pre"> & { node?: HastNode }) {
  const dark = useIsDarkMode();
  const code = node?.children?.find((c) => c.type === "element");
  const classes = code?.tagName === "code" && Array.isArray(code.properties?.className) ? (code.properties.className as string[]) : [];
  const language = classes.find((c) => c.startsWith("language-"))?.slice("language-".length);
  if (!code || !language) return <pre {...rest}>{children}</pre>;
  return <HighlightedCode code={textOf(code).replace(/\n$/, "")} language={language} isDarkMode={dark} style={{ padding: "0.5rem", borderRadius: "0.375rem" }} />;
}

export const TABLE_PREVIEW_ROWS = 2;

function isElementOf(child: ReactNode, tag: string): child is ReactElement<{ children?: ReactNode }> {
  return isValidElement(child) && child.type === tag;
}

/**
 * A long table shows its head and first rows until opened; every table of one message
 * shares the flag, so they open and close together.
 */
function CollapsibleTable({ children, node: _node, ...rest }: ComponentProps<"table"> & { node?: unknown }) {
  const { t } = useTranslation();
  const [open, setOpen] = useCaptureExpandState("table", false);
  let rows = 0;
  const parts = Children.map(children, (child) => {
    if (!isElementOf(child, "tbody")) return child;
    const bodyRows = Children.toArray(child.props.children).filter(isValidElement);
    rows = bodyRows.length;
    return open || rows <= TABLE_PREVIEW_ROWS ? child : cloneElement(child, {}, bodyRows.slice(0, TABLE_PREVIEW_ROWS));
  });
  return (
    <div>
      <table {...rest}>{parts}</table>
      {rows > TABLE_PREVIEW_ROWS && (
        <button type="button" className="w-full rounded py-1 text-px12 text-muted-foreground hover:bg-muted" onClick={() => setOpen(!open)}>
          {open ? t("messageContentDisplay.showLessRows") : t("messageContentDisplay.showMoreRows", { count: rows - TABLE_PREVIEW_ROWS })}
        </button>
      )}
    </div>
  );
}

const COMPONENTS: Components = { a: SafeLink, img: SafeImage, pre: CodeBlock };
const WITH_COLLAPSIBLE_TABLES: Components = { ...COMPONENTS, table: CollapsibleTable };

export interface MarkdownBlockProps {
  text: string;
  className?: string;
  /** Long tables show two rows until opened (the assistant bubble; needs an expand scope). */
  collapsibleTables?: boolean;
  /** Every line break stays a break: tool output is mostly plain lines, not paragraphs. */
  keepLineBreaks?: boolean;
}

const PLUGINS = [remarkGfm, remarkMath];
const PLUGINS_WITH_BREAKS = [remarkGfm, remarkMath, remarkBreaks];

export function MarkdownBlock({ text, className, collapsibleTables = false, keepLineBreaks = false }: MarkdownBlockProps) {
  return (
    <div className={cn("prose", className)}>
      <ReactMarkdown
        remarkPlugins={keepLineBreaks ? PLUGINS_WITH_BREAKS : PLUGINS}
        rehypePlugins={[[rehypeKatex, KATEX_OPTIONS]]}
        components={collapsibleTables ? WITH_COLLAPSIBLE_TABLES : COMPONENTS}
        urlTransform={urlTransform}
        skipHtml
      >
        {text}
      </ReactMarkdown>
    </div>
  );
}
