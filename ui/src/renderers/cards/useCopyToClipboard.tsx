// Copy buttons with one state per copy key, so several buttons of one renderer (path, code,
// result) show their own progress.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Check, Copy, Loader2, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { copyText } from "../../lib/clipboard";
import { cn } from "../../lib/cn";
import { TooltipButton } from "./TooltipButton";

export type CopyState = "idle" | "copying" | "success" | "error";

export const COPY_RESET_MS = 2000;

export interface CopyToClipboard {
  states: Record<string, CopyState>;
  copy(text: string, key: string): Promise<void>;
  button(text: string, key: string, label?: string, iconOnly?: boolean): ReactNode;
}

export function useCopyToClipboard(): CopyToClipboard {
  const { t } = useTranslation();
  const [states, setStates] = useState<Record<string, CopyState>>({});
  const live = useRef<Record<string, CopyState>>({});
  const timers = useRef<Record<string, ReturnType<typeof setTimeout>>>({});

  useEffect(() => {
    const pending = timers.current;
    return () => Object.values(pending).forEach(clearTimeout);
  }, []);

  const put = useCallback((key: string, state: CopyState) => {
    live.current[key] = state;
    setStates((s) => ({ ...s, [key]: state }));
  }, []);

  const copy = useCallback(
    async (text: string, key: string) => {
      // A second press while the first write is still running is ignored.
      if (live.current[key] === "copying") return;
      clearTimeout(timers.current[key]);
      put(key, "copying");
      try {
        await copyText(text);
        put(key, "success");
      } catch (e) {
        console.error("Failed to copy to clipboard:", e);
        put(key, "error");
      }
      timers.current[key] = setTimeout(() => put(key, "idle"), COPY_RESET_MS);
    },
    [put],
  );

  const button = useCallback(
    (text: string, key: string, label?: string, iconOnly = false) => {
      const state = states[key] ?? "idle";
      const name = label ?? t("copyButton.copy");
      const icon =
        state === "copying" ? (
          <Loader2 className="size-3 animate-spin" aria-hidden />
        ) : state === "success" ? (
          <Check className="size-3 text-success" aria-hidden />
        ) : state === "error" ? (
          <X className="size-3 text-destructive" aria-hidden />
        ) : (
          <Copy className="size-3" aria-hidden />
        );
      const words =
        state === "copying"
          ? t("copyButton.copying")
          : state === "success"
            ? t("copyButton.copied")
            : state === "error"
              ? t("copyButton.error")
              : name;
      return (
        <TooltipButton
          content={name}
          disabled={state === "copying"}
          data-copy-state={state}
          onClick={(e) => {
            e.stopPropagation();
            void copy(text, key);
          }}
          className={cn(
            "inline-flex items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground disabled:opacity-60",
            iconOnly ? "size-6" : "gap-1 px-1.5 py-0.5 text-px12",
          )}
        >
          {icon}
          {!iconOnly && <span>{words}</span>}
        </TooltipButton>
      );
    },
    [states, copy, t],
  );

  return { states, copy, button };
}
