// Saving the active scope's settings to a file (secrets replaced by default) and reading a
// settings file into a chosen scope.
import { Download, Upload } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { invoke } from "../../app/commands";
import { openFileDialog, saveFileDialog } from "../export/dialogs";
import { Alert, Button, Label } from "../../lib/ui/controls";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Switch,
} from "../../lib/ui/overlays";
import { pretty, type JsonObject } from "./model/merged";
import { maskSettings, withoutSecrets } from "./model/sensitive";
import { useSettingsManager } from "./useSettingsManager";

const JSON_FILTER = [{ name: "JSON", extensions: ["json"] }];
const detail = (e: unknown) => (e instanceof Error ? e.message : String(e));
type Target = "user" | "project" | "local";

export function ExportImport() {
  const { t } = useTranslation();
  const m = useSettingsManager();
  const [exporting, setExporting] = useState(false);
  const [exclude, setExclude] = useState(true);
  const [exportBusy, setExportBusy] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const [importBusy, setImportBusy] = useState(false);
  const [imported, setImported] = useState<{ value: JsonObject | null; error: string | null } | null>(null);
  const [target, setTarget] = useState<Target>("user");
  const [applyError, setApplyError] = useState<string | null>(null);
  const scopeFile = m.allSettings?.[m.activeScope];

  const doExport = async () => {
    setExportBusy(true);
    setExportError(null);
    try {
      const settings = exclude ? withoutSecrets(m.currentSettings) : m.currentSettings;
      const outcome = await saveFileDialog(pretty(settings), { filters: JSON_FILTER, defaultPath: `quorel-settings-${m.activeScope}.json` });
      if (outcome === "saved") setExporting(false);
    } catch (e) {
      setExportError(detail(e));
    } finally {
      setExportBusy(false);
    }
  };

  const doImport = async () => {
    setImportBusy(true);
    try {
      const text = await openFileDialog({ filters: JSON_FILTER });
      if (text === null) return;
      setTarget("user");
      setApplyError(null);
      try {
        const v: unknown = JSON.parse(text);
        if (typeof v !== "object" || v === null || Array.isArray(v)) throw new Error("expected a JSON object");
        setImported({ value: v as JsonObject, error: null });
      } catch (e) {
        setImported({ value: null, error: detail(e) });
      }
    } catch (e) {
      setImported({ value: null, error: detail(e) });
    } finally {
      setImportBusy(false);
    }
  };

  const applyImport = async () => {
    if (!imported?.value) return;
    setApplyError(null);
    try {
      await invoke("save_settings", { scope: target, content: pretty(imported.value), ...(target !== "user" ? { projectPath: m.projectPath } : {}) });
      await m.loadSettings();
      setImported(null);
    } catch (e) {
      setApplyError(detail(e));
    }
  };

  return (
    <div className="flex flex-col gap-2">
      <Button variant="outline" size="sm" disabled={scopeFile == null} onClick={() => { setExportError(null); setExporting(true); }}>
        <Download className="h-4 w-4" aria-hidden />
        {t("settingsManager.export.button")}
      </Button>
      <Button variant="outline" size="sm" disabled={importBusy || m.isReadOnly} onClick={() => void doImport()}>
        <Upload className="h-4 w-4" aria-hidden />
        {importBusy ? t("settingsManager.common.loading") : t("settingsManager.import.button")}
      </Button>

      <Dialog open={exporting} onOpenChange={setExporting}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t("settingsManager.export.title")}</DialogTitle>
            <DialogDescription>{t("settingsManager.export.description")}</DialogDescription>
          </DialogHeader>
          <div className="flex items-center gap-2 text-sm">
            <span className="text-muted-foreground">{t("settingsManager.export.scope")}</span>
            <span className="font-medium">{t(`settingsManager.scope.${m.activeScope}`)}</span>
          </div>
          <label className="flex items-center justify-between gap-2 text-sm">
            {t("settingsManager.export.exclude")}
            <Switch checked={exclude} onCheckedChange={setExclude} aria-label={t("settingsManager.export.exclude")} />
          </label>
          {exportError && <Alert variant="destructive">{exportError}</Alert>}
          <DialogFooter>
            <Button variant="outline" onClick={() => setExporting(false)}>
              {t("settingsManager.common.cancel")}
            </Button>
            <Button disabled={exportBusy} onClick={() => void doExport()}>
              {exportBusy ? t("settingsManager.common.loading") : t("settingsManager.export.confirm")}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>

      <Dialog open={imported !== null} onOpenChange={(open) => !open && setImported(null)}>
        <DialogContent className="sm:max-w-2xl">
          <DialogHeader>
            <DialogTitle>{t("settingsManager.import.title")}</DialogTitle>
            <DialogDescription className="sr-only">{t("settingsManager.import.button")}</DialogDescription>
          </DialogHeader>
          {imported?.error !== null && imported?.error !== undefined ? (
            <Alert variant="destructive">{imported.error}</Alert>
          ) : (
            <>
              <fieldset className="flex flex-col gap-1">
                <legend className="text-sm font-medium">{t("settingsManager.import.applyTo")}</legend>
                <div className="flex gap-3">
                  {(["user", "project", "local"] as const)
                    .filter((x) => x === "user" || m.projectPath)
                    .map((x) => (
                      <label key={x} className="flex items-center gap-1 text-sm">
                        <input type="radio" name="import-scope" checked={target === x} onChange={() => setTarget(x)} />
                        {t(`settingsManager.scope.${x}`)}
                      </label>
                    ))}
                </div>
              </fieldset>
              <div className="flex flex-col gap-1">
                <Label>{t("settingsManager.import.preview")}</Label>
                <pre className="max-h-80 overflow-auto rounded-md bg-muted p-2 text-xs">{imported?.value ? pretty(maskSettings(imported.value)) : ""}</pre>
              </div>
            </>
          )}
          {applyError && <Alert variant="destructive">{applyError}</Alert>}
          <DialogFooter>
            <Button variant="outline" onClick={() => setImported(null)}>
              {t("settingsManager.common.cancel")}
            </Button>
            <Button disabled={!imported?.value} onClick={() => void applyImport()}>
              {t("settingsManager.import.apply")}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
