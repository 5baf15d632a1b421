// The tool-use id of a card: a chip with hits while searching, else a small copy button.
import { useEffect, useRef, useState } from "react";
import { Check, Hash } from "lucide-react";
import { useTranslation } from "react-i18next";
import { copyText } from "../../lib/clipboard";
import { cn } from "../../lib/cn";
import { HighlightedText, type SearchState } from "../text/HighlightedText";
import { isSearching } from "../text/textUtils";
import { TooltipButton } from "./TooltipButton";

export const ID_COPIED_MS = 1500;

export interface ToolIdBadgeProps extends SearchState {
  toolId?: string | null;
  badgeClassName?: string;
}

export function ToolIdBadge({ toolId, searchQuery = "", isCurrentMatch, currentMatchIndex, badgeClassName }: ToolIdBadgeProps) {
  const { t } = useTranslation();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  if (!toolId) return null;
  if (isSearching(searchQuery)) {
    return (
      <code className={cn("hidden rounded bg-muted px-1 font-mono text-px12 sm:inline", badgeClassName)}>
        {t("toolIdBadge.id")}
        {": "}
        <HighlightedText text={toolId} searchQuery={searchQuery} isCurrentMatch={isCurrentMatch} currentMatchIndex={currentMatchIndex} />
      </code>
    );
  }
  const label = `${t("copyButton.copy")} ${t("toolIdBadge.id")}: ${toolId}`;
  const onClick = async () => {
    try {
      await copyText(toolId);
    } catch {
      return; // A failed copy changes nothing.
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), ID_COPIED_MS);
  };
  return (
    <TooltipButton
      content={copied ? t("toolIdBadge.copied") : label}
      aria-label={label}
      onClick={(e) => {
        e.stopPropagation();
        void onClick();
      }}
      className={cn("inline-flex size-5 items-center justify-center rounded text-muted-foreground hover:bg-muted", badgeClassName)}
    >
      {copied ? <Check className="size-3 text-success" aria-hidden /> : <Hash className="size-3" aria-hidden />}
    </TooltipButton>
  );
}
