// A yes/no question in a dialog: the action runs only after the confirming button.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "./controls";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "./overlays";

export function ConfirmDialog({
  open,
  title,
  description,
  confirmLabel,
  cancelLabel,
  destructive,
  icon,
  className,
  descriptionClassName,
  confirmTestId,
  children,
  onConfirm,
  onCancel,
}: {
  open: boolean;
  title: string;
  description: string;
  confirmLabel: string;
  /** Defaults to the common "Cancel". */
  cancelLabel?: string;
  destructive?: boolean;
  /** Shown before the title. */
  icon?: ReactNode;
  /** The dialog's own classes (its width). */
  className?: string;
  descriptionClassName?: string;
  confirmTestId?: string;
  /** Between the question and the buttons: what the action would do, or why it failed. */
  children?: ReactNode;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onCancel()}>
      {open && (
        // A dialog opened from a row must not click the row: React carries a portal's events up
        // the component tree.
        <DialogContent className={className} onClick={(e) => e.stopPropagation()}>
          <DialogHeader>
            <DialogTitle className={icon ? "flex items-center gap-2" : undefined}>
              {icon}
              {title}
            </DialogTitle>
            <DialogDescription className={descriptionClassName}>{description}</DialogDescription>
          </DialogHeader>
          {children}
          <DialogFooter>
            <Button variant="outline" onClick={onCancel}>
              {cancelLabel ?? t("common.cancel")}
            </Button>
            <Button variant={destructive ? "destructive" : "accent"} onClick={onConfirm} data-testid={confirmTestId}>
              {confirmLabel}
            </Button>
          </DialogFooter>
        </DialogContent>
      )}
    </Dialog>
  );
}
