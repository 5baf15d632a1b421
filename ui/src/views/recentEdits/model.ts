// Pure helpers of the recent-edits views: the lines an edit added or removed, the language
// of a file, which edits can be written back and which files a search keeps.
import { diffLines } from "diff";
import { isAbsolutePath, pathSegments, relativeTo } from "../../lib/paths";
import type { RecentFileEdit } from "../../api/recentEdits";

export interface NumberedLine {
  number: number;
  text: string;
}

export type ChangedSide = "added" | "removed";

/** A chunk's text as lines: split on newlines, without the empty piece after a final one. */
function chunkLines(value: string): string[] {
  const lines = value.split("\n");
  if (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

/**
 * The groups of lines an edit added (numbered in the new file) or removed (numbered in the
 * old one). A missing newline at the end of the file is not a change.
 */
export function changedLineGroups(original: string | null | undefined, after: string, side: ChangedSide): NumberedLine[][] {
  const groups: NumberedLine[][] = [];
  let oldLine = 1;
  let newLine = 1;
  for (const chunk of diffLines(original ?? "", after, { ignoreNewlineAtEof: true })) {
    const lines = chunkLines(chunk.value);
    if (chunk.added) {
      if (side === "added") groups.push(lines.map((text, i) => ({ number: newLine + i, text })));
      newLine += lines.length;
    } else if (chunk.removed) {
      if (side === "removed") groups.push(lines.map((text, i) => ({ number: oldLine + i, text })));
      oldLine += lines.length;
    } else {
      oldLine += lines.length;
      newLine += lines.length;
    }
  }
  return groups.filter((g) => g.length > 0);
}

const LANGUAGES: Record<string, string> = {
  rs: "rust", ts: "typescript", tsx: "tsx", js: "javascript", jsx: "jsx", py: "python", json: "json",
  md: "markdown", markdown: "markdown", css: "css", scss: "scss", sass: "scss", html: "html", htm: "html",
  yaml: "yaml", yml: "yaml", sh: "bash", zsh: "bash", bash: "bash", go: "go", java: "java", swift: "swift",
  kt: "kotlin", kotlin: "kotlin", rb: "ruby", toml: "toml",
};

/** The language named in the footer of an edit's content, by extension, else by file name. */
export function editLanguage(path: string): string {
  const normalized = path.replace(/\\/g, "/");
  const name = normalized.slice(normalized.lastIndexOf("/") + 1).toLowerCase();
  const dot = name.lastIndexOf(".");
  const ext = dot < 0 ? "" : name.slice(dot + 1);
  if (Object.prototype.hasOwnProperty.call(LANGUAGES, ext)) return LANGUAGES[ext]!;
  if (name.includes("dockerfile")) return "dockerfile";
  if (name.includes("makefile")) return "makefile";
  return "text";
}

export const isCreated = (edit: RecentFileEdit) => edit.operation_type === "write";
export const canRestore = (edit: RecentFileEdit) => edit.content_kind === "full";
export const isMarkdown = (path: string) => editLanguage(path) === "markdown";
/** Revealing needs a path the file manager can find. */
export const canReveal = (path: string, isDesktop: boolean) => isDesktop && isAbsolutePath(path);

/** The folder of the file: the full one, or relative to the project folder; "" at its root. */
export function editDirectory(path: string, projectFolder?: string | null): string {
  const shown = projectFolder ? relativeTo(path, projectFolder) : path;
  const cut = Math.max(shown.lastIndexOf("/"), shown.lastIndexOf("\\"));
  if (cut < 0) return "";
  if (cut === 0) return shown.slice(0, 1);
  return shown.slice(0, cut);
}

export function editFileName(path: string): string {
  const segs = pathSegments(path);
  return segs[segs.length - 1] ?? path;
}

/** Files whose path or content after the change holds the query, ignoring case. */
export function searchEdits(files: readonly RecentFileEdit[], query: string): RecentFileEdit[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...files];
  return files.filter((f) => f.file_path.toLowerCase().includes(q) || f.content_after_change.toLowerCase().includes(q));
}

/** How many the "Show more" button offers: a page, or what is left when that is less. */
export function moreToOffer(limit: number | undefined, uniqueFiles: number, loaded: number): number {
  return Math.max(0, Math.min(limit || 20, uniqueFiles - loaded));
}
