// The interface language: chosen at start, changed from the settings menu, remembered in
// the detector's cache and in the preference file.
import { create } from "zustand";
import { toast } from "sonner";
import { client, PREFS_FILE } from "../store/client";
import { i18n, LANGUAGE_CACHE_KEY, normalizeLanguage, type Language } from "../i18n";

interface LanguageState {
  language: Language;
  isLoading: boolean;
  setLanguage(code: string): Promise<void>;
  loadLanguage(): Promise<void>;
}

function cachedCode(): string | null {
  try {
    return localStorage.getItem(LANGUAGE_CACHE_KEY);
  } catch {
    return null;
  }
}

function initialLanguage(): Language {
  const cached = cachedCode();
  if (cached) return normalizeLanguage(cached);
  if (i18n.language) return normalizeLanguage(i18n.language);
  return "en";
}

function browserLanguage(): string {
  return typeof navigator !== "undefined" && navigator.language ? navigator.language : "en";
}

export const useLanguageStore = create<LanguageState>()((set, get) => ({
  language: initialLanguage(),
  isLoading: false,

  async setLanguage(code) {
    const language = normalizeLanguage(code);
    await i18n.changeLanguage(language);
    set({ language });
    try {
      const store = await client().loadPrefStore(PREFS_FILE, { defaults: {}, autoSave: true });
      await store.set("language", language);
      await store.save();
    } catch (e) {
      console.error("Failed to save language preference:", e);
      toast.error(i18n.t("settings.languageSaveError"));
    }
  },

  async loadLanguage() {
    set({ isLoading: true });
    try {
      const cached = cachedCode();
      let found: Language | null = cached ? normalizeLanguage(cached) : null;
      if (found === null) {
        try {
          const store = await client().loadPrefStore(PREFS_FILE, { defaults: {}, autoSave: true });
          const stored = await store.get<string>("language");
          if (typeof stored === "string" && stored !== "") found = normalizeLanguage(stored);
        } catch (e) {
          console.warn("Preference store unavailable:", e);
        }
      }
      if (found !== null) {
        await i18n.changeLanguage(found);
        set({ language: found });
      } else {
        let detected = browserLanguage();
        try {
          if (client().isDesktop()) detected = (await client().osLocale()) ?? browserLanguage();
        } catch {
          detected = browserLanguage();
        }
        await get().setLanguage(normalizeLanguage(detected));
      }
    } catch (e) {
      console.error("Failed to load language:", e);
      await i18n.changeLanguage("en");
      set({ language: "en" });
    } finally {
      set({ isLoading: false });
    }
  },
}));
