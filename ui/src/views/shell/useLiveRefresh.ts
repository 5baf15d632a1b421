// Wires the back end's change events to the store's refresh scheduler while live refresh is on.
// The page starts the watcher itself as soon as the primary folder is known (and again when
// the custom folders change): nothing in the back end starts it.
import { useEffect } from "react";
import { toast } from "sonner";
import { useTranslation } from "react-i18next";
import { SessionFileSubscription } from "../../app/sessionEvents";
import { useAppStore } from "../../store";

const SHELL_DEBOUNCE_MS = 100;

export function useLiveRefresh(): void {
  const { t } = useTranslation();
  const enabled = useAppStore((s) => s.watcherEnabled);
  const quorelPath = useAppStore((s) => s.quorelPath);
  const customFolders = useAppStore((s) => JSON.stringify(s.userMetadata.settings.customQuorelPaths ?? []));

  useEffect(() => {
    if (!enabled) return;
    const sub = new SessionFileSubscription({
      onSessionChanged: (c) => useAppStore.getState().triggerSessionRefresh(c.projectPath, c.sessionPath),
      debounceMs: SHELL_DEBOUNCE_MS,
      notifyError: (m) => void toast.error(m),
      texts: {
        startFailed: t("shell.watcher.startFailed"),
        cleanupFailed: t("shell.watcher.cleanupFailed"),
        disconnected: t("shell.watcher.disconnected"),
      },
    });
    void sub.start();
    return () => void sub.stop();
  }, [enabled, t]);

  useEffect(() => {
    if (enabled && quorelPath) void useAppStore.getState().startFileWatcher();
  }, [enabled, quorelPath, customFolders]);
}
