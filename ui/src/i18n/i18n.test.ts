import { afterEach, describe, expect, it, vi } from "vitest";
import { initI18n, LANGUAGES, mergeTables, normalizeLanguage, TABLES, languageFromService } from "./index";
import { useLanguageStore } from "./languageStore";
import { setClient, type Client } from "../store/client";

const i18n = initI18n();

afterEach(async () => {
  localStorage.clear();
  setClient(null);
  await i18n.changeLanguage("en");
});

const placeholders = (text: string | string[]) =>
  [...String(text).matchAll(/\{\{\s*([^}\s]+)\s*\}\}/g)].map((m) => m[1]).sort();

describe("translation tables", () => {
  it("hold the same keys with the same placeholders in every language", () => {
    const en = TABLES.en;
    for (const lang of LANGUAGES) {
      const table = TABLES[lang];
      expect(Object.keys(table).sort(), lang).toEqual(Object.keys(en).sort());
      for (const key of Object.keys(en)) {
        expect(placeholders(table[key]!), `${lang} ${key}`).toEqual(placeholders(en[key]!));
      }
    }
  });

  it("refuse a key that two area files of one language both define", () => {
    const files = {
      "./locales/en/a.json": { "x.one": "One" },
      "./locales/en/b.json": { "x.two": "Two" },
      "./locales/ko/a.json": { "x.one": "하나" },
    };
    expect(mergeTables(files)).toEqual({ en: { "x.one": "One", "x.two": "Two" }, ko: { "x.one": "하나" } });
    expect(() => mergeTables({ ...files, "./locales/en/c.json": { "x.one": "Again" } })).toThrow(/x\.one/);
  });

  it("are translated, not copies of the English", () => {
    // Proper names and a few technical labels may stay; most texts must differ.
    for (const lang of LANGUAGES.filter((l) => l !== "en")) {
      const keys = Object.keys(TABLES.en).filter((k) => !k.startsWith("common.provider.") || k.endsWith("Error"));
      const same = keys.filter((k) => TABLES[lang][k] === TABLES.en[k]);
      expect(same.length / keys.length, `${lang}: ${same.join(", ")}`).toBeLessThan(0.05);
    }
  });
});

describe("the translation service", () => {
  it("picks plural forms and falls back to English and to call-site defaults", async () => {
    expect(i18n.t("message.count", { count: 1 })).toBe("1 message");
    expect(i18n.t("message.count", { count: 2 })).toBe("2 messages");
    await i18n.changeLanguage("ko");
    expect(i18n.t("message.count", { count: 1 })).toBe("1개 메시지");
    i18n.addResource("en", "translation", "only.english", "English only");
    expect(i18n.t("only.english")).toBe("English only");
    expect(i18n.t("no.such.described", { defaultValue: "Tell us" })).toBe("Tell us");
    expect(i18n.t("no.such.key")).toBe("no.such.key");
  });

  it("inserts values as they are, leaving escaping to the views", () => {
    expect(i18n.t("session.refreshFailed", { error: "<b>x</b>" })).toBe("Failed to refresh conversations: <b>x</b>");
  });
});

describe("normalizeLanguage", () => {
  it.each([
    ["zh-Hant-TW", "zh-CN"],
    ["zh-TW", "zh-TW"],
    ["zh-hk", "zh-TW"],
    ["zh-MO", "zh-TW"],
    ["zh", "zh-CN"],
    ["pt-BR", "en"],
    ["ko-KR", "ko"],
    ["ja", "ja"],
    ["", "en"],
  ])("%s -> %s", (code, want) => expect(normalizeLanguage(code)).toBe(want));

  it.each([
    ["zh-Hant-TW", "zh-TW"],
    ["zh-HK", "zh-TW"],
    ["zh-SG", "zh-CN"],
    ["ko-KR", "ko"],
    ["fr-FR", null],
  ])("service change %s -> %s", (code, want) => expect(languageFromService(code)).toBe(want));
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
