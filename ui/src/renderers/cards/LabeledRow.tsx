import type { ReactNode } from "react";

export function LabeledRow({ label, children }: { label: ReactNode; children?: ReactNode }) {
  return (
    <div className="flex items-start gap-1.5">
      <span className="shrink-0 text-px12 text-muted-foreground">{label}:</span>
      <div className="min-w-0 flex-1">{children}</div>
    </div>
  );
}
