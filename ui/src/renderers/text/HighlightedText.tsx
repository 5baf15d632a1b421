// Text with every hit of the search query marked; the viewer scrolls to the current one.
import { useMemo } from "react";
import { cn } from "../../lib/cn";
import { splitHits } from "./textUtils";

export interface SearchState {
  searchQuery?: string;
  isCurrentMatch?: boolean;
  currentMatchIndex?: number;
}

export interface HighlightedTextProps extends SearchState {
  text: string;
  className?: string;
}

export function HighlightedText({ text, searchQuery = "", isCurrentMatch = false, currentMatchIndex = 0, className }: HighlightedTextProps) {
  const parts = useMemo(() => splitHits(text, searchQuery), [text, searchQuery]);
  if (parts.length === 1 && parts[0]!.hit === undefined) return <span className={className}>{text}</span>;
  return (
    <span className={className}>
      {parts.map((p, i) => {
        if (p.hit === undefined) return <span key={i}>{p.text}</span>;
        const current = isCurrentMatch && p.hit === currentMatchIndex;
        return (
          <mark
            key={i}
            className={cn(
              "rounded-sm px-0.5 text-highlight-foreground",
              current ? "bg-highlight-current ring-2 ring-ring" : "bg-highlight",
            )}
            data-search-highlight={current ? "current" : undefined}
            aria-current={current ? "true" : undefined}
          >
            {p.text}
          </mark>
        );
      })}
    </span>
  );
}
