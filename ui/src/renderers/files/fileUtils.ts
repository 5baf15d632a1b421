// Pure helpers of the file views: languages by path, short paths, ranges, edits, patches
// and the part lists of the text diff analysis.
import { diffChars, diffLines, diffSentences, diffTrimmedLines, diffWords, diffWordsWithSpace } from "diff";

const has = (table: Record<string, string>, key: string) => Object.prototype.hasOwnProperty.call(table, key);

function extension(path: string): string {
  const dot = path.lastIndexOf(".");
  return dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
}

function fileName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1).toLowerCase();
}

const CONTENT_LANGUAGES: Record<string, string> = {
  rs: "rust", ts: "typescript", tsx: "tsx", js: "javascript", jsx: "jsx", py: "python", json: "json",
  md: "markdown", markdown: "markdown", mdx: "markdown", css: "css", scss: "scss", sass: "scss",
  html: "html", htm: "html", xml: "xml", yaml: "yaml", yml: "yaml", sh: "bash", zsh: "bash", bash: "bash",
  c: "c", cpp: "cpp", "c++": "cpp", cxx: "cpp", cc: "cpp", java: "java", go: "go", php: "php", sql: "sql",
  swift: "swift", kotlin: "kotlin", kt: "kotlin", scala: "scala", rb: "ruby", vue: "vue", svelte: "svelte",
  toml: "toml", ini: "ini", conf: "ini", config: "ini", dockerfile: "dockerfile", txt: "text", log: "text",
};

function languageByName(path: string): string {
  const name = fileName(path);
  if (name.includes("dockerfile")) return "dockerfile";
  if (name.includes("makefile")) return "makefile";
  if (name.includes("package.json") || name.includes("tsconfig") || name.includes("eslint")) return "json";
  return "text";
}

/** Language of the file content view. */
export function contentLanguage(path: string): string {
  const ext = extension(path);
  return has(CONTENT_LANGUAGES, ext) ? CONTENT_LANGUAGES[ext]! : languageByName(path);
}

/** The highlighter's grammar for a content-view language. */
export function highlighterLanguage(language: string): string {
  return language === "tsx" ? "typescript" : language === "jsx" ? "javascript" : language;
}

const DIFF_LANGUAGES: Record<string, string> = {
  rs: "rust", ts: "typescript", tsx: "typescript", js: "javascript", jsx: "javascript", py: "python",
  json: "json", css: "css", scss: "scss", sass: "scss", html: "html", htm: "html", yaml: "yaml", yml: "yaml",
  sh: "bash", zsh: "bash", bash: "bash",
};

/** Language of the diff viewer. */
export function diffLanguage(path: string): string {
  const ext = extension(path);
  if (has(DIFF_LANGUAGES, ext)) return DIFF_LANGUAGES[ext]!;
  const byName = languageByName(path);
  return byName === "dockerfile" || byName === "makefile" ? byName : "text";
}

const OWN_LINE_GRAMMARS = new Set(["typescript", "javascript", "python", "rust", "json", "css", "scss", "bash"]);

/** The grammar used for one diff line: its own for a few languages, markup for the rest, none for text. */
export function lineGrammar(language: string): string | null {
  if (language === "text") return null;
  return OWN_LINE_GRAMMARS.has(language) ? language : "markup";
}

export function shortPath(path: string): string {
  const parts = path.split("/").filter((p) => p !== "");
  return parts.length <= 3 ? parts.join("/") : `…/${parts.slice(-3).join("/")}`;
}

export interface LineRange {
  start: number;
  end: number;
  total: number;
  /** The excerpt is the whole file ("200 lines" rather than "1-200 of 200"). */
  whole: boolean;
}

/** The range an excerpt covers, or null when its counts are not positive. */
export function excerptRange(startLine: number, numLines: number, totalLines: number): LineRange | null {
  if (!(numLines > 0) || !(totalLines > 0)) return null;
  return { start: startLine, end: startLine + numLines - 1, total: totalLines, whole: !(startLine > 1 || numLines < totalLines) };
}

/** The file after a string replacement, or "" when the original or the old string is empty. */
export function applyEdit(original: string, oldString: string, newString: string, replaceAll: boolean): string {
  if (!original || !oldString) return "";
  if (replaceAll) return original.split(oldString).join(newString);
  const at = original.indexOf(oldString);
  return at < 0 ? original : original.slice(0, at) + newString + original.slice(at + oldString.length);
}

export interface PatchHunk {
  lines?: unknown[];
}

/** The texts before and after a change, rebuilt from its hunk lines. */
export function rebuildFromHunks(hunks: readonly PatchHunk[]): { oldText: string; newText: string } {
  const before: string[] = [];
  const after: string[] = [];
  for (const hunk of hunks) {
    for (const line of Array.isArray(hunk?.lines) ? hunk.lines : []) {
      if (typeof line !== "string") continue;
      if (line.startsWith("-")) before.push(line.slice(1));
      else if (line.startsWith("+")) after.push(line.slice(1));
      else {
        const common = line.startsWith(" ") ? line.slice(1) : line;
        before.push(common);
        after.push(common);
      }
    }
  }
  return { oldText: before.join("\n"), newText: after.join("\n") };
}

export const DIFF_MODES = ["lines", "trimmedLines", "chars", "words", "wordsWithSpace", "sentences"] as const;
export type DiffMode = (typeof DIFF_MODES)[number];

export interface DiffPart {
  value: string;
  kind: "added" | "removed" | "unchanged";
}

const DIFFERS: Record<DiffMode, (a: string, b: string) => { value: string; added?: boolean; removed?: boolean }[]> = {
  lines: diffLines,
  trimmedLines: diffTrimmedLines,
  chars: diffChars,
  words: diffWords,
  wordsWithSpace: diffWordsWithSpace,
  sentences: diffSentences,
};

export function diffParts(oldText: string, newText: string, mode: string): DiffPart[] {
  const differ = (DIFF_MODES as readonly string[]).includes(mode) ? DIFFERS[mode as DiffMode] : diffWords;
  return differ(oldText, newText).map((c) => ({
    value: c.value,
    kind: c.added ? "added" : c.removed ? "removed" : "unchanged",
  }));
}

export function countParts(parts: readonly DiffPart[]): Record<DiffPart["kind"], number> {
  const counts = { added: 0, removed: 0, unchanged: 0 };
  for (const p of parts) counts[p.kind]++;
  return counts;
}

export const LARGE_DIFF_PARTS = 20;
export const LARGE_DIFF_CHARS = 1000;

export function isLargeDiff(parts: readonly DiffPart[], oldText: string, newText: string): boolean {
  return parts.length > LARGE_DIFF_PARTS || oldText.length + newText.length > LARGE_DIFF_CHARS;
}

export interface LineCell {
  number: number;
  text: string;
}

export interface DiffRow {
  kind: "unchanged" | "changed" | "removed" | "added";
  left?: LineCell;
  right?: LineCell;
}

function splitLines(value: string): string[] {
  const lines = value.split("\n");
  if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

/**
 * Rows of a side-by-side line diff: a removed run followed by an added run is paired line
 * by line, so a changed line reads across; the unified layout lists removed before added.
 */
export function lineDiffRows(oldText: string, newText: string, split: boolean): DiffRow[] {
  const rows: DiffRow[] = [];
  let left = 1;
  let right = 1;
  const changes = diffLines(oldText, newText);
  for (let i = 0; i < changes.length; i++) {
    const c = changes[i]!;
    if (!c.added && !c.removed) {
      for (const text of splitLines(c.value)) rows.push({ kind: "unchanged", left: { number: left++, text }, right: { number: right++, text } });
      continue;
    }
    const removed = c.removed ? splitLines(c.value) : [];
    const next = changes[i + 1];
    const added = c.added ? splitLines(c.value) : next?.added ? splitLines(next.value) : [];
    if (c.removed && next?.added) i++;
    if (split) {
      for (let k = 0; k < Math.max(removed.length, added.length); k++) {
        const l = k < removed.length ? { number: left++, text: removed[k]! } : undefined;
        const r = k < added.length ? { number: right++, text: added[k]! } : undefined;
        rows.push({ kind: l && r ? "changed" : l ? "removed" : "added", left: l, right: r });
      }
    } else {
      for (const text of removed) rows.push({ kind: "removed", left: { number: left++, text } });
      for (const text of added) rows.push({ kind: "added", right: { number: right++, text } });
    }
  }
  return rows;
}
