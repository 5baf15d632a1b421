// The cleanup period (the assistant's own setting) and the expiry threshold (ours), edited as drafts.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { toastNotifier } from "../../app/Notices";
import { client } from "../../store/client";
import { Alert, Button, Input, Label } from "../../lib/ui/controls";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "../../lib/ui/overlays";
import { checkExpiryDrafts, cleanupPeriodOf, THRESHOLD_KEY, withCleanupPeriod } from "./model";

function DaysField({ id, label, unit, value, onChange }: { id: string; label: string; unit: string; value: string; onChange: (v: string) => void }) {
  return (
    <div className="space-y-1">
      <Label htmlFor={id}>{label}</Label>
      <div className="flex items-center gap-2">
        <Input id={id} inputMode="numeric" value={value} onChange={(e) => onChange(e.target.value)} />
        <span className="text-sm text-muted-foreground">{unit}</span>
      </div>
    </div>
  );
}

export function ExpirySettingsDialog({
  open,
  cleanupDays,
  thresholdDays,
  onClose,
  onApplied,
}: {
  open: boolean;
  cleanupDays: number;
  thresholdDays: number;
  onClose: () => void;
  onApplied: (cleanup: number, threshold: number) => void;
}) {
  const { t } = useTranslation();
  const [storedCleanup, setStoredCleanup] = useState(cleanupDays);
  const [cleanupText, setCleanupText] = useState(String(cleanupDays));
  const [thresholdText, setThresholdText] = useState(String(thresholdDays));
  const [saving, setSaving] = useState(false);

  // Opening re-reads the stored period; the drafts start from what is stored.
  useEffect(() => {
    if (!open) return;
    let live = true;
    setCleanupText(String(cleanupDays));
    setStoredCleanup(cleanupDays);
    setThresholdText(String(thresholdDays));
    void client()
      .api("get_settings_by_scope", { scope: "user" })
      .then((text) => {
        const days = cleanupPeriodOf(text);
        if (live && days !== null) {
          setStoredCleanup(days);
          setCleanupText(String(days));
        }
      })
      .catch((e: unknown) => console.error("Failed to read user settings:", e));
    return () => {
      live = false;
    };
  }, [open, cleanupDays, thresholdDays]);

  const check = checkExpiryDrafts(cleanupText, thresholdText);
  const changed = check.valid && (check.cleanup !== storedCleanup || check.threshold !== thresholdDays);

  const apply = async () => {
    if (!check.valid || check.cleanup === null || check.threshold === null) return;
    setSaving(true);
    try {
      if (check.cleanup !== storedCleanup) {
        const text = await client().api("get_settings_by_scope", { scope: "user" });
        await client().api("save_settings", { scope: "user", content: withCleanupPeriod(text, check.cleanup) });
      }
      if (check.threshold !== thresholdDays) localStorage.setItem(THRESHOLD_KEY, String(check.threshold));
      toastNotifier.success("archive.settings.applied");
      onApplied(check.cleanup, check.threshold);
    } catch (e) {
      console.error("Failed to save settings:", e);
      toastNotifier.error("archive.settings.saveFailed");
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      {open && (
        <DialogContent data-testid="expiry-settings">
          <DialogHeader>
            <DialogTitle>{t("archive.settings.title")}</DialogTitle>
            <DialogDescription>{t("archive.settings.description")}</DialogDescription>
          </DialogHeader>
          <div className="grid grid-cols-2 gap-3">
            <DaysField id="archive-cleanup" label={t("archive.settings.cleanupPeriod")} unit={t("archive.settings.days")} value={cleanupText} onChange={setCleanupText} />
            <DaysField id="archive-threshold" label={t("archive.settings.threshold")} unit={t("archive.settings.days")} value={thresholdText} onChange={setThresholdText} />
          </div>
          {check.thresholdExceedsCleanup && <Alert variant="destructive">{t("archive.settings.thresholdTooLarge")}</Alert>}
          {changed && <p className="text-sm text-muted-foreground">{t("archive.settings.unsaved")}</p>}
          <DialogFooter>
            <Button variant="outline" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button variant="accent" disabled={!changed || saving} onClick={() => void apply()}>
              {t("archive.settings.apply")}
            </Button>
          </DialogFooter>
        </DialogContent>
      )}
    </Dialog>
  );
}
