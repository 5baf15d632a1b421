// Model, language, updates, retention, behaviour switches and commit attribution.
import { Settings2 } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { modelLifecycle } from "../../../renderers/pricing/pricing";
import { Alert, Button, Input, Label } from "../../../lib/ui/controls";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Switch } from "../../../lib/ui/overlays";
import { attributionChange, retentionDays } from "../model/editing";
import { isObject } from "../model/merged";
import { FieldHint, SectionFrame, type SectionProps } from "./SectionFrame";

const MODELS = ["summit", "meridian", "breeze"] as const;
const LANGUAGES = ["english", "korean", "japanese", "chinese", "spanish", "french", "german", "portuguese"] as const;
const AUTO = "__auto__";
const DEFAULT_RETENTION = 30;
/** The trailer the assistant adds to commits while `attribution.commit` is not set. */
export const DEFAULT_COMMIT_ATTRIBUTION = "Co-Authored-By: Quorel <noreply@quorel.dev>";
const BEHAVIOR = [
  ["respectGitignore", "respectGitignore"],
  ["showTurnDuration", "showTurnDuration"],
  ["spinnerTipsEnabled", "spinnerTips"],
  ["terminalProgressBarEnabled", "terminalProgressBar"],
] as const;

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function GeneralSection(p: SectionProps) {
  const { t } = useTranslation();
  const s = p.settings;
  const model = text(s.model);
  const language = text(s.language);
  const lifecycle = model ? modelLifecycle(model) : null;
  const attribution = isObject(s.attribution) ? s.attribution : null;
  const summary = [model, language, s.alwaysThinkingEnabled === true ? t("settingsManager.general.thinking") : ""].filter((x) => x !== "").join(" · ");

  return (
    <SectionFrame icon={Settings2} title={t("settingsManager.general.title")} summary={summary} expanded={p.expanded} onToggle={p.onToggle} testId="section-general">
      <div className="flex flex-col gap-3">
        <h4 className="text-sm font-semibold">{t("settingsManager.general.modelGroup")}</h4>
        <div className="flex flex-col gap-1">
          <Label>{t("settingsManager.general.model")}</Label>
          <Select value={(MODELS as readonly string[]).includes(model) ? model : ""} onValueChange={(v) => p.onChange({ model: v })} disabled={p.readOnly}>
            <SelectTrigger aria-label={t("settingsManager.general.model")}>
              <SelectValue placeholder={model || t("settingsManager.general.selectModel")} />
            </SelectTrigger>
            <SelectContent>
              {MODELS.map((m) => (
                <SelectItem key={m} value={m}>
                  {t(`settingsManager.general.models.${m}`)}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
          <FieldHint>{t("settingsManager.general.modelHint")}</FieldHint>
        </div>
        {lifecycle && lifecycle.status !== "active" && lifecycle.deprecatedAt && (
          <Alert variant={lifecycle.status === "retired" ? "destructive" : "warning"} className="flex flex-col gap-1 p-3 text-xs">
            <span>{t(`settingsManager.general.lifecycle.${lifecycle.status}`, { model, date: lifecycle.deprecatedAt })}</span>
            {lifecycle.replacedBy && <span>{t("settingsManager.general.lifecycle.replacement", { model: lifecycle.replacedBy })}</span>}
            {lifecycle.replacedBy && !p.readOnly && (
              <Button size="sm" variant="outline" className="self-start" onClick={() => p.onChange({ model: lifecycle.replacedBy })}>
                {t("settingsManager.general.lifecycle.switch", { model: lifecycle.replacedBy })}
              </Button>
            )}
          </Alert>
        )}
        <div className="flex flex-col gap-1">
          <Label>{t("settingsManager.general.language")}</Label>
          <Select value={language || AUTO} onValueChange={(v) => p.onChange({ language: v === AUTO ? undefined : v })} disabled={p.readOnly}>
            <SelectTrigger aria-label={t("settingsManager.general.language")}>
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value={AUTO}>{t("settingsManager.general.languages.auto")}</SelectItem>
              {LANGUAGES.map((l) => (
                <SelectItem key={l} value={l}>
                  {t(`settingsManager.general.languages.${l}`)}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
          <FieldHint>{t("settingsManager.general.languageHint")}</FieldHint>
        </div>
        <label className="flex items-center justify-between gap-2 text-sm">
          <span>
            {t("settingsManager.general.thinkingLabel")}
            <FieldHint>{t("settingsManager.general.thinkingHint")}</FieldHint>
          </span>
          <Switch checked={s.alwaysThinkingEnabled === true} disabled={p.readOnly} onCheckedChange={(on) => p.onChange({ alwaysThinkingEnabled: on })} />
        </label>
        <div className="flex flex-col gap-1">
          <Label>{t("settingsManager.general.outputStyle")}</Label>
          <Input value={text(s.outputStyle)} disabled={p.readOnly} placeholder={t("settingsManager.general.outputStylePlaceholder")} onChange={(e) => p.onChange({ outputStyle: e.target.value === "" ? undefined : e.target.value })} />
        </div>
      </div>
      <div className="flex flex-col gap-3">
        <h4 className="text-sm font-semibold">{t("settingsManager.general.updatesGroup")}</h4>
        <div className="flex flex-col gap-1">
          <Label>{t("settingsManager.general.channel")}</Label>
          <Select value={s.autoUpdatesChannel === "latest" ? "latest" : "stable"} onValueChange={(v) => p.onChange({ autoUpdatesChannel: v })} disabled={p.readOnly}>
            <SelectTrigger aria-label={t("settingsManager.general.channel")}>
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value="stable">{t("settingsManager.general.channels.stable")}</SelectItem>
              <SelectItem value="latest">{t("settingsManager.general.channels.latest")}</SelectItem>
            </SelectContent>
          </Select>
        </div>
        <RetentionField value={typeof s.cleanupPeriodDays === "number" ? s.cleanupPeriodDays : DEFAULT_RETENTION} readOnly={p.readOnly} onChange={(days) => p.onChange({ cleanupPeriodDays: days })} />
        <div className="flex flex-col gap-1">
          <Label>{t("settingsManager.general.plansDirectory")}</Label>
          <Input value={text(s.plansDirectory)} disabled={p.readOnly} placeholder="~/.quorel/plans" onChange={(e) => p.onChange({ plansDirectory: e.target.value === "" ? undefined : e.target.value })} />
        </div>
      </div>
      <div className="flex flex-col gap-2">
        <h4 className="text-sm font-semibold">{t("settingsManager.general.behaviorGroup")}</h4>
        {BEHAVIOR.map(([key, label]) => (
          <label key={key} className="flex items-center justify-between gap-2 text-sm">
            {t(`settingsManager.general.behavior.${label}`)}
            <Switch checked={s[key] !== false} disabled={p.readOnly} onCheckedChange={(on) => p.onChange({ [key]: on })} />
          </label>
        ))}
      </div>
      <div className="flex flex-col gap-3">
        <h4 className="text-sm font-semibold">{t("settingsManager.general.attributionGroup")}</h4>
        <div className="flex flex-col gap-1">
          <Label>{t("settingsManager.general.commitAttribution")}</Label>
          <Input
            value={attribution && "commit" in attribution ? text(attribution.commit) : DEFAULT_COMMIT_ATTRIBUTION}
            disabled={p.readOnly}
            onChange={(e) => p.onChange(attributionChange(s, "commit", e.target.value))}
          />
        </div>
        <div className="flex flex-col gap-1">
          <Label>{t("settingsManager.general.prAttribution")}</Label>
          <Input value={text(attribution?.pr)} disabled={p.readOnly} placeholder={t("settingsManager.general.prPlaceholder")} onChange={(e) => p.onChange(attributionChange(s, "pr", e.target.value))} />
        </div>
      </div>
    </SectionFrame>
  );
}

/** Writes only whole numbers of at least one; leaving the field puts back the last good value. */
function RetentionField({ value, readOnly, onChange }: { value: number; readOnly: boolean; onChange(days: number): void }) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState(String(value));
  useEffect(() => setDraft(String(value)), [value]);
  return (
    <div className="flex flex-col gap-1">
      <Label htmlFor="retention-days">{t("settingsManager.general.retention")}</Label>
      <div className="flex items-center gap-2">
        <Input
          id="retention-days"
          type="number"
          min={1}
          className="w-28"
          value={draft}
          disabled={readOnly}
          onChange={(e) => {
            setDraft(e.target.value);
            const days = retentionDays(e.target.value);
            if (days !== null) onChange(days);
          }}
          onBlur={() => setDraft(String(value))}
        />
        <span className="text-sm text-muted-foreground">{t("settingsManager.general.days")}</span>
      </div>
      <FieldHint>{t("settingsManager.general.retentionHint")}</FieldHint>
    </div>
  );
}
