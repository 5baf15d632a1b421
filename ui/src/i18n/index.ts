// The translation service: five tables in one namespace, English as fallback, values
// inserted without escaping because views render them as text, never as markup.
import i18n from "i18next";
import LanguageDetector from "i18next-browser-languagedetector";
import { initReactI18next } from "react-i18next";

export const LANGUAGES = ["en", "ko", "ja", "zh-CN", "zh-TW"] as const;
export type Language = (typeof LANGUAGES)[number];

export const NATIVE_NAMES: Record<Language, string> = {
  en: "English",
  ko: "한국어",
  ja: "日本語",
  "zh-CN": "简体中文",
  "zh-TW": "繁體中文",
};

type Table = Record<string, string | string[]>;

// Each language is a folder of area files (locales/<lang>/<area>.json) so that areas of
// the interface keep their texts apart; a language's table is the union of its files.
const FILES = import.meta.glob<Table>("./locales/*/*.json", { eager: true, import: "default" });

/** Merges area files into one table per language; a key defined twice is a mistake. */
export function mergeTables(files: Record<string, Table>): Record<string, Table> {
  const tables: Record<string, Table> = {};
  const origin: Record<string, string> = {};
  for (const [path, file] of Object.entries(files).sort(([a], [b]) => a.localeCompare(b))) {
    const lang = path.split("/").at(-2) ?? "";
    const table = (tables[lang] ??= {});
    for (const [key, value] of Object.entries(file)) {
      const where = `${lang}:${key}`;
      if (where in origin) throw new Error(`translation key ${key} is in ${origin[where]} and ${path}`);
      origin[where] = path;
      table[key] = value;
    }
  }
  return tables;
}

const MERGED = mergeTables(FILES);

export const TABLES: Record<Language, Table> = Object.fromEntries(
  LANGUAGES.map((l) => [l, MERGED[l] ?? {}]),
) as Record<Language, Table>;

// The detector's own cache key in local storage.
export const LANGUAGE_CACHE_KEY = "i18nextLng";

const LOCALES: Record<string, string> = {
  en: "en-US",
  ko: "ko-KR",
  ja: "ja-JP",
  "zh-CN": "zh-CN",
  "zh-TW": "zh-TW",
  "zh-HK": "zh-HK",
  "zh-MO": "zh-MO",
};

export function dateLocale(code: string): string {
  return LOCALES[code] ?? "en-US";
}

const numberFormats = new Map<string, Intl.NumberFormat>();

/** A number as the interface language writes it: its digit grouping, its decimals unrounded. */
export function formatNumber(value: number, language: string): string {
  const locale = dateLocale(language);
  let format = numberFormats.get(locale);
  if (!format) {
    format = new Intl.NumberFormat(locale, { maximumFractionDigits: 20 });
    numberFormats.set(locale, format);
  }
  return format.format(value);
}

// Every number a text takes in is written in that text's language ("{{count}} messages" reads
// "20,259 messages"), so no call site has to remember to group its digits. The tables name no
// formats of their own; other values pass unchanged.
const numbersInText = {
  type: "formatter" as const,
  init() {},
  add() {},
  addCached() {},
  format(value: unknown, format: string | undefined, lng: string | undefined) {
    return !format && typeof value === "number" && Number.isFinite(value) ? formatNumber(value, lng ?? "en") : value;
  },
};

export function normalizeLanguage(code: string | null | undefined): Language {
  const c = (code ?? "").trim();
  if (c.startsWith("zh")) {
    const dash = c.indexOf("-");
    const region = dash < 0 ? "" : c.slice(dash + 1).toUpperCase();
    return region === "TW" || region === "HK" || region === "MO" ? "zh-TW" : "zh-CN";
  }
  const base = c.split("-")[0];
  return base === "en" || base === "ko" || base === "ja" ? base : "en";
}

/** The mapping used when the service itself reports a change; null when it is not one of ours. */
export function languageFromService(code: string): Language | null {
  let mapped: string;
  if (code.startsWith("zh")) mapped = code.includes("TW") || code.includes("HK") ? "zh-TW" : "zh-CN";
  else mapped = code.split("-")[0] ?? "";
  return (LANGUAGES as readonly string[]).includes(mapped) ? (mapped as Language) : null;
}

let started = false;

export function initI18n(): typeof i18n {
  if (started) return i18n;
  started = true;
  void i18n
    .use(LanguageDetector)
    .use(numbersInText)
    .use(initReactI18next)
    .init({
      resources: Object.fromEntries(LANGUAGES.map((l) => [l, { translation: TABLES[l] }])),
      ns: ["translation"],
      defaultNS: "translation",
      fallbackLng: "en",
      supportedLngs: [...LANGUAGES],
      // Flat tables whose keys hold dots (and a few spaces): no nesting, no key splitting.
      keySeparator: false,
      nsSeparator: false,
      interpolation: { escapeValue: false, alwaysFormat: true },
      returnObjects: true,
      detection: {
        order: ["localStorage", "navigator", "htmlTag"],
        lookupLocalStorage: LANGUAGE_CACHE_KEY,
        caches: ["localStorage"],
      },
      initAsync: false,
    });
  return i18n;
}

export { i18n };
