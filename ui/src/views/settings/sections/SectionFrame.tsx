// The frame every visual section shares: a header button that folds it, with a summary at
// the right, the small confirm-inline control the sections use before deleting, and the
// add button with its dialog that the list sections open.
import { ChevronRight, Plus, Trash2, type LucideIcon } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../../lib/ui/controls";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "../../../lib/ui/overlays";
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

export function AddButton({ label, onClick }: { label: string; onClick(): void }) {
  return (
    <Button variant="outline" size="sm" className="self-start" onClick={onClick}>
      <Plus className="h-4 w-4" aria-hidden />
      {label}
    </Button>
  );
}

/** The dialog a section adds an entry with: its fields, then Cancel and the confirming button. */
export function AddEntryDialog({
  open,
  title,
  description,
  describeVisibly = false,
  confirmLabel,
  confirmDisabled,
  onConfirm,
  onClose,
  children,
}: {
  open: boolean;
  title: string;
  description: string;
  describeVisibly?: boolean;
  confirmLabel: string;
  confirmDisabled: boolean;
  onConfirm(): void;
  onClose(): void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription className={describeVisibly ? undefined : "sr-only"}>{description}</DialogDescription>
        </DialogHeader>
        {children}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t("settingsManager.common.cancel")}
          </Button>
          <Button disabled={confirmDisabled} onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
