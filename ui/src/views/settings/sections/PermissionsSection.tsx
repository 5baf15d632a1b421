// Permission mode, extra directories and the allow, deny and ask rule lists.
import { Plus, Shield } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Input, Label } from "../../../lib/ui/controls";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Switch } from "../../../lib/ui/overlays";
import { addEntry, PERMISSION_MODES, permissionsChange } from "../model/editing";
import { isObject } from "../model/merged";
import { ConfirmRemove, FieldHint, SectionFrame, type SectionProps } from "./SectionFrame";

/** A list of texts with an add field; entries are unique and removed after an inline confirmation. */
export function PermissionListEditor({ title, placeholder, items, readOnly, onChange, testId, emptyText, showTitle = true }: { title: string; placeholder: string; items: string[]; readOnly: boolean; onChange(next: string[]): void; testId: string; emptyText?: string; showTitle?: boolean }) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const add = () => {
    const next = addEntry(items, text);
    if (next) onChange(next);
    setText("");
  };
  return (
    <div className="flex flex-col gap-2" data-testid={testId}>
      {showTitle && <Label>{title}</Label>}
      {items.length === 0 ? (
        <p className="text-xs text-muted-foreground">{emptyText ?? t("settingsManager.permissions.none")}</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {items.map((item) => (
            <li key={item} className="flex items-center justify-between rounded-md bg-muted/50 px-2 py-1 font-mono text-xs">
              <span className="truncate">{item}</span>
              {!readOnly && <ConfirmRemove label={t("settingsManager.common.remove")} onConfirm={() => onChange(items.filter((i) => i !== item))} />}
            </li>
          ))}
        </ul>
      )}
      {!readOnly && (
        <div className="flex gap-2">
          <Input size="sm" value={text} placeholder={placeholder} aria-label={title} onChange={(e) => setText(e.target.value)} onKeyDown={(e) => e.key === "Enter" && (e.preventDefault(), add())} />
          <Button size="sm" variant="outline" aria-label={t("settingsManager.common.add")} onClick={add}>
            <Plus className="h-4 w-4" aria-hidden />
          </Button>
        </div>
      )}
    </div>
  );
}

export function PermissionsSection(p: SectionProps) {
  const { t } = useTranslation();
  const perms = isObject(p.settings.permissions) ? p.settings.permissions : {};
  const list = (k: string) => (Array.isArray(perms[k]) ? (perms[k] as unknown[]).map(String) : []);
  const ruleCount = list("allow").length + list("deny").length + list("ask").length;
  const set = (member: string, value: unknown) => p.onChange(permissionsChange(p.settings, member, value));
  const mode = typeof perms.defaultMode === "string" ? perms.defaultMode : "askPermissions";
  const modeLabel: Record<string, string> = {
    acceptEdits: t("settingsManager.permissions.mode.acceptEdits"),
    askPermissions: t("settingsManager.permissions.mode.askPermissions"),
    viewOnly: t("settingsManager.permissions.mode.viewOnly"),
  };

  return (
    <SectionFrame icon={Shield} title={t("settingsManager.permissions.title")} summary={ruleCount > 0 ? String(ruleCount) : undefined} expanded={p.expanded} onToggle={p.onToggle} testId="section-permissions">
      <div className="flex flex-col gap-3">
        <h4 className="text-sm font-semibold">{t("settingsManager.permissions.modeGroup")}</h4>
        <div className="flex flex-col gap-1">
          <Label>{t("settingsManager.permissions.defaultMode")}</Label>
          <Select value={mode} onValueChange={(v) => set("defaultMode", v)} disabled={p.readOnly}>
            <SelectTrigger aria-label={t("settingsManager.permissions.defaultMode")}>
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {PERMISSION_MODES.map((m) => (
                <SelectItem key={m} value={m}>
                  {modeLabel[m]}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
        <label className="flex items-center justify-between gap-2 text-sm">
          {t("settingsManager.permissions.disableBypass")}
          <Switch checked={perms.disableBypassPermissionsMode === "disable"} disabled={p.readOnly} onCheckedChange={(on) => set("disableBypassPermissionsMode", on ? "disable" : undefined)} />
        </label>
      </div>
      <div className="flex flex-col gap-2">
        <h4 className="text-sm font-semibold">{t("settingsManager.permissions.directories")}</h4>
        <FieldHint>{t("settingsManager.permissions.directoriesHint")}</FieldHint>
        <PermissionListEditor
          testId="directory-list"
          showTitle={false}
          title={t("settingsManager.permissions.directories")}
          emptyText={t("settingsManager.permissions.noDirectories")}
          placeholder="/path/to/additional/directory"
          items={list("additionalDirectories")}
          readOnly={p.readOnly}
          onChange={(next) => set("additionalDirectories", next)}
        />
      </div>
      <div className="flex flex-col gap-3">
        <h4 className="text-sm font-semibold">{t("settingsManager.permissions.rules")}</h4>
        <PermissionListEditor testId="allow-list" title={t("settingsManager.permissions.allow")} placeholder={t("settingsManager.permissions.allowPlaceholder")} items={list("allow")} readOnly={p.readOnly} onChange={(next) => set("allow", next)} />
        <PermissionListEditor testId="deny-list" title={t("settingsManager.permissions.deny")} placeholder={t("settingsManager.permissions.denyPlaceholder")} items={list("deny")} readOnly={p.readOnly} onChange={(next) => set("deny", next)} />
        <PermissionListEditor testId="ask-list" title={t("settingsManager.permissions.ask")} placeholder={t("settingsManager.permissions.askPlaceholder")} items={list("ask")} readOnly={p.readOnly} onChange={(next) => set("ask", next)} />
      </div>
    </SectionFrame>
  );
}
