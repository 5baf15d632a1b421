// The result card and the tool card: a collapsible card in a colour variant with the
// tool-use id at the right.
import type { ReactNode } from "react";
import { cn } from "../../lib/cn";
import type { SearchState } from "../text/HighlightedText";
import { CollapsibleCard, CollapsibleCardBody, CollapsibleCardHeader } from "./CollapsibleCard";
import { ToolIdBadge } from "./ToolIdBadge";
import { VARIANTS, layout, type RendererVariant, type VariantStyle } from "./variants";

function tinted(v: VariantStyle, icon: ReactNode): ReactNode {
  return icon ? <span className={cn("inline-flex", v.icon)}>{icon}</span> : null;
}

export interface ResultCardProps {
  title: ReactNode;
  icon?: ReactNode;
  variant: RendererVariant;
  toolUseId?: string | null;
  rightContent?: ReactNode;
  hasError?: boolean;
  children?: ReactNode;
}

export function ResultCard({ title, icon, variant, toolUseId, rightContent, hasError, children }: ResultCardProps) {
  const v = VARIANTS[variant];
  return (
    <CollapsibleCard
      enableToggle={false}
      hasError={hasError}
      expandKey={toolUseId ? `result-${toolUseId}` : undefined}
      className={v.frame}
    >
      <CollapsibleCardHeader
        title={title}
        icon={tinted(v, icon)}
        titleClassName={v.title}
        rightContent={
          <>
            {rightContent}
            {toolUseId && <span className={cn("hidden sm:inline", layout.mono, v.accent)}>{toolUseId}</span>}
          </>
        }
      />
      <CollapsibleCardBody>
        {toolUseId && <code className={cn("mb-1 block sm:hidden", layout.mono, v.accent)}>{toolUseId}</code>}
        {children}
      </CollapsibleCardBody>
    </CollapsibleCard>
  );
}

export interface ToolUseCardProps extends SearchState {
  title: ReactNode;
  icon?: ReactNode;
  variant: RendererVariant;
  toolId?: string | null;
  rightContent?: ReactNode;
  summary?: string;
  hasError?: boolean;
  autoExpand?: boolean;
  defaultExpanded?: boolean;
  children?: ReactNode;
}

export function ToolUseCard({
  title,
  icon,
  variant,
  toolId,
  rightContent,
  summary,
  hasError,
  autoExpand,
  defaultExpanded,
  searchQuery,
  isCurrentMatch,
  currentMatchIndex,
  children,
}: ToolUseCardProps) {
  const v = VARIANTS[variant];
  return (
    <CollapsibleCard
      hasError={hasError}
      autoExpand={autoExpand}
      defaultExpanded={defaultExpanded}
      expandKey={toolId ? `tooluse-${toolId}` : undefined}
      className={v.frame}
    >
      <CollapsibleCardHeader
        title={title}
        icon={tinted(v, icon)}
        titleClassName={v.title}
        summary={summary}
        rightContent={
          <>
            {rightContent}
            <ToolIdBadge toolId={toolId} searchQuery={searchQuery} isCurrentMatch={isCurrentMatch} currentMatchIndex={currentMatchIndex} />
          </>
        }
      />
      <CollapsibleCardBody>{children}</CollapsibleCardBody>
    </CollapsibleCard>
  );
}
