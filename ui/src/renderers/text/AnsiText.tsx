// Terminal output with its colours and clickable addresses.
import { useMemo } from "react";
import Convert from "ansi-to-html";
import { cn } from "../../lib/cn";
import { linkifyHtml } from "./textUtils";

/**
 * The converter escapes the text's own HTML characters, so the only markup in the result
 * is its colour spans and the links added afterwards; nothing from the log becomes a tag.
 */
export function ansiToHtml(text: string): string {
  const converter = new Convert({ fg: "var(--foreground)", bg: "transparent", escapeXML: true, newline: false });
  return linkifyHtml(converter.toHtml(text));
}

export function AnsiText({ text, className }: { text: string; className?: string }) {
  const html = useMemo(() => ansiToHtml(text), [text]);
  return <span className={cn("whitespace-pre-wrap break-words", className)} dangerouslySetInnerHTML={{ __html: html }} />;
}
