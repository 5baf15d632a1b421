// The variables the assistant sets for its processes; secret-looking values stay masked.
import { Eye, EyeOff, KeyRound } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Badge, Button, Card, Input, Label } from "../../../lib/ui/controls";
import { envChange } from "../model/editing";
import { isObject } from "../model/merged";
import { isSensitiveName, maskValue } from "../model/sensitive";
import { AddButton, AddEntryDialog, ConfirmRemove, FieldHint, SectionFrame, type SectionProps } from "./SectionFrame";

function EnvVarCard({ name, value, readOnly, onRemove }: { name: string; value: string; readOnly: boolean; onRemove(): void }) {
  const { t } = useTranslation();
  const sensitive = isSensitiveName(name);
  const [shown, setShown] = useState(false);
  return (
    <Card className="flex items-center justify-between gap-2 p-2" data-testid="env-var">
      <div className="min-w-0">
        <div className="flex items-center gap-2 font-mono text-sm">
          {name}
          {sensitive && <Badge variant="warning" size="sm">{t("settingsManager.env.sensitive")}</Badge>}
        </div>
        <div className="truncate font-mono text-xs text-muted-foreground" data-testid="env-value">
          {sensitive && !shown ? maskValue(value) : value}
        </div>
      </div>
      <span className="flex items-center gap-1">
        {sensitive && (
          <Button variant="ghost" size="icon-sm" aria-label={shown ? t("settingsManager.env.hide") : t("settingsManager.env.show")} onClick={() => setShown((x) => !x)}>
            {shown ? <EyeOff className="h-4 w-4" aria-hidden /> : <Eye className="h-4 w-4" aria-hidden />}
          </Button>
        )}
        {!readOnly && <ConfirmRemove label={t("settingsManager.common.remove")} onConfirm={onRemove} />}
      </span>
    </Card>
  );
}

export function EnvVarsSection(p: SectionProps) {
  const { t } = useTranslation();
  const env = isObject(p.settings.env) ? Object.entries(p.settings.env) : [];
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState("");
  const [value, setValue] = useState("");
  const close = () => {
    setAdding(false);
    setName("");
    setValue("");
  };

  return (
    <SectionFrame icon={KeyRound} title={t("settingsManager.env.title")} summary={env.length > 0 ? String(env.length) : undefined} expanded={p.expanded} onToggle={p.onToggle} testId="section-env">
      <FieldHint>{t("settingsManager.env.hint")}</FieldHint>
      {env.map(([n, v]) => (
        <EnvVarCard key={n} name={n} value={typeof v === "string" ? v : JSON.stringify(v)} readOnly={p.readOnly} onRemove={() => p.onChange(envChange(p.settings, n, undefined))} />
      ))}
      {!p.readOnly && <AddButton label={t("settingsManager.env.add")} onClick={() => setAdding(true)} />}
      <AddEntryDialog
        open={adding}
        title={t("settingsManager.env.addTitle")}
        description={t("settingsManager.env.hint")}
        confirmLabel={t("settingsManager.common.save")}
        confirmDisabled={name.trim() === ""}
        onConfirm={() => {
          p.onChange(envChange(p.settings, name.trim(), value));
          close();
        }}
        onClose={close}
      >
        <div className="flex flex-col gap-1">
          <Label htmlFor="env-name">{t("settingsManager.env.name")}</Label>
          <Input id="env-name" value={name} placeholder="MY_ENV_VAR" onChange={(e) => setName(e.target.value)} />
        </div>
        <div className="flex flex-col gap-1">
          <Label htmlFor="env-value">{t("settingsManager.env.value")}</Label>
          <Input id="env-value" type="password" value={value} placeholder="value" onChange={(e) => setValue(e.target.value)} />
          <FieldHint>{t("settingsManager.env.valueHint")}</FieldHint>
        </div>
      </AddEntryDialog>
    </SectionFrame>
  );
}
