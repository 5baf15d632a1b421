// Applies the theme preference ("light", "dark" or "system") as the root element's dark
// class; "system" follows the operating system while the program runs.
import { createContext, useCallback, useContext, useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { client, PREFS_FILE } from "../store/client";

export type ThemePreference = "light" | "dark" | "system";

interface ThemeContextValue {
  theme: ThemePreference;
  isDarkMode: boolean;
  setTheme(theme: ThemePreference): void;
  /** Reads the stored choice and applies it when there is one; a load error is logged and passed on. */
  initializeTheme(): Promise<void>;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

export function isDark(theme: ThemePreference, system: boolean): boolean {
  return theme === "dark" || (theme === "system" && system);
}

const openStore = () => client().loadPrefStore(PREFS_FILE, { defaults: {}, autoSave: false });

export function ThemeProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  // Null until the stored choice is read: the page keeps its dark first paint meanwhile.
  const [theme, setThemeState] = useState<ThemePreference | null>(null);
  const [system, setSystem] = useState(systemDark);

  const initializeTheme = useCallback(async () => {
    try {
      const saved = await (await openStore()).get<string>("theme");
      setThemeState(saved === "light" || saved === "dark" || saved === "system" ? saved : (current) => current ?? "system");
    } catch (e) {
      console.error("Failed to load theme:", e);
      throw e;
    }
  }, []);

  useEffect(() => {
    initializeTheme().catch(() => setThemeState((current) => current ?? "system"));
  }, [initializeTheme]);

  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const mql = window.matchMedia(DARK_QUERY);
    const onChange = () => setSystem(mql.matches);
    mql.addEventListener("change", onChange);
    return () => mql.removeEventListener("change", onChange);
  }, []);

  const isDarkMode = isDark(theme ?? "system", system);

  useEffect(() => {
    if (theme === null) return;
    document.documentElement.classList.toggle("dark", isDarkMode);
  }, [theme, isDarkMode]);

  const setTheme = useCallback(
    (next: ThemePreference) => {
      setThemeState(next);
      void (async () => {
        try {
          const store = await openStore();
          await store.set("theme", next);
          await store.save();
        } catch (e) {
          console.error("Failed to save theme:", e);
          toast.error(t("common.theme.saveFailed"));
        }
      })();
    },
    [t],
  );

  return (
    <ThemeContext.Provider value={{ theme: theme ?? "system", isDarkMode, setTheme, initializeTheme }}>{children}</ThemeContext.Provider>
  );
}

export function useTheme(): ThemeContextValue {
  const v = useContext(ThemeContext);
  if (!v) throw new Error("useTheme must be used within a ThemeProvider");
  return v;
}
