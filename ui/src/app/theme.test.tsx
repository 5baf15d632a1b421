import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../i18n";
import { setClient } from "../store/client";
import { mockClient } from "../test/mockClient";
import { ThemeProvider, useTheme, type ThemePreference } from "./theme";

initI18n();

/** A colour-scheme query whose answer the test switches. */
function stubSystem(dark: boolean) {
  const listeners = new Set<() => void>();
  const mql = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, f: () => void) => listeners.add(f),
    removeEventListener: (_: string, f: () => void) => listeners.delete(f),
  };
  vi.stubGlobal("matchMedia", () => mql);
  return (next: boolean) => {
    dark = next;
    act(() => listeners.forEach((f) => f()));
  };
}

let controls: ReturnType<typeof useTheme> | null = null;
function Probe() {
  controls = useTheme();
  return <span data-testid="probe">{`${controls.theme}:${controls.isDarkMode}`}</span>;
}

const rootDark = () => document.documentElement.classList.contains("dark");
const probe = () => screen.getByTestId("probe").textContent;

beforeEach(() => {
  // The start page's first paint is dark.
  document.documentElement.classList.add("dark");
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  setClient(null);
  controls = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("ThemeProvider", () => {
  it.each<[stored: unknown, system: boolean, shown: string]>([
    ["light", true, "light:false"],
    ["dark", false, "dark:true"],
    ["system", true, "system:true"],
    [undefined, false, "system:false"],
    ["purple", false, "system:false"],
  ])("stored %s with a dark system %s gives %s", async (stored, system, shown) => {
    stubSystem(system);
    const c = mockClient({});
    if (stored !== undefined) c.prefs.theme = stored;
    setClient(c);
    render(<ThemeProvider><Probe /></ThemeProvider>);
    await waitFor(() => {
      expect(probe()).toBe(shown);
      expect(rootDark()).toBe(shown.endsWith("true"));
    });
    expect(c.loadPrefStore).toHaveBeenCalledWith("settings.json", { defaults: {}, autoSave: false });
  });

  it("follows the system only while the choice is system", async () => {
    const flip = stubSystem(false);
    setClient(mockClient({}));
    render(<ThemeProvider><Probe /></ThemeProvider>);
    await waitFor(() => expect(rootDark()).toBe(false));
    flip(true);
    expect(probe()).toBe("system:true");
    expect(rootDark()).toBe(true);
    act(() => controls!.setTheme("light"));
    flip(false);
    flip(true);
    expect(probe()).toBe("light:false");
    expect(rootDark()).toBe(false);
  });

  it("keeps the applied choice and says so when it cannot be saved", async () => {
    stubSystem(false);
    const c = mockClient({});
    const failing = { get: async () => null, set: async () => {}, save: async () => Promise.reject(new Error("disk full")) };
    c.loadPrefStore = vi.fn(async () => failing);
    setClient(c);
    const error = vi.spyOn(toast, "error");
    render(<ThemeProvider><Probe /></ThemeProvider>);
    await waitFor(() => expect(probe()).toBe("system:false"));
    act(() => controls!.setTheme("dark" satisfies ThemePreference));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Failed to save theme preference"));
    expect(probe()).toBe("dark:true");
    expect(rootDark()).toBe(true);
  });

  it("logs a load error and passes it on", async () => {
    stubSystem(false);
    const c = mockClient({});
    c.loadPrefStore = vi.fn(async () => Promise.reject(new Error("no store")));
    setClient(c);
    render(<ThemeProvider><Probe /></ThemeProvider>);
    await waitFor(() => expect(probe()).toBe("system:false"));
    await expect(controls!.initializeTheme()).rejects.toThrow("no store");
    expect(console.error).toHaveBeenCalledWith("Failed to load theme:", expect.any(Error));
  });

  it("refuses use outside the provider", () => {
    expect(() => render(<Probe />)).toThrow("useTheme must be used within a ThemeProvider");
  });
});
