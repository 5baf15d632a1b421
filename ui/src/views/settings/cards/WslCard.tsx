// Scanning inside WSL distributions: only on the Windows desktop, when WSL is there.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { toastNotifier } from "../../../app/Notices";
import { isDesktop as inDesktopWindow } from "../../../app/api";
import { isWindows } from "../../../app/platform";
import { useAppStore } from "../../../store";
import { client } from "../../../store/client";
import { errorText } from "../../../store/types";
import { Badge } from "../../../lib/ui/controls";
import { Switch } from "../../../lib/ui/overlays";
import { CardFrame } from "./CardFrame";

type Distro = { name: string; isDefault: boolean };

/** Whether the card may show at all: the Windows desktop, with WSL answering yes. */
export function useWslAvailable(): boolean {
  const isDesktop = inDesktopWindow();
  const [available, setAvailable] = useState(false);
  useEffect(() => {
    if (!isDesktop || !isWindows()) return;
    let live = true;
    client()
      .api("is_wsl_available")
      .then((v) => live && setAvailable(v === true))
      .catch(() => live && setAvailable(false));
    return () => {
      live = false;
    };
  }, [isDesktop]);
  return isDesktop && isWindows() && available;
}

export function WslCard() {
  const { t } = useTranslation();
  const [open, onOpenChange] = useState(false);
  const available = useWslAvailable();
  const wsl = useAppStore((s) => s.userMetadata.settings.wsl);
  const enabled = wsl?.enabled === true;
  const excluded = wsl?.excludedDistros ?? [];
  const [distros, setDistros] = useState<Distro[] | null>(null);
  const [state, setState] = useState<"idle" | "scanning" | "failed">("idle");

  const detect = async () => {
    setState("scanning");
    try {
      setDistros(await client().api("detect_wsl_distros"));
      setState("idle");
    } catch {
      setState("failed");
    }
  };
  useEffect(() => {
    if (available && enabled && distros === null) void detect();
  }, [available, enabled, distros]);

  if (!available) return null;

  const update = async (work: () => Promise<void>) => {
    try {
      await work();
    } catch (e) {
      toastNotifier.error("settingsManager.wsl.updateFailed", { detail: errorText(e) });
    }
  };

  return (
    <CardFrame title={t("settingsManager.wsl.title")} description={t("settingsManager.wsl.description")} open={open} onOpenChange={onOpenChange}>
      <label className="flex items-center gap-2 text-sm">
        <Switch
          checked={enabled}
          onCheckedChange={(on) =>
            void update(async () => {
              await useAppStore.getState().setWslEnabled(on);
              if (on) await detect();
            })
          }
        />
        {t("settingsManager.wsl.enable")}
      </label>
      {enabled && (
        <div className="space-y-2">
          <p className="text-sm font-medium">{t("settingsManager.wsl.detected")}</p>
          {state === "scanning" ? (
            <p className="text-sm text-muted-foreground">{t("settingsManager.wsl.scanning")}</p>
          ) : state === "failed" ? (
            <p className="text-sm text-destructive">{t("settingsManager.wsl.detectFailed")}</p>
          ) : (distros ?? []).length === 0 ? (
            <p className="text-sm text-muted-foreground">{t("settingsManager.wsl.none")}</p>
          ) : (
            <ul className="space-y-1">
              {(distros ?? []).map((d) => (
                <li key={d.name}>
                  <label className="flex items-center gap-2 text-sm">
                    <input
                      type="checkbox"
                      checked={!excluded.includes(d.name)}
                      onChange={() => void update(() => useAppStore.getState().toggleWslDistro(d.name))}
                    />
                    {d.name}
                    {d.isDefault && <Badge variant="muted">{t("settingsManager.wsl.default")}</Badge>}
                  </label>
                </li>
              ))}
            </ul>
          )}
          <p className="text-px12 text-muted-foreground">{t("settingsManager.wsl.slower")}</p>
        </div>
      )}
    </CardFrame>
  );
}
