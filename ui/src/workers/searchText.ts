// What the in-session search looks at in a message, and how hits are counted. Shared by
// the background worker, the in-page index and the direct scan so all three agree.

export interface SearchableMessage {
  uuid?: unknown;
  type?: unknown;
  content?: unknown;
  toolUse?: unknown;
  toolUseResult?: unknown;
  compactMetadata?: unknown;
}

export type SearchFilterType = "content" | "toolId";

export interface SearchHit {
  messageUuid: string;
  messageIndex: number;
  matchIndex: number;
  matchCount: number;
}

const BLOCK_TEXT_LIMIT = 10_000;
const RESULT_TEXT_LIMIT = 5_000;
const INPUT_BUDGET = 5_000;

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

/** The values inside a tool input, within a character budget. */
function inputValues(input: unknown, out: string[]): void {
  let budget = INPUT_BUDGET;
  const stack: unknown[] = [input];
  while (stack.length > 0 && budget > 0) {
    const v = stack.pop();
    if (typeof v === "string") {
      const s = v.slice(0, budget);
      out.push(s);
      budget -= s.length;
    } else if (typeof v === "number" || typeof v === "boolean") {
      const s = String(v);
      out.push(s);
      budget -= s.length;
    } else if (Array.isArray(v)) {
      for (let i = v.length - 1; i >= 0; i--) stack.push(v[i]);
    } else if (isObj(v)) {
      const vals = Object.values(v);
      for (let i = vals.length - 1; i >= 0; i--) stack.push(vals[i]);
    }
  }
}

function pushStr(out: string[], v: unknown, limit?: number): void {
  if (typeof v === "string") out.push(limit === undefined ? v : v.slice(0, limit));
}

function blockTexts(b: unknown, out: string[]): void {
  if (typeof b === "string") {
    out.push(b);
    return;
  }
  if (!isObj(b) || b.type === "image") return;
  pushStr(out, b.text, BLOCK_TEXT_LIMIT);
  pushStr(out, b.thinking, BLOCK_TEXT_LIMIT);
  const c = b.content;
  switch (b.type) {
    case "tool_use":
    case "server_tool_use":
      pushStr(out, b.name);
      inputValues(b.input, out);
      break;
    case "tool_result":
      pushStr(out, c);
      break;
    case "web_search_tool_result":
      for (const r of Array.isArray(c) ? c : [c]) {
        if (!isObj(r)) continue;
        pushStr(out, r.title);
        pushStr(out, r.url);
      }
      break;
    case "document": {
      pushStr(out, b.title);
      pushStr(out, b.context);
      if (isObj(b.source) && b.source.type === "text") pushStr(out, b.source.data);
      break;
    }
    case "search_result":
      pushStr(out, b.title);
      pushStr(out, b.source);
      if (Array.isArray(c)) for (const item of c) if (isObj(item)) pushStr(out, item.text);
      break;
    case "mcp_tool_use":
      pushStr(out, b.server_name);
      pushStr(out, b.tool_name);
      inputValues(b.input, out);
      break;
    case "mcp_tool_result":
      if (typeof c === "string") out.push(c);
      else if (isObj(c)) {
        pushStr(out, c.text);
        pushStr(out, c.uri);
      }
      break;
    case "web_fetch_tool_result":
      if (isObj(c)) {
        pushStr(out, c.url);
        if (isObj(c.content)) pushStr(out, c.content.title);
      }
      break;
    case "code_execution_tool_result":
    case "bash_code_execution_tool_result":
      if (isObj(c)) {
        pushStr(out, c.stdout);
        pushStr(out, c.stderr);
      }
      break;
    case "text_editor_code_execution_tool_result":
      if (isObj(c)) {
        pushStr(out, c.path);
        pushStr(out, c.content);
      }
      break;
    case "tool_search_tool_result":
      for (const item of Array.isArray(c) ? c : []) {
        if (!isObj(item)) continue;
        pushStr(out, item.tool_name);
        pushStr(out, item.server_name);
        pushStr(out, item.description);
      }
      break;
  }
}

/** The text the content search looks at, joined with single spaces. */
export function searchableText(m: SearchableMessage): string {
  const out: string[] = [];
  try {
    if (typeof m.content === "string") out.push(m.content);
    else if (Array.isArray(m.content)) for (const b of m.content) blockTexts(b, out);
    if (m.type === "system" && isObj(m.compactMetadata)) pushStr(out, m.compactMetadata.warning);
    if (m.type === "assistant" && isObj(m.toolUse)) pushStr(out, m.toolUse.name);
    if ((m.type === "user" || m.type === "assistant") && m.toolUseResult !== undefined && m.toolUseResult !== null) {
      const r = m.toolUseResult;
      if (typeof r === "string") out.push(r);
      else if (isObj(r)) for (const k of ["stdout", "stderr", "content"]) pushStr(out, r[k], RESULT_TEXT_LIMIT);
    }
  } catch {
    // A malformed record still contributes what was read before it.
  }
  return out.join(" ");
}

/** The tool-use ids a message carries, for the "Tool ID" search. */
export function toolIdText(m: SearchableMessage): string {
  const ids: string[] = [];
  if (Array.isArray(m.content)) {
    for (const b of m.content) {
      if (!isObj(b)) continue;
      if (b.type === "tool_use") pushStr(ids, b.id);
      if (b.type === "tool_result") pushStr(ids, b.tool_use_id);
    }
  }
  if (m.type === "assistant" && isObj(m.toolUse)) pushStr(ids, m.toolUse.id);
  return ids.join(" ");
}

export const textFor = (m: SearchableMessage, filterType: SearchFilterType) =>
  filterType === "toolId" ? toolIdText(m) : searchableText(m);

/** Non-overlapping occurrences of `needle` in `haystack` (both already lower-cased). */
export function countOccurrences(haystack: string, needle: string): number {
  if (needle === "") return 0;
  let n = 0;
  for (let i = haystack.indexOf(needle); i >= 0; i = haystack.indexOf(needle, i + needle.length)) n++;
  return n;
}

/** One hit per occurrence, newest message first and the last occurrence of a message first. */
export function hitsFor(messageUuid: string, messageIndex: number, count: number, into: SearchHit[]): void {
  for (let k = count - 1; k >= 0; k--) into.push({ messageUuid, messageIndex, matchIndex: k, matchCount: count });
}

export function sortHits(hits: SearchHit[]): SearchHit[] {
  return hits.sort((a, b) => b.messageIndex - a.messageIndex || b.matchIndex - a.matchIndex);
}

/** The direct search: every message's text scanned for the literal query. */
export function scanMessages(messages: readonly SearchableMessage[], query: string, filterType: SearchFilterType): SearchHit[] {
  const q = query.toLowerCase();
  if (q.trim() === "") return [];
  const hits: SearchHit[] = [];
  messages.forEach((m, i) => {
    if (!m || typeof m.uuid !== "string") return;
    const count = countOccurrences(textFor(m, filterType).toLowerCase(), q);
    if (count > 0) hitsFor(m.uuid, i, count, hits);
  });
  return sortHits(hits);
}

/** The fields the worker receives of each message. */
export function reduceForIndex(m: SearchableMessage): SearchableMessage {
  return { uuid: m.uuid, type: m.type, content: m.content, toolUse: m.toolUse, toolUseResult: m.toolUseResult, compactMetadata: m.compactMetadata };
}
