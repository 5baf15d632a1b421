// Applies the theme preference ("light", "dark" or "system") as the root element's dark
// class; "system" follows the operating system while the program runs.
import { createContext, useCallback, useContext, useEffect, useState, type ReactNode } from "react";
import { client, PREFS_FILE } from "../store/client";

export type ThemePreference = "light" | "dark" | "system";

interface ThemeContextValue {
  theme: ThemePreference;
  setTheme(theme: ThemePreference): void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

function systemDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
}

export function applyTheme(theme: ThemePreference): void {
  const dark = theme === "dark" || (theme === "system" && systemDark());
  document.documentElement.classList.toggle("dark", dark);
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState<ThemePreference | null>(null);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const store = await client().loadPrefStore(PREFS_FILE, { defaults: {}, autoSave: false });
        const saved = await store.get<string>("theme");
        if (live) setThemeState(saved === "light" || saved === "dark" ? saved : "system");
      } catch {
        if (live) setThemeState("system");
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    // Until the preference is read the page keeps the dark first paint.
    if (theme === null) return;
    applyTheme(theme);
    if (theme !== "system" || typeof window.matchMedia !== "function") return;
    const mql = window.matchMedia("(prefers-color-scheme: dark)");
    const onChange = () => applyTheme("system");
    mql.addEventListener("change", onChange);
    return () => mql.removeEventListener("change", onChange);
  }, [theme]);

  const setTheme = useCallback((next: ThemePreference) => {
    setThemeState(next);
    void (async () => {
      try {
        const store = await client().loadPrefStore(PREFS_FILE, { defaults: {}, autoSave: false });
        await store.set("theme", next);
        await store.save();
      } catch (e) {
        console.warn("Failed to save theme:", e);
      }
    })();
  }, []);

  return <ThemeContext.Provider value={{ theme: theme ?? "system", setTheme }}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const v = useContext(ThemeContext);
  if (!v) throw new Error("useTheme must be used within a ThemeProvider");
  return v;
}
