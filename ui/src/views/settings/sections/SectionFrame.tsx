// The frame every visual section shares: a header button that folds it, with a summary at
// the right, and the small confirm-inline control the sections use before deleting.
import { ChevronRight, Trash2, type LucideIcon } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../ui/controls";
import type { JsonObject } from "../model/merged";

export interface SectionProps {
  settings: JsonObject;
  readOnly: boolean;
  expanded: boolean;
  onToggle(): void;
  onChange(change: JsonObject): void;
}

export function SectionFrame({ icon: Icon, title, summary, expanded, onToggle, children, testId }: { icon: LucideIcon; title: string; summary?: ReactNode; expanded: boolean; onToggle(): void; children: ReactNode; testId?: string }) {
  return (
    <section data-testid={testId}>
      <button type="button" className="flex w-full items-center gap-2 px-4 py-3 text-left hover:bg-muted/40" aria-expanded={expanded} onClick={onToggle}>
        <ChevronRight className={`h-4 w-4 transition-transform ${expanded ? "rotate-90" : ""}`} aria-hidden />
        <Icon className="h-4 w-4 text-accent" aria-hidden />
        <span className="font-medium">{title}</span>
        {summary !== undefined && summary !== "" && <span className="ml-auto truncate text-xs text-muted-foreground">{summary}</span>}
      </button>
      {expanded && <div className="flex flex-col gap-4 px-4 pb-4">{children}</div>}
    </section>
  );
}

export function FieldHint({ children }: { children: ReactNode }) {
  return <p className="text-xs text-muted-foreground">{children}</p>;
}

/** A remove control that asks inline before it removes. */
export function ConfirmRemove({ onConfirm, label }: { onConfirm(): void; label: string }) {
  const { t } = useTranslation();
  const [asking, setAsking] = useState(false);
  if (!asking)
    return (
      <Button variant="ghost" size="icon-sm" aria-label={label} onClick={() => setAsking(true)}>
        <Trash2 className="h-4 w-4" aria-hidden />
      </Button>
    );
  return (
    <span className="flex items-center gap-1">
      <Button variant="destructive" size="sm" onClick={() => { setAsking(false); onConfirm(); }}>
        {t("settingsManager.common.delete")}
      </Button>
      <Button variant="ghost" size="sm" onClick={() => setAsking(false)}>
        {t("settingsManager.common.cancel")}
      </Button>
    </span>
  );
}
