import { describe, expect, it } from "vitest";
import { changedLineGroups, editDirectory, editLanguage, searchEdits } from "./model";
import { highlighterLanguage } from "../../renderers/files/fileUtils";
import type { RecentFileEdit } from "../../api/recentEdits";

describe("added and removed line groups", () => {
  const n = (number: number, text: string) => ({ number, text });
  it.each([
    ["a new file: every line added from 1", undefined, "a\nb\nc\n", [[n(1, "a"), n(2, "b"), n(3, "c")]], []],
    ["changing line 2 of 3: one group each, both at 2", "a\nb\nc\n", "a\nB\nc\n", [[n(2, "B")]], [[n(2, "b")]]],
    ["a final line without newline is not a change", "a\nb\n", "a\nb", [], []],
    ["removing the first line numbers the old file", "x\ny\nz\n", "y\nz\n", [], [[n(1, "x")]]],
    [
      "groups further down are numbered after the earlier changes",
      "a\nb\nc\nd\n",
      "a\nnew1\nnew2\nb\nc\n",
      [[n(2, "new1"), n(3, "new2")]],
      [[n(4, "d")]],
    ],
  ])("%s", (_, original, after, added, removed) => {
    expect(changedLineGroups(original, after, "added")).toEqual(added);
    expect(changedLineGroups(original, after, "removed")).toEqual(removed);
  });
});

describe("language of an edited file", () => {
  it.each([
    ["/w/src/a.ts", "typescript", "typescript"],
    ["/w/src/App.TSX", "tsx", "typescript"],
    ["/w/src/b.jsx", "jsx", "javascript"],
    ["C:\\w\\notes.Markdown", "markdown", "markdown"],
    ["/w/ci.yml", "yaml", "yaml"],
    ["/w/run.zsh", "bash", "bash"],
    ["/w/Build.kt", "kotlin", "kotlin"],
    ["/w/docker/Dockerfile", "dockerfile", "dockerfile"],
    ["/w/prod.dockerfile", "dockerfile", "dockerfile"],
    ["C:\\w\\GNUmakefile", "makefile", "makefile"],
    ["/w/main.c", "text", "text"],
    ["/w/README", "text", "text"],
  ])("%s is %s", (path, language, highlighted) => {
    expect(editLanguage(path)).toBe(language);
    expect(highlighterLanguage(editLanguage(path))).toBe(highlighted);
  });
});

describe("view helpers", () => {
  it.each([
    ["/w/p/src/a.ts", "/w/p", "src"],
    ["/w/p/a.ts", "/w/p", ""],
    ["/w/p/src/a.ts", null, "/w/p/src"],
    ["/a.ts", null, "/"],
    ["/elsewhere/a.ts", "/w/p", "/elsewhere"],
  ])("the folder of %s against %s is %s", (path, project, dir) => expect(editDirectory(path, project)).toBe(dir));

  it("searches paths and contents, ignoring case", () => {
    const f = (file_path: string, content_after_change: string) => ({ file_path, content_after_change }) as RecentFileEdit;
    const files = [f("/w/src/a.ts", "const x"), f("/w/notes.md", "About A.TS"), f("/w/b.py", "pass")];
    expect(searchEdits(files, "A.ts").map((e) => e.file_path)).toEqual(["/w/src/a.ts", "/w/notes.md"]);
    expect(searchEdits(files, "  ")).toHaveLength(3);
  });
});
