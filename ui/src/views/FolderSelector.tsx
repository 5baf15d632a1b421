// Shown instead of an error when the primary provider's folder was not found.
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "../store";
import { Alert, Button, Card, CardContent, CardDescription, CardHeader, CardTitle, Input, Label } from "./ui/controls";

export function FolderSelector({ mode }: { mode: "notFound" | "change" }) {
  const { t } = useTranslation();
  const [path, setPath] = useState("");
  const [invalid, setInvalid] = useState(false);
  const [busy, setBusy] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const chosen = path.trim();
    if (chosen === "") return;
    setBusy(true);
    setInvalid(false);
    const taken = await useAppStore.getState().chooseQuorelFolder(chosen);
    setBusy(false);
    if (!taken) setInvalid(true);
  };

  return (
    <div className="flex min-h-full items-center justify-center p-6" data-testid="folder-selector" data-mode={mode}>
      <Card className="w-full max-w-lg">
        <CardHeader>
          <CardTitle>{t("folderPicker.notFoundTitle")}</CardTitle>
          <CardDescription>{t("folderPicker.notFoundDescription")}</CardDescription>
        </CardHeader>
        <CardContent>
          <form onSubmit={submit} className="space-y-3">
            <div className="space-y-1">
              <Label htmlFor="folder-path">{t("folderPicker.pathLabel")}</Label>
              <Input id="folder-path" className="font-mono" value={path} onChange={(e) => setPath(e.target.value)} placeholder="~/.quorel" />
            </div>
            {invalid && <Alert variant="destructive">{t("folderPicker.invalid")}</Alert>}
            <Button type="submit" variant="accent" disabled={busy || path.trim() === ""}>
              {t("folderPicker.confirm")}
            </Button>
          </form>
        </CardContent>
      </Card>
    </div>
  );
}
