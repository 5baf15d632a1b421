import { describe, expect, it } from "vitest";
import {
  applyEdit,
  contentLanguage,
  countParts,
  diffLanguage,
  diffParts,
  excerptRange,
  isLargeDiff,
  lineDiffRows,
  lineGrammar,
  rebuildFromHunks,
  shortPath,
} from "./fileUtils";

describe("languages by path", () => {
  it.each([
    ["/x/Dockerfile", "dockerfile", "dockerfile"],
    ["/x/tsconfig.base.json", "json", "json"],
    ["/x/tsconfig", "json", "text"],
    ["/x/GNUmakefile", "makefile", "makefile"],
    ["/x/a.tsx", "tsx", "typescript"],
    ["/x/a.JSX", "jsx", "javascript"],
    ["/x/a.yml", "yaml", "yaml"],
    ["/x/a.zsh", "bash", "bash"],
    ["/x/a.kt", "kotlin", "text"],
    ["/x/a.config", "ini", "text"],
    ["/x/notes.log", "text", "text"],
    ["/x/README", "text", "text"],
  ])("%s: content view %s, diff viewer %s", (path, content, diff) => {
    expect(contentLanguage(path)).toBe(content);
    expect(diffLanguage(path)).toBe(diff);
  });

  it.each([
    ["yaml", "markup"],
    ["dockerfile", "markup"],
    ["scss", "scss"],
    ["bash", "bash"],
    ["text", null],
  ])("diff lines of %s use the %s grammar", (language, grammar) => {
    expect(lineGrammar(language)).toBe(grammar);
  });
});

describe("shortPath", () => {
  it.each([
    ["/a/b/c/d/e.ts", "…/c/d/e.ts"],
    ["/a/b", "a/b"],
    ["a//b/c", "a/b/c"],
    ["", ""],
  ])("%s → %s", (path, short) => expect(shortPath(path)).toBe(short));
});

describe("excerptRange", () => {
  it.each([
    [41, 10, 200, { start: 41, end: 50, total: 200, whole: false }],
    [1, 10, 200, { start: 1, end: 10, total: 200, whole: false }],
    [1, 200, 200, { start: 1, end: 200, total: 200, whole: true }],
    [1, 0, 200, null],
    [1, 10, 0, null],
  ])("start %i, %i of %i lines", (start, num, total, range) => {
    expect(excerptRange(start, num, total)).toEqual(range);
  });
});

describe("applyEdit", () => {
  it.each([
    ["a x b x", "x", "y", false, "a y b x"],
    ["a x b x", "x", "y", true, "a y b y"],
    ["price: x", "x", "$& and $1", false, "price: $& and $1"],
    ["abc", "zzz", "y", false, "abc"],
    ["", "x", "y", false, ""],
    ["abc", "", "y", false, ""],
  ])("%j with %j → %j (all=%s)", (original, oldString, newString, all, after) => {
    expect(applyEdit(original, oldString, newString, all)).toBe(after);
  });
});

describe("rebuildFromHunks", () => {
  it("sorts hunk lines into the texts before and after", () => {
    const hunks = [
      { lines: [" keep", "-old", "+new", "\\ No newline at end of file", "bare", 7] },
      { lines: ["+tail"] },
      {},
    ];
    expect(rebuildFromHunks(hunks)).toEqual({
      oldText: "keep\nold\n\\ No newline at end of file\nbare",
      newText: "keep\nnew\n\\ No newline at end of file\nbare\ntail",
    });
  });
});

describe("diff parts", () => {
  it("counts parts, not characters, and depends on the mode", () => {
    const words = countParts(diffParts("the kitten sat", "the sitting sat", "words"));
    const chars = countParts(diffParts("the kitten sat", "the sitting sat", "chars"));
    expect(words).toEqual({ added: 1, removed: 1, unchanged: 2 });
    expect(chars).toEqual({ added: 3, removed: 2, unchanged: 4 });
    expect(countParts(diffParts("the cat sat", "the dog sat", "no-such-mode"))).toEqual(words);
  });

  it("ignores surrounding white space of lines in the trimmed mode only", () => {
    expect(countParts(diffParts("a\n  b\n", "a\nb\n", "trimmedLines"))).toEqual({ added: 0, removed: 0, unchanged: 1 });
    expect(countParts(diffParts("a\n  b\n", "a\nb\n", "lines")).added).toBe(1);
  });

  it("calls a diff large by its parts or its length", () => {
    const long = "x".repeat(600);
    expect(isLargeDiff(diffParts(long, long + "y", "words"), long, long + "y")).toBe(true);
    expect(isLargeDiff(diffParts("a", "b", "words"), "a", "b")).toBe(false);
    const many = Array.from({ length: 11 }, (_, i) => `w${i}`).join(" ");
    const other = Array.from({ length: 11 }, (_, i) => `v${i}`).join(" ");
    expect(isLargeDiff(diffParts(many, other, "chars"), many, other)).toBe(true);
  });
});

describe("lineDiffRows", () => {
  it("pairs a changed line across the split layout and lists it twice in the unified one", () => {
    const split = lineDiffRows("a\nb\nc\n", "a\nB\nc\nd\n", true);
    expect(split.map((r) => [r.kind, r.left?.number, r.left?.text, r.right?.number, r.right?.text])).toEqual([
      ["unchanged", 1, "a", 1, "a"],
      ["changed", 2, "b", 2, "B"],
      ["unchanged", 3, "c", 3, "c"],
      ["added", undefined, undefined, 4, "d"],
    ]);
    const unified = lineDiffRows("a\nb\n", "a\nB\n", false);
    expect(unified.map((r) => r.kind)).toEqual(["unchanged", "removed", "added"]);
  });
});
