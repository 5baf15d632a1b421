// Extra primary-provider data folders: listed after the default one, added after the back end
// accepts them, and scanned again after every change.
import { useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { invoke } from "../../../app/commands";
import { toastNotifier } from "../../../app/Notices";
import { isDesktop } from "../../../app/api";
import { useAppStore } from "../../../store";
import { client } from "../../../store/client";
import { errorText } from "../../../store/types";
import { Badge, Button, Input, Label } from "../../../lib/ui/controls";
import { ConfirmDialog } from "../../../lib/ui/confirm";
import { CardFrame } from "./CardFrame";
import { isRegisteredFolder, normalizeFolder } from "./model";

async function rescan(): Promise<void> {
  try {
    await useAppStore.getState().scanProjects();
  } catch (e) {
    toastNotifier.error("settingsManager.customDirs.rescanFailed", { detail: errorText(e) });
  }
}

export function CustomDirectoriesCard() {
  const { t } = useTranslation();
  const [open, onOpenChange] = useState(false);
  const isWeb = !isDesktop();
  const readOnlyServer = useAppStore((s) => s.isServerReadOnly);
  const defaultFolder = useAppStore((s) => s.quorelPath);
  const stored = useAppStore((s) => s.userMetadata.settings.customQuorelPaths);
  const folders = stored ?? [];
  const readOnly = isWeb || readOnlyServer;
  const [adding, setAdding] = useState(false);
  const [path, setPath] = useState("");
  const [label, setLabel] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ path: string; label: string } | null>(null);

  const browse = async () => {
    try {
      const chosen = await invoke("plugin:dialog|open", { options: { directory: true, multiple: false, title: t("settingsManager.customDirs.add") } });
      if (typeof chosen === "string" && chosen !== "") setPath(chosen);
    } catch (e) {
      toastNotifier.error("settingsManager.customDirs.pickerFailed", { detail: errorText(e) });
    }
  };

  const add = async () => {
    const folder = normalizeFolder(path.trim());
    if (folder === "") return;
    setProblem(null);
    if (isRegisteredFolder(folder, folders.map((f) => f.path), defaultFolder || null)) {
      setProblem(t("settingsManager.customDirs.duplicate"));
      return;
    }
    let valid = false;
    try {
      valid = (await client().api("validate_custom_quorel_dir", { path: folder })) === true;
    } catch {
      valid = false;
    }
    if (!valid) {
      setProblem(t("settingsManager.customDirs.invalid"));
      return;
    }
    const trimmed = label.trim();
    try {
      await useAppStore.getState().addCustomQuorelPath(folder, trimmed === "" ? undefined : trimmed);
    } catch (e) {
      setProblem(errorText(e));
      return;
    }
    setAdding(false);
    setPath("");
    setLabel("");
    try {
      await useAppStore.getState().scanProjects();
    } catch (e) {
      setProblem(errorText(e));
    }
  };

  const remove = async () => {
    const folder = removing;
    setRemoving(null);
    if (!folder) return;
    try {
      await useAppStore.getState().removeCustomQuorelPath(folder);
    } catch (e) {
      toastNotifier.error("settingsManager.customDirs.rescanFailed", { detail: errorText(e) });
      return;
    }
    await rescan();
  };

  const saveLabel = async () => {
    const edit = editing;
    setEditing(null);
    if (!edit) return;
    try {
      await useAppStore.getState().updateCustomQuorelPathLabel(edit.path, edit.label.trim());
    } catch (e) {
      toastNotifier.error("settingsManager.customDirs.rescanFailed", { detail: errorText(e) });
      return;
    }
    await rescan();
  };
  const onLabelKey = (e: KeyboardEvent) => {
    if (e.key === "Enter") void saveLabel();
    if (e.key === "Escape") setEditing(null);
  };

  return (
    <CardFrame
      title={t("settingsManager.customDirs.title")}
      description={t("settingsManager.customDirs.description")}
      count={folders.length}
      open={open}
      onOpenChange={onOpenChange}
    >
      {isWeb && <p className="text-px12 text-muted-foreground">{t("settingsManager.customDirs.webReadOnly")}</p>}
      <ul className="space-y-2" data-testid="custom-dirs">
        {defaultFolder && (
          <li className="flex items-center gap-2 text-sm">
            <code className="min-w-0 flex-1 truncate font-mono">{defaultFolder}</code>
            <Badge variant="muted">{t("settingsManager.customDirs.default")}</Badge>
          </li>
        )}
        {folders.map((f) => (
          <li key={f.path} className="flex items-center gap-2 text-sm">
            <code className="min-w-0 flex-1 truncate font-mono">{f.path}</code>
            {editing?.path === f.path ? (
              <Input
                autoFocus
                size="sm"
                className="w-40"
                value={editing.label}
                placeholder={t("settingsManager.customDirs.labelPlaceholder")}
                onChange={(e) => setEditing({ path: f.path, label: e.target.value })}
                onKeyDown={onLabelKey}
                aria-label={t("settingsManager.customDirs.label")}
              />
            ) : (
              f.label && <Badge variant="outline">{f.label}</Badge>
            )}
            {!readOnly && editing?.path !== f.path && (
              <Button size="sm" variant="ghost" onClick={() => setEditing({ path: f.path, label: f.label ?? "" })}>
                {t("settingsManager.customDirs.editLabel")}
              </Button>
            )}
            {!readOnly && (
              <Button size="sm" variant="ghost" onClick={() => setRemoving(f.path)}>
                {t("settingsManager.customDirs.remove")}
              </Button>
            )}
          </li>
        ))}
        {folders.length === 0 && !adding && <li className="text-sm text-muted-foreground">{t("settingsManager.customDirs.none")}</li>}
      </ul>
      {!readOnly &&
        (adding ? (
          <div className="space-y-2 rounded-md border border-border p-3">
            <div className="space-y-1">
              <Label htmlFor="custom-dir-path">{t("settingsManager.customDirs.path")}</Label>
              <div className="flex gap-2">
                <Input id="custom-dir-path" className="font-mono" value={path} onChange={(e) => setPath(e.target.value)} placeholder={t("settingsManager.customDirs.pathPlaceholder")} />
                <Button variant="outline" onClick={() => void browse()}>
                  {t("settingsManager.customDirs.browse")}
                </Button>
              </div>
            </div>
            <div className="space-y-1">
              <Label htmlFor="custom-dir-label">{t("settingsManager.customDirs.label")}</Label>
              <Input id="custom-dir-label" value={label} onChange={(e) => setLabel(e.target.value)} placeholder={t("settingsManager.customDirs.labelPlaceholder")} />
            </div>
            <div className="flex gap-2">
              <Button variant="accent" disabled={path.trim() === ""} onClick={() => void add()}>
                {t("settingsManager.customDirs.confirmAdd")}
              </Button>
              <Button variant="outline" onClick={() => setAdding(false)}>
                {t("common.cancel")}
              </Button>
            </div>
          </div>
        ) : (
          <Button variant="outline" size="sm" onClick={() => setAdding(true)}>
            {t("settingsManager.customDirs.add")}
          </Button>
        ))}
      {problem && <p className="text-sm text-destructive">{problem}</p>}
      <ConfirmDialog
        open={removing !== null}
        title={t("settingsManager.customDirs.remove")}
        description={t("settingsManager.customDirs.confirmRemove")}
        confirmLabel={t("settingsManager.customDirs.remove")}
        destructive
        onConfirm={() => void remove()}
        onCancel={() => setRemoving(null)}
      />
    </CardFrame>
  );
}
