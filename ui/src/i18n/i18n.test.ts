import { afterEach, describe, expect, it } from "vitest";
import { initI18n, LANGUAGES, mergeTables, normalizeLanguage, TABLES, languageFromService } from "./index";

const i18n = initI18n();

afterEach(async () => {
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

  it("word counts through the plural forms of each language's rules", () => {
    const plural = /_(zero|one|two|few|many|other)$/;
    for (const lang of LANGUAGES) {
      const table = TABLES[lang];
      const categories = new Intl.PluralRules(lang).resolvedOptions().pluralCategories;
      const bases = new Set(Object.keys(table).filter((k) => plural.test(k)).map((k) => k.replace(plural, "")));
      const missing = [...bases].flatMap((base) => categories.map((c) => `${base}_${c}`)).filter((k) => !(k in table));
      expect(missing, lang).toEqual([]);
    }
    // A count standing before a noun (a word or two may come between) is a plural key, and no
    // text hedges with "(s)". The activity timeline names its singular and plural keys apart.
    const counted = /\{\{count\}\}\s+(?:[\w-]+\s+){0,2}[a-z]+s\b/i;
    const apart = new Set(["analytics.timeline.day", "analytics.timeline.days", "analytics.timeline.session", "analytics.timeline.sessions"]);
    const hedged = Object.entries(TABLES.en)
      .filter(([k, v]) => !plural.test(k) && !apart.has(k) && (counted.test(String(v)) || /\w\(s\)/.test(String(v))))
      .map(([k]) => k);
    expect(hedged).toEqual([]);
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

  it("writes the numbers it inserts with the language's digit grouping, and nothing else", async () => {
    expect(i18n.t("shell.footer.messages", { count: 20259 })).toBe("20,259 messages");
    expect(i18n.t("shell.footer.messages", { count: 1 })).toBe("1 message");
    expect(i18n.t("session.refreshFailed", { error: "12345" })).toBe("Failed to refresh conversations: 12345");
    expect(i18n.t("session.refreshFailed", { error: 0.125 })).toBe("Failed to refresh conversations: 0.125");
    await i18n.changeLanguage("ja");
    expect(i18n.t("shell.footer.messages", { count: 2915 })).toBe("2,915件のメッセージ");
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
