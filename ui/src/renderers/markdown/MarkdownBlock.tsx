// Markdown prose of the message view, with tables, task lists, footnotes and TeX math.
import { useState, type ComponentProps, type MouseEvent } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import rehypeKatex from "rehype-katex";
import { toast } from "sonner";
import { useTranslation } from "react-i18next";
import { openExternalUrl } from "../../app/links";
import { cn } from "../../lib/cn";
import "katex/dist/katex.min.css";
import { imageSourceKind, safeLinkHref } from "./safeUrls";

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
  const { t } = useTranslation();
  const target = safeLinkHref(href);
  if (!target) return <span>{children}</span>;
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    // The page itself never follows a link from a log; the platform opener does.
    event.preventDefault();
    openExternalUrl(target).catch(() => toast.error(t("common.openLinkFailed")));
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

const COMPONENTS: Components = { a: SafeLink, img: SafeImage };

export function MarkdownBlock({ text, className }: { text: string; className?: string }) {
  return (
    <div className={cn("prose", className)}>
      <ReactMarkdown
        remarkPlugins={[remarkGfm, remarkMath]}
        rehypePlugins={[[rehypeKatex, KATEX_OPTIONS]]}
        components={COMPONENTS}
        urlTransform={urlTransform}
        skipHtml
      >
        {text}
      </ReactMarkdown>
    </div>
  );
}
