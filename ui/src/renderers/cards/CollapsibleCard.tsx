// The collapsible frame of every tool and result renderer. Its open flag lives in the
// expand-state map, so it survives the message leaving and re-entering the virtual list.
import { createContext, useContext, type ReactNode } from "react";
import { AlertCircle, ChevronRight } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { useCaptureExpandState } from "../expand/expandState";
import { layout } from "./variants";

const DefaultOpenContext = createContext(false);

/** Makes the cards inside start open unless they say otherwise (the result list uses it). */
export function DefaultExpandedProvider({ value = true, children }: { value?: boolean; children: ReactNode }) {
  return <DefaultOpenContext.Provider value={value}>{children}</DefaultOpenContext.Provider>;
}

interface CardState {
  open: boolean;
  toggle(): void;
  hasError: boolean;
  enableToggle: boolean;
}

const CardContext = createContext<CardState | null>(null);

function useCard(): CardState {
  const card = useContext(CardContext);
  if (!card) throw new Error("CollapsibleCard parts must be used within CollapsibleCard");
  return card;
}

export interface CollapsibleCardProps {
  className?: string;
  hasError?: boolean;
  enableToggle?: boolean;
  expandKey?: string;
  autoExpand?: boolean;
  defaultExpanded?: boolean;
  children?: ReactNode;
}

export function CollapsibleCard({
  className,
  hasError = false,
  enableToggle = true,
  expandKey,
  autoExpand = false,
  defaultExpanded,
  children,
}: CollapsibleCardProps) {
  const contextDefault = useContext(DefaultOpenContext);
  const [flag, setFlag] = useCaptureExpandState(expandKey ?? "renderer", defaultExpanded ?? contextDefault);
  const state: CardState = {
    open: flag || autoExpand,
    toggle: () => setFlag((v) => !v),
    hasError,
    enableToggle,
  };
  return (
    <CardContext.Provider value={state}>
      <div
        className={cn(
          "mt-1 overflow-hidden border",
          layout.rounded,
          className,
          // After the caller's colours: a failed card reads as failed whatever its tool's colours.
          hasError && "border-destructive/50 bg-destructive/10",
        )}
        data-open={state.open}
        data-failed={hasError || undefined}
      >
        {children}
      </div>
    </CardContext.Provider>
  );
}

export interface CollapsibleCardHeaderProps {
  title: ReactNode;
  icon?: ReactNode;
  titleClassName?: string;
  rightContent?: ReactNode;
  summary?: string;
}

export function CollapsibleCardHeader({ title, icon, titleClassName, rightContent, summary }: CollapsibleCardHeaderProps) {
  const { t } = useTranslation();
  const { open, toggle, hasError, enableToggle } = useCard();
  const shownIcon = hasError ? <AlertCircle className={cn(layout.icon, "text-destructive")} aria-hidden /> : icon;
  const titleNode = (
    // The label names the row: it is never cut, the summary beside it gives way first, and a
    // long name without breaks wraps inside its own box rather than under the right side.
    <span className={cn("min-w-0 [overflow-wrap:anywhere]", layout.title, titleClassName, hasError && "text-destructive")}>
      {title}
      {hasError && ` ${t("collapsibleCard.error")}`}
    </span>
  );
  const right = rightContent ? <div className={cn("ml-auto flex shrink-0 items-center", layout.gap)}>{rightContent}</div> : null;
  if (!enableToggle) {
    return (
      <div className={cn("flex w-full flex-wrap items-center", layout.header, layout.gap)}>
        <div className={cn("flex min-w-0 flex-1 items-center", layout.gap)}>
          {shownIcon}
          {titleNode}
        </div>
        {right}
      </div>
    );
  }
  return (
    <div className={cn("flex w-full flex-wrap items-center", layout.header, layout.gap)}>
      <button
        type="button"
        aria-expanded={open}
        onClick={toggle}
        className={cn("flex min-w-0 flex-1 items-center text-left", layout.gap)}
      >
        <ChevronRight className={cn(layout.iconSmall, "shrink-0 transition-transform", open && "rotate-90")} aria-hidden />
        {shownIcon}
        {titleNode}
        {!open && summary && (
          <span className="min-w-0 flex-1 truncate font-mono text-px12 text-muted-foreground" title={summary}>
            {summary}
          </span>
        )}
      </button>
      {right}
    </div>
  );
}

export function CollapsibleCardBody({ className, children }: { className?: string; children?: ReactNode }) {
  const { open, enableToggle } = useCard();
  if (!open && enableToggle) return null;
  return <div className={cn(layout.body, layout.text, className)}>{children}</div>;
}
