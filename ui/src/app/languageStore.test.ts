// The interface language as the page keeps it: the cached choice first, then the preference
// file, then the operating system's locale.
import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n, initI18n } from "../i18n";
import { setClient, type Client } from "../store/client";
import { useLanguageStore } from "./languageStore";

initI18n();

afterEach(async () => {
  localStorage.clear();
  setClient(null);
  await i18n.changeLanguage("en");
});

function prefsClient(stored: Record<string, unknown>, osLocale: string | null, desktop = true) {
  const writes: [string, unknown][] = [];
  const get = vi.fn(async (k: string) => (k in stored ? stored[k] : null));
  const c: Client = {
    api: vi.fn(),
    isDesktop: () => desktop,
    writeDeepLink: () => {},
    osLocale: async () => osLocale,
    loadPrefStore: async () => ({
      get: get as never,
      set: async (k, v) => void writes.push([k, v]),
      save: async () => {},
    }),
  };
  setClient(c);
  return { writes, get };
}

describe("language store", () => {
  it("uses a cached code without consulting the preference file", async () => {
    localStorage.setItem("i18nextLng", "ja");
    const { get } = prefsClient({ language: "ko" }, null);
    await useLanguageStore.getState().loadLanguage();
    expect(useLanguageStore.getState().language).toBe("ja");
    expect(get).not.toHaveBeenCalled();
    expect(i18n.language).toBe("ja");
  });

  it("falls back to the stored preference, then to the operating system's locale, and stores that", async () => {
    prefsClient({ language: "zh-TW" }, null);
    localStorage.removeItem("i18nextLng");
    await useLanguageStore.getState().loadLanguage();
    expect(useLanguageStore.getState().language).toBe("zh-TW");

    localStorage.removeItem("i18nextLng");
    const { writes } = prefsClient({}, "ko-KR");
    await useLanguageStore.getState().loadLanguage();
    expect(useLanguageStore.getState()).toMatchObject({ language: "ko", isLoading: false });
    expect(writes).toEqual([["language", "ko"]]);
  });
});
