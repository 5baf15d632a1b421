import { describe, expect, it } from "vitest";
import {
  cutText,
  formatSize,
  guessLanguage,
  hasAnsiCodes,
  includesQuery,
  isSearching,
  languageFromPath,
  linkifyHtml,
  splitHits,
  stripAnsi,
  withoutOpenFence,
} from "./textUtils";

describe("splitHits", () => {
  it.each([
    ["abab", "ab", ["ab", "ab"]],
    ["aaa", "aa", ["aa"]],
    ["Hello hello", " HELLO ", ["Hello", "hello"]],
    ["text", "   ", []],
  ])("%s / %s", (text, query, hits) => {
    const parts = splitHits(text, query);
    expect(parts.filter((p) => p.hit !== undefined).map((p) => p.text)).toEqual(hits);
    expect(parts.map((p) => p.text).join("")).toBe(text);
  });
});

describe("query tests", () => {
  it.each([
    ["Hello World", " world ", true, true],
    ["Hello World", "planet", true, false],
    ["Hello World", "   ", false, false],
    ["Hello World", undefined, false, false],
  ])("%s / %s", (text, query, searching, held) => {
    expect(isSearching(query)).toBe(searching);
    expect(includesQuery(text, query)).toBe(held);
  });
});

describe("cutText", () => {
  it.each([
    ["abcdef", 3, undefined, "abc..."],
    ["abcdef", 3, "…", "abc…"],
    ["abc", 3, undefined, "abc"],
    ["", 0, undefined, ""],
  ])("%s cut at %i", (text, max, ellipsis, cut) => expect(cutText(text, max, ellipsis)).toBe(cut));
});

describe("withoutOpenFence", () => {
  it.each([
    [["intro", "```ts", "code", ""], ["intro", "```ts", "code"]],
    [["intro", "", "```"], ["intro"]],
    [["intro", "```", "code", "```", ""], ["intro", "```", "code", "```", ""]],
    [["plain", ""], ["plain", ""]],
  ])("%j", (lines, kept) => expect(withoutOpenFence(lines)).toEqual(kept));
});

describe("formatSize", () => {
  it.each([
    [1023, "1023 chars"],
    [60_000, "58.6 KB"],
    [200_000, "195.3 KB"],
    [250_000, "244.1 KB"],
    [2 * 1048576, "2.0 MB"],
    [1_048_570, "1.0 MB"],
  ])("%d", (n, text) => expect(formatSize(n)).toBe(text));
});

describe("languages", () => {
  it.each([
    ["src/a.TSX", "typescript"],
    ["x.cjs", "javascript"],
    ["b.pyw", "python"],
    ["c.yml", "yaml"],
    ["Makefile", "text"],
    ["d.zig", "text"],
  ])("languageFromPath(%s)", (path, lang) => expect(languageFromPath(path)).toBe(lang));

  it.each([
    ["let x: number = 1", "typescript"],
    ["import a from 'a'", "javascript"],
    ["fn main() -> i32 {}", "rust"],
    ["class Foo(Base):\n  pass", "python"],
    ["x := 1", "go"],
    ["public static void main", "java"],
    ["#!/bin/sh\nls", "shell"],
    ['{"a": [1]}', "json"],
    ["{not json}", "text"],
  ])("guessLanguage(%s)", (code, lang) => expect(guessLanguage(code)).toBe(lang));
});

describe("ANSI codes", () => {
  it("detects and strips colour sequences", () => {
    expect(hasAnsiCodes("\u001b[31mred\u001b[0m")).toBe(true);
    expect(hasAnsiCodes("[31m plain")).toBe(false);
    expect(stripAnsi("\u001b[1;31mred\u001b[0m!")).toBe("red!");
  });
});

describe("linkifyHtml", () => {
  it.each([
    ["see https://a.io/x).", 'see <a href="https://a.io/x" class="ansi-url">https://a.io/x</a>).'],
    [
      "(https://w.org/A_(b))",
      '(<a href="https://w.org/A_(b)" class="ansi-url">https://w.org/A_(b)</a>)',
    ],
    ["https://a.io/?q=1&amp;x&lt;b", '<a href="https://a.io/?q=1&amp;x" class="ansi-url">https://a.io/?q=1&amp;x</a>&lt;b'],
    ["https://a.io/x&amp", '<a href="https://a.io/x" class="ansi-url">https://a.io/x</a>&amp'],
    ["mailto:me@x.io", '<a href="mailto:me@x.io" class="ansi-url">mailto:me@x.io</a>'],
    ['<span style="color:#A00">https://a.io</span>', '<span style="color:#A00"><a href="https://a.io" class="ansi-url">https://a.io</a></span>'],
    ["https://&lt;", "https://&lt;"],
    ["javascript:alert(1)", "javascript:alert(1)"],
  ])("%s", (html, linked) => expect(linkifyHtml(html)).toBe(linked));
});
