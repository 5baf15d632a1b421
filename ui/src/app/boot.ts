// The start-up step of the root view, run once after the first render.
import { useEffect, useState } from "react";
import { i18n, languageFromService } from "../i18n";
import { useLanguageStore } from "./languageStore";
import { useAppStore } from "../store";
import { isDesktop } from "./api";
import { invoke } from "./commands";
import type { SystemInfo } from "../api/types";

export function applyPagePreferences(fontScale: number, highContrast: boolean): void {
  const root = document.documentElement;
  root.style.setProperty("--app-font-scale", String(Number.isFinite(fontScale) ? fontScale / 100 : 1));
  root.classList.toggle("high-contrast", highContrast);
}

export function useAppBoot(): SystemInfo | null {
  const [systemInfo, setSystemInfo] = useState<SystemInfo | null>(null);
  const fontScale = useAppStore((s) => s.fontScale);
  const highContrast = useAppStore((s) => s.highContrast);
  const language = useLanguageStore((s) => s.language);

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        await useLanguageStore.getState().loadLanguage();
        await useAppStore.getState().initializeApp();
      } catch (e) {
        console.error("Start-up failed:", e);
      }
      // The desktop's update controller loads these itself when it mounts.
      if (!isDesktop()) await useAppStore.getState().loadUpdateSettings().catch(() => {});
    })();
    invoke("get_system_info")
      .then((info) => live && setSystemInfo(info))
      .catch((e: unknown) => console.warn("Failed to load system info:", e));
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => applyPagePreferences(fontScale, highContrast), [fontScale, highContrast]);
  // The page speaks the interface language: readers pronounce it, and CJK text takes its regional face.
  useEffect(() => {
    document.documentElement.lang = language;
  }, [language]);

  useEffect(() => {
    const onChange = (code: string) => {
      const mapped = languageFromService(code);
      if (mapped && mapped !== useLanguageStore.getState().language) useLanguageStore.setState({ language: mapped });
    };
    i18n.on("languageChanged", onChange);
    return () => i18n.off("languageChanged", onChange);
  }, []);

  return systemInfo;
}
