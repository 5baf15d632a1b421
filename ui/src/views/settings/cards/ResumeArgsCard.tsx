// Extra command-line arguments for the resume command, one text per provider that can resume.
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { toastNotifier } from "../../../app/Notices";
import { cn } from "../../../lib/cn";
import { parseResumeArgs, providerDisplayName, resumeArgsFor, resumePreview, resumePreviewEntrypoint } from "../../../lib/providers";
import { useAppStore } from "../../../store";
import { Button, Input } from "../../../lib/ui/controls";
import { CardFrame } from "./CardFrame";
import { resumeArgsMessage, resumeProviders, withResumeArgs } from "./model";
import { RESUME_SECTION, useSettingsSectionRequests } from "./sectionRequest";

export const RESUME_CARD_ELEMENT_ID = "session-resume-settings";
// The card is drawn expanded first; the scroll waits for that.
export const SCROLL_DELAY_MS = 100;

export function ResumeArgsCard() {
  const { t } = useTranslation();
  const [open, onOpenChange] = useState(false);
  const onRequest = useCallback((id: string) => {
    if (id !== RESUME_SECTION) return;
    onOpenChange(true);
    setTimeout(() => document.getElementById(RESUME_CARD_ELEMENT_ID)?.scrollIntoView({ behavior: "smooth", block: "start" }), SCROLL_DELAY_MS);
  }, []);
  useSettingsSectionRequests(onRequest);
  const providers = useAppStore((s) => s.providers);
  const active = useAppStore((s) => s.activeProviders);
  const sessions = useAppStore((s) => s.sessions);
  const stored = useAppStore((s) => s.userMetadata.settings.resumeCliArgs);
  const readOnly = useAppStore((s) => s.isServerReadOnly);
  const [drafts, setDrafts] = useState<Record<string, string>>({});
  const listed = resumeProviders(providers, active);

  const save = async (provider: string, next: Record<string, string>, notice: string) => {
    try {
      await useAppStore.getState().updateUserSettings({ resumeCliArgs: next });
      setDrafts(({ [provider]: _dropped, ...rest }) => rest);
      toastNotifier.success(notice);
    } catch (e) {
      console.error("Failed to save settings:", e);
      toastNotifier.error("settingsManager.resumeArgs.saveFailed");
    }
  };

  const onSave = (provider: string, text: string) => {
    const next = withResumeArgs(stored, provider, text);
    if (next === null) {
      toast.error(resumeArgsMessage(parseResumeArgs(text), t) ?? t("settingsManager.resumeArgs.error.invalid"));
      return;
    }
    void save(provider, next, "settingsManager.resumeArgs.saved");
  };
  const onReset = (provider: string) => {
    const storedText = resumeArgsFor(stored, provider);
    setDrafts(({ [provider]: _dropped, ...rest }) => rest);
    if (storedText === "") return;
    const { [provider]: _removed, ...next } = stored ?? {};
    void save(provider, next, "settingsManager.resumeArgs.reset");
  };

  return (
    <CardFrame
      title={t("settingsManager.resumeArgs.title")}
      description={t("settingsManager.resumeArgs.description")}
      open={open}
      onOpenChange={onOpenChange}
    >
      {listed.length === 0 && <p className="text-sm text-muted-foreground">{t("settingsManager.resumeArgs.noProviders")}</p>}
      {listed.map((provider) => {
        const storedText = resumeArgsFor(stored, provider);
        const text = drafts[provider] ?? storedText;
        const result = parseResumeArgs(text);
        const message = resumeArgsMessage(result, t);
        const dirty = provider in drafts && drafts[provider] !== storedText;
        const entrypoint = resumePreviewEntrypoint(provider, sessions);
        return (
          <div key={provider} className="space-y-1" data-testid="resume-provider">
            <label htmlFor={`resume-arg-${provider}`} className="text-sm font-medium">
              {providerDisplayName((k, o) => t(k, o), provider)} <span className="text-muted-foreground">({provider})</span>
            </label>
            <Input
              id={`resume-arg-${provider}`}
              className={cn("font-mono", message && "border-destructive")}
              value={text}
              readOnly={readOnly}
              placeholder={t("settingsManager.resumeArgs.placeholder")}
              onChange={(e) => setDrafts((d) => ({ ...d, [provider]: e.target.value }))}
            />
            {message && <p className="text-px12 text-destructive">{message}</p>}
            {!message && result.hasDangerousFlag && <p className="text-px12 text-warning">{t("settingsManager.resumeArgs.dangerous")}</p>}
            <p className="text-px12 text-muted-foreground">
              {t("settingsManager.resumeArgs.preview")} <code className="font-mono">{resumePreview(provider, text, "<id>", entrypoint)}</code>
            </p>
            {!readOnly && (dirty || storedText !== "") && (
              <div className="flex gap-2">
                <Button size="sm" variant="outline" onClick={() => onReset(provider)}>
                  {t("settingsManager.resumeArgs.resetButton")}
                </Button>
                {dirty && (
                  <Button size="sm" variant="accent" disabled={!result.isValid} onClick={() => onSave(provider, text)}>
                    {t("settingsManager.resumeArgs.save")}
                  </Button>
                )}
              </div>
            )}
          </div>
        );
      })}
    </CardFrame>
  );
}
