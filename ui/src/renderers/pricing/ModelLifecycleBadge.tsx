// The chip that marks a retired or retiring model.
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { modelLifecycle } from "./pricing";

export function ModelLifecycleBadge({
  model,
  compact = false,
  className,
  now,
}: {
  model: string;
  compact?: boolean;
  className?: string;
  now?: Date;
}) {
  const { t } = useTranslation();
  const lifecycle = modelLifecycle(model, now);
  if (!lifecycle || lifecycle.status === "active" || !lifecycle.deprecatedAt) return null;
  const retired = lifecycle.status === "retired";
  const date = lifecycle.deprecatedAt;
  const text = compact
    ? t(retired ? "common.modelLifecycle.retiredShort" : "common.modelLifecycle.retiringShort")
    : t(retired ? "common.modelLifecycle.retired" : "common.modelLifecycle.retiring", { date });
  let hint = t(retired ? "common.modelLifecycle.retiredHint" : "common.modelLifecycle.retiringHint", { date });
  if (lifecycle.replacedBy) hint += ` ${t("common.modelLifecycle.replacement", { model: lifecycle.replacedBy })}`;
  return (
    <span
      title={hint}
      aria-label={`${text}. ${hint}`}
      data-status={lifecycle.status}
      className={cn(
        "inline-flex items-center rounded px-1.5 py-0.5 text-[10px] font-semibold uppercase",
        retired ? "bg-red-500/15 text-red-600 dark:text-red-400" : "bg-amber-500/15 text-amber-700 dark:text-amber-400",
        className,
      )}
    >
      {text}
    </span>
  );
}
