// Pure helpers of the text renderers: size guards, languages, search hits and terminal links.

export const HIGHLIGHT_LIMIT = 50_000;
export const DISPLAY_LIMIT = 200_000;

export function formatSize(chars: number): string {
  if (chars < 1024) return `${chars} chars`;
  // The unit is chosen after rounding, so 1,048,570 reads "1.0 MB", not "1024.0 KB".
  const kb = (chars / 1024).toFixed(1);
  if (Number(kb) < 1024) return `${kb} KB`;
  return `${(chars / 1048576).toFixed(1)} MB`;
}

const EXTENSIONS: Record<string, string> = {
  ts: "typescript", tsx: "typescript", mts: "typescript", cts: "typescript",
  js: "javascript", jsx: "javascript", mjs: "javascript", cjs: "javascript",
  py: "python", pyw: "python", rs: "rust", go: "go", java: "java", php: "php", rb: "ruby",
  json: "json", yaml: "yaml", yml: "yaml", md: "markdown", mdx: "markdown",
  html: "html", htm: "html", css: "css", scss: "css", sass: "css", less: "css",
  sh: "shell", bash: "shell", zsh: "shell",
};

export function languageFromPath(path: string): string {
  const dot = path.lastIndexOf(".");
  if (dot < 0) return "text";
  const ext = path.slice(dot + 1).toLowerCase();
  return Object.prototype.hasOwnProperty.call(EXTENSIONS, ext) ? EXTENSIONS[ext]! : "text";
}

function parsesAsJson(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

export function guessLanguage(code: string): string {
  const has = (...needles: string[]) => needles.some((n) => code.includes(n));
  if (has("interface ", ": string", ": number", ": boolean") || /:\s*(string|number|boolean|any|void)\b/.test(code)) {
    return "typescript";
  }
  if ((code.includes("import ") && code.includes("from ")) || has("require(", "module.exports")) return "javascript";
  if ((code.includes("fn ") && code.includes("->")) || has("let mut ", "impl ", "pub struct ")) return "rust";
  if (has("def ", "import ", "from ") || /^\s*class\s+\w+.*:/m.test(code)) return "python";
  if (has("func ", "package ", ":= ")) return "go";
  if (has("public class ", "public static void")) return "java";
  if (code.startsWith("#!/bin/") || has("echo ", "export ")) return "shell";
  const t = code.trim();
  if (/^[[{]/.test(t) && /[\]}]$/.test(t) && parsesAsJson(t)) return "json";
  return "text";
}

export interface TextPart {
  text: string;
  /** Running number of the hit within the text, absent for plain runs. */
  hit?: number;
}

/** Splits text into plain runs and non-overlapping, case-insensitive hits of the query. */
export function splitHits(text: string, query: string): TextPart[] {
  const q = query.trim();
  if (!q) return [{ text }];
  const lower = text.toLowerCase();
  const needle = q.toLowerCase();
  const parts: TextPart[] = [];
  let from = 0;
  let hit = 0;
  for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, from)) {
    if (at > from) parts.push({ text: text.slice(from, at) });
    parts.push({ text: text.slice(at, at + q.length), hit: hit++ });
    from = at + q.length;
  }
  if (from < text.length) parts.push({ text: text.slice(from) });
  return parts;
}

/** The text cut to `max` characters, with the ellipsis added when anything was left out. */
export function cutText(text: string, max: number, ellipsis = "..."): string {
  return text.length > max ? `${text.slice(0, max)}${ellipsis}` : text;
}

const isFence = (line: string) => line.startsWith("```");

/**
 * The kept lines of a cut text; when the cut leaves a code fence open, the trailing fence
 * and blank lines go too, so the preview does not end inside a block.
 */
export function withoutOpenFence(lines: readonly string[]): string[] {
  const kept = [...lines];
  if (kept.filter(isFence).length % 2 === 1) {
    while (kept.length > 0 && (isFence(kept.at(-1)!) || kept.at(-1)!.trim() === "")) kept.pop();
  }
  return kept;
}

/** Whether a search is running: the query holds more than blanks. */
export function isSearching(query: string | undefined): boolean {
  return (query ?? "").trim() !== "";
}

/** Whether the text holds the query, ignoring case; an empty query is held nowhere. */
export function includesQuery(text: string, query: string | undefined): boolean {
  const q = (query ?? "").trim().toLowerCase();
  return q !== "" && text.toLowerCase().includes(q);
}

// eslint-disable-next-line no-control-regex
const ANSI_SEQUENCE = /\u001b\[[0-9;]*m/g;

export function hasAnsiCodes(text: string): boolean {
  ANSI_SEQUENCE.lastIndex = 0;
  return ANSI_SEQUENCE.test(text);
}

export function stripAnsi(text: string): string {
  return text.replace(ANSI_SEQUENCE, "");
}

const TAG_OR_URL = /(<[^>]*>)|((?:https?:\/\/|mailto:)[^\s<>"'`]*[^\s<>"'`.,;:!?}\]])/gi;
const ENTITY = /&(lt|gt|quot|apos|#39|#x27)/i;

/**
 * Turns addresses in already escaped HTML into links. Tags are left alone, so only text
 * produced by the escaping converter is touched; the link text stays escaped.
 */
export function linkifyHtml(html: string): string {
  return html.replace(TAG_OR_URL, (whole, tag: string | undefined, url: string | undefined) => {
    if (tag || !url) return whole;
    let run = url;
    let tail = "";
    const opens = (run.match(/\(/g) ?? []).length;
    let excess = (run.match(/\)/g) ?? []).length - opens;
    while (excess > 0 && run.endsWith(")")) {
      run = run.slice(0, -1);
      tail = `)${tail}`;
      excess--;
    }
    const entity = ENTITY.exec(run);
    if (entity) {
      tail = run.slice(entity.index) + tail;
      run = run.slice(0, entity.index);
    }
    if (/&amp$/i.test(run)) {
      tail = run.slice(-4) + tail;
      run = run.slice(0, -4);
    }
    if (/^(https?:\/\/|mailto:)$/i.test(run)) return whole;
    return `<a href="${run.replace(/"/g, "&quot;")}" class="ansi-url">${run}</a>${tail}`;
  });
}
