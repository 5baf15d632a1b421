// The bar above the messages: the in-session search with its match counter, the kind of
// search, and the capture mode switch.
import { ArrowLeft, ChevronDown, ChevronUp, Eye, Loader2, Search, X } from "lucide-react";
import { useDeferredValue, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../../lib/cn";
import { useAppStore } from "../../../store";
import type { SessionSearchState } from "../../../store/slices/sessionSearch";

export interface SearchToolbarProps {
  sessionSearch: SessionSearchState;
  /** The open session: a new one empties the field. */
  sessionKey: string | null;
  onSearchChange(query: string): void;
  onFilterTypeChange(type: "content" | "toolId"): void;
  onClearSearch(): void;
  onNextMatch(): void;
  onPrevMatch(): void;
  onBack?: () => void;
  /** Shown beside the capture switch outside capture mode. */
  exportMenu?: ReactNode;
}

export function SearchToolbar({ sessionSearch, sessionKey, onSearchChange, onFilterTypeChange, onClearSearch, onNextMatch, onPrevMatch, onBack, exportMenu }: SearchToolbarProps) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const deferred = useDeferredValue(text);
  const applied = useRef("");
  const isCaptureMode = useAppStore((s) => s.isCaptureMode);

  useEffect(() => {
    setText("");
    applied.current = "";
  }, [sessionKey]);

  useEffect(() => {
    if (deferred === applied.current) return;
    if (deferred === "") {
      applied.current = "";
      onSearchChange("");
    } else if (deferred.length > 1) {
      applied.current = deferred;
      onSearchChange(deferred);
    }
  }, [deferred, onSearchChange]);

  const onKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      if (e.shiftKey) onPrevMatch();
      else onNextMatch();
    } else if (e.key === "Escape") {
      e.preventDefault();
      setText("");
      applied.current = "";
      onClearSearch();
    }
  };
  const { matches, currentMatchIndex, filterType, query } = sessionSearch;
  return (
    <div role="search" className="flex items-center gap-2 border-b border-border px-3 py-2">
      {onBack && (
        <button type="button" title={t("common.back", { defaultValue: "Back" })} aria-label={t("common.back", { defaultValue: "Back" })} onClick={onBack} className="rounded p-1 hover:bg-muted">
          <ArrowLeft className="h-4 w-4" aria-hidden />
        </button>
      )}
      <div className="flex rounded border border-border">
        {(["content", "toolId"] as const).map((k) => (
          <button key={k} type="button" title={t("messageViewer.filterType")} aria-pressed={filterType === k} onClick={() => onFilterTypeChange(k)} className={cn("px-2 py-0.5 text-px12", filterType === k ? "bg-accent text-accent-foreground" : "text-muted-foreground")}>
            {k === "content" ? t("messageViewer.filterContent") : t("messageViewer.filterToolId")}
          </button>
        ))}
      </div>
      <div className="relative flex min-w-0 flex-1 items-center">
        <Search className="pointer-events-none absolute left-2 h-3.5 w-3.5 text-muted-foreground" aria-hidden />
        <input
          type="text"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
          placeholder={t("messageViewer.searchPlaceholder")}
          aria-label={t("messageViewer.searchPlaceholder")}
          className="w-full rounded border border-input bg-background py-1 pl-7 pr-7 text-px13"
        />
        <span className="absolute right-2 flex items-center">
          {text !== deferred ? (
            <Loader2 className="h-3.5 w-3.5 animate-spin text-muted-foreground" aria-hidden />
          ) : (
            text !== "" && (
              <button type="button" aria-label={t("messageViewer.clearSearch")} onClick={() => { setText(""); applied.current = ""; onClearSearch(); }}>
                <X className="h-3.5 w-3.5" aria-hidden />
              </button>
            )
          )}
        </span>
      </div>
      {query !== "" && matches.length > 0 && (
        <span className="flex items-center gap-1 text-px12" data-testid="search-match-counter">
          <span>
            {currentMatchIndex + 1}/{matches.length}
          </span>
          <button type="button" aria-label={t("messageViewer.prevMatch")} title="Shift+Enter" onClick={onPrevMatch} className="rounded p-0.5 hover:bg-muted">
            <ChevronUp className="h-4 w-4" aria-hidden />
          </button>
          <button type="button" aria-label={t("messageViewer.nextMatch")} title="Enter" onClick={onNextMatch} className="rounded p-0.5 hover:bg-muted">
            <ChevronDown className="h-4 w-4" aria-hidden />
          </button>
        </span>
      )}
      {!isCaptureMode && exportMenu}
      {!isCaptureMode && (
        <button type="button" title={t("captureMode.tooltip")} onClick={() => useAppStore.getState().enterCaptureMode()} className="flex items-center gap-1 rounded px-2 py-0.5 text-px12 hover:bg-muted">
          <Eye className="h-3.5 w-3.5" aria-hidden />
          {t("captureMode.enter")}
        </button>
      )}
    </div>
  );
}
