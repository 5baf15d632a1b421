// What every edit card and row can do with its edit: copy the content, reveal the file and
// write the recorded content back, each with its own short-lived state.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { isMac, isWindows, usePlatform } from "../../app/platform";
import { copyText } from "../../lib/clipboard";
import { client } from "../../store/client";
import type { RecentFileEdit } from "../../api/recentEdits";
import { KeyedError, errorText } from "../../store/types";
import { canRestore, canReveal } from "./model";

export const COPY_CHECK_MS = 2000;
export const RESTORE_SUCCESS_MS = 2000;
export const RESTORE_ERROR_MS = 5000;

/** The project (and, for a session's list, the session) the edit was listed for: the back end checks the target against them. */
export interface RestoreScope {
  projectPath: string | null;
  sessionFilePath?: string | null;
}

export type RestoreStatus = "idle" | "loading" | "success" | "error";

const scopeArgs = (scope: RestoreScope) => (scope.sessionFilePath ? { sessionFilePath: scope.sessionFilePath } : {});

/** The current text of the file, null when there is none; refused without the originating project. */
export function readRestoreTarget(edit: RecentFileEdit, scope: RestoreScope): Promise<string | null> {
  if (!scope.projectPath) return Promise.reject(new KeyedError("recentEdits.restorePreviewNoProject"));
  return client().api("read_restore_target", { filePath: edit.file_path, projectPath: scope.projectPath, ...scopeArgs(scope) });
}

export function revealLabelKey(): string {
  if (isMac()) return "recentEdits.revealInFinder";
  if (isWindows()) return "recentEdits.revealInExplorer";
  return "recentEdits.revealInFolder";
}

export function useEditActions(edit: RecentFileEdit, scope: RestoreScope, onRestored?: (filePath: string) => void) {
  const { t } = useTranslation();
  const { isDesktop } = usePlatform();
  const [copied, setCopied] = useState(false);
  const [status, setStatus] = useState<RestoreStatus>("idle");
  const [restoreError, setRestoreError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const later = (ms: number, run: () => void) => timers.current.push(setTimeout(run, ms));

  const copy = useCallback(async () => {
    try {
      await copyText(edit.content_after_change);
      setCopied(true);
      later(COPY_CHECK_MS, () => setCopied(false));
    } catch (e) {
      console.error("Failed to copy file content:", e);
      toast.error(t("recentEdits.copyError"));
    }
  }, [edit.content_after_change, t]);

  const reveal = useCallback(async () => {
    try {
      await client().api("plugin:opener|reveal_item_in_dir", { paths: [edit.file_path] });
    } catch (e) {
      console.error("Failed to reveal file:", e);
      toast.error(t("recentEdits.revealError"));
    }
  }, [edit.file_path, t]);

  const requestRestore = useCallback(() => {
    if (canRestore(edit) && status === "idle") setConfirming(true);
  }, [edit, status]);

  const confirmRestore = useCallback(async () => {
    setConfirming(false);
    setStatus("loading");
    try {
      if (!scope.projectPath) throw new KeyedError("recentEdits.restoreNoProject");
      if (!canRestore(edit)) throw new KeyedError("recentEdits.restoreNotWholeFile");
      await client().api("restore_file", {
        filePath: edit.file_path,
        content: edit.content_after_change,
        projectPath: scope.projectPath,
        ...scopeArgs(scope),
      });
      setStatus("success");
      onRestored?.(edit.file_path);
      later(RESTORE_SUCCESS_MS, () => setStatus("idle"));
    } catch (e) {
      console.error("Failed to restore file:", e);
      setRestoreError(e instanceof KeyedError ? t(e.key) : errorText(e));
      setStatus("error");
      later(RESTORE_ERROR_MS, () => {
        setStatus("idle");
        setRestoreError(null);
      });
    }
  }, [edit, scope, onRestored, t]);

  return {
    copied,
    copy,
    revealable: canReveal(edit.file_path, isDesktop),
    revealLabel: t(revealLabelKey()),
    reveal,
    restorable: canRestore(edit),
    status,
    restoreError,
    confirming,
    requestRestore,
    confirmRestore,
    cancelRestore: () => setConfirming(false),
  };
}

export type EditActions = ReturnType<typeof useEditActions>;
