// The choices around the recent edits: page or sidebar, session or project scope, rows or
// cards, and the panel's options menu.
import { FileText, MoreHorizontal, PanelRight, Rows3, SquareStack } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import type { RecentEditsGrouping } from "../../api/recentEdits";
import type { RecentEditsDensity, RecentEditsMode, RecentEditsScope } from "../../store/slices/recentEdits";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuLabel,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Tooltip,
} from "../../lib/ui/overlays";

interface Choice<T extends string> {
  value: T;
  label: string;
  icon?: ReactNode;
  disabled?: boolean;
  hint?: string;
  /** The accessible name of a choice shown by its icon alone. */
  name?: string;
}

/** A row of pressed-or-not buttons; a disabled one keeps its tooltip. */
function Segmented<T extends string>({ label, value, choices, onChange }: { label: string; value: T; choices: Choice<T>[]; onChange(value: T): void }) {
  return (
    <div role="group" aria-label={label} className="inline-flex rounded-md border border-border p-0.5">
      {choices.map((c) => {
        const button = (
          <button
            key={c.value}
            type="button"
            aria-pressed={value === c.value}
            aria-label={c.name}
            disabled={c.disabled}
            className={cn(
              "inline-flex items-center gap-1 rounded px-2 py-0.5 text-px11 disabled:cursor-not-allowed disabled:opacity-50",
              value === c.value ? "bg-primary text-primary-foreground" : "hover:bg-muted",
            )}
            onClick={() => onChange(c.value)}
          >
            {c.icon}
            {c.label}
          </button>
        );
        return c.hint ? (
          <Tooltip key={c.value} content={c.hint}>
            <span className="inline-flex">{button}</span>
          </Tooltip>
        ) : (
          button
        );
      })}
    </div>
  );
}

export function RecentEditsViewToggle({ mode, onChange, disabled, disabledHint }: { mode: RecentEditsMode; onChange(mode: RecentEditsMode): void; disabled?: boolean; disabledHint?: string }) {
  const { t } = useTranslation();
  return (
    <Segmented
      label={t("recentEdits.viewModeLabel")}
      value={mode}
      onChange={onChange}
      choices={[
        { value: "page", label: t("recentEdits.viewAsPage"), icon: <FileText className="size-3" aria-hidden />, hint: t("recentEdits.undockToPage") },
        {
          value: "docked",
          label: t("recentEdits.viewAsSidebar"),
          icon: <PanelRight className="size-3" aria-hidden />,
          disabled: !!disabled,
          hint: disabled && disabledHint ? disabledHint : t("recentEdits.dockToPanel"),
        },
      ]}
    />
  );
}

export function RecentEditsScopeToggle({ scope, hasProject, hasSession, onChange }: { scope: RecentEditsScope; hasProject: boolean; hasSession: boolean; onChange(scope: RecentEditsScope): void }) {
  const { t } = useTranslation();
  const hint = !hasProject ? t("recentEdits.selectProjectFirst") : t("recentEdits.scopeNeedsSession");
  return (
    <Segmented
      label={t("recentEdits.scopeLabel")}
      value={scope}
      onChange={onChange}
      choices={[
        { value: "session", label: t("recentEdits.scopeSession"), disabled: !hasSession, ...(hasSession ? {} : { hint }) },
        { value: "project", label: t("recentEdits.scopeProject"), disabled: !hasProject, ...(hasProject ? {} : { hint: t("recentEdits.selectProjectFirst") }) },
      ]}
    />
  );
}

export function RecentEditsDensityToggle({ density, onChange }: { density: RecentEditsDensity; onChange(density: RecentEditsDensity): void }) {
  const { t } = useTranslation();
  return (
    <Segmented
      label={t("recentEdits.densityLabel")}
      value={density}
      onChange={onChange}
      choices={[
        { value: "compact", label: "", icon: <Rows3 className="size-3.5" aria-hidden />, hint: t("recentEdits.densityCompact"), name: t("recentEdits.densityCompact") },
        { value: "standard", label: "", icon: <SquareStack className="size-3.5" aria-hidden />, hint: t("recentEdits.densityFull"), name: t("recentEdits.densityFull") },
      ]}
    />
  );
}

export function RecentEditsOptionsMenu({
  grouping,
  onGroupingChange,
  missingOnly,
  onMissingOnlyChange,
}: {
  grouping: RecentEditsGrouping;
  onGroupingChange(grouping: RecentEditsGrouping): void;
  missingOnly: boolean;
  onMissingOnlyChange(flag: boolean): void;
}) {
  const { t } = useTranslation();
  return (
    <DropdownMenu>
      <Tooltip content={t("recentEdits.panelOptions")}>
        <DropdownMenuTrigger asChild>
          <button type="button" className="inline-flex size-6 items-center justify-center rounded-md hover:bg-muted" aria-label={t("recentEdits.panelOptions")} data-testid="recent-edits-options">
            <MoreHorizontal className="size-4" aria-hidden />
          </button>
        </DropdownMenuTrigger>
      </Tooltip>
      <DropdownMenuContent align="end" className="w-56">
        <DropdownMenuLabel>{t("recentEdits.groupBy")}</DropdownMenuLabel>
        <DropdownMenuRadioGroup value={grouping} onValueChange={(v) => onGroupingChange(v as RecentEditsGrouping)}>
          <DropdownMenuRadioItem value="file">{t("recentEdits.groupByFile")}</DropdownMenuRadioItem>
          <DropdownMenuRadioItem value="edit">{t("recentEdits.groupByEdit")}</DropdownMenuRadioItem>
        </DropdownMenuRadioGroup>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>{t("recentEdits.showFilter")}</DropdownMenuLabel>
        <DropdownMenuRadioGroup value={missingOnly ? "missing" : "all"} onValueChange={(v) => onMissingOnlyChange(v === "missing")}>
          <DropdownMenuRadioItem value="all">{t("recentEdits.showAll")}</DropdownMenuRadioItem>
          <DropdownMenuRadioItem value="missing">{t("recentEdits.showMissingOnly")}</DropdownMenuRadioItem>
        </DropdownMenuRadioGroup>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
