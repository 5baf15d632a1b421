// Pointing the program at the primary provider's data folder: a full page when it was not
// found at start, a dialog when the user changes it. The browser cannot change it.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { invoke } from "../../app/commands";
import { usePlatform } from "../../app/platform";
import { useAppStore } from "../../store";
import { Alert, Button, Card, CardContent, CardDescription, CardHeader, CardTitle } from "../../lib/ui/controls";
import { resolvePickedFolder } from "./model";

const HELP_KEYS = ["folderPicker.help.runOnce", "folderPicker.help.windows", "folderPicker.help.mac", "folderPicker.help.linux"] as const;
const SELECTION_HINTS = ["folderPicker.selectionHint.permissions", "folderPicker.selectionHint.restart", "folderPicker.selectionHint.path"] as const;

export function FolderPicker({ mode, onClose }: { mode: "notFound" | "change"; onClose?: () => void }) {
  const { t } = useTranslation();
  const { isDesktop } = usePlatform();
  const detecting = useAppStore((s) => s.isDetectingProviders);
  const [validating, setValidating] = useState(false);
  const [chosen, setChosen] = useState<string | null>(null);
  const [error, setError] = useState<{ key: string; hints?: boolean } | null>(null);
  const [searching, setSearching] = useState(false);

  const select = async () => {
    setError(null);
    let path: string | null;
    try {
      const answer = await invoke("plugin:dialog|open", { options: { directory: true, multiple: false, title: t("folderPicker.dialogTitle") } });
      path = typeof answer === "string" && answer !== "" ? answer : null;
    } catch (e) {
      console.error("Folder selection failed:", e);
      setError({ key: "folderPicker.selectionError", hints: true });
      return;
    }
    if (path === null) return;
    setValidating(true);
    try {
      const picked = await resolvePickedFolder(path);
      if (picked.kind === "error") {
        setError({ key: picked.key });
        return;
      }
      setChosen(picked.path);
      const store = useAppStore.getState();
      if (picked.kind === "primary") await store.setQuorelPath(picked.path);
      else await store.addCustomQuorelPath(picked.path, picked.label);
      try {
        await useAppStore.getState().scanProjects();
      } catch (e) {
        console.error("Failed to scan projects:", e);
      }
    } finally {
      setValidating(false);
    }
  };

  const findProviders = async () => {
    setSearching(true);
    try {
      await useAppStore.getState().discoverProviders();
      if (useAppStore.getState().projects.length > 0) onClose?.();
    } catch (e) {
      console.error("Failed to detect providers:", e);
      toast.error(t("folderPicker.detectFailed"));
    } finally {
      setSearching(false);
    }
  };

  const body = (
    <div className="space-y-3">
      <Button variant="accent" disabled={!isDesktop || validating || detecting} onClick={() => void select()} data-testid="folder-picker-select">
        {validating ? t("folderPicker.validating") : t("folderPicker.select")}
      </Button>
      {!isDesktop && <p className="text-sm text-muted-foreground">{t("folderPicker.browserFixed")}</p>}
      {mode === "notFound" && (
        <Button variant="outline" className="ml-2" disabled={searching || detecting} onClick={() => void findProviders()}>
          {searching ? t("folderPicker.searching") : t("folderPicker.findProviders")}
        </Button>
      )}
      {chosen && (
        <div className="text-sm">
          <span className="text-muted-foreground">{t("folderPicker.selectedPath")}</span> <code className="font-mono">{chosen}</code>
        </div>
      )}
      {error && (
        <Alert variant="destructive">
          <p>{t(error.key)}</p>
          {error.hints && SELECTION_HINTS.map((k) => <p key={k}>{t(k)}</p>)}
        </Alert>
      )}
      <Card variant="outline">
        <CardHeader>
          <CardTitle className="text-sm">{t("folderPicker.help.title")}</CardTitle>
        </CardHeader>
        <CardContent className="space-y-1 font-mono text-px12 text-muted-foreground">
          {HELP_KEYS.map((k) => (
            <p key={k}>{t(k)}</p>
          ))}
        </CardContent>
      </Card>
    </div>
  );

  if (mode === "change") {
    return (
      <div className="space-y-3" data-testid="folder-selector" data-mode={mode}>
        <div>
          <h2 className="text-lg font-semibold">{t("folderPicker.changeTitle")}</h2>
          <p className="text-sm text-muted-foreground">{t("folderPicker.changeDescription")}</p>
        </div>
        {body}
      </div>
    );
  }
  return (
    <div className="flex min-h-full items-center justify-center p-6" data-testid="folder-selector" data-mode={mode}>
      <Card className="w-full max-w-lg">
        <CardHeader>
          {onClose && (
            <Button variant="ghost" size="sm" className="self-start" onClick={onClose}>
              {t("folderPicker.back")}
            </Button>
          )}
          <CardTitle>{t("folderPicker.notFoundTitle")}</CardTitle>
          <CardDescription>{t("folderPicker.notFoundDescription")}</CardDescription>
        </CardHeader>
        <CardContent>{body}</CardContent>
      </Card>
    </div>
  );
}
