// The one-line preview of a search hit: the message's strings around the first match.

const MAX_DEPTH = 4;
const CONTEXT = 60;
const HEAD = 150;

/** Every non-blank string inside a value, by values only, skipping what lies deeper than the limit. */
function walk(value: unknown, out: string[], depth = 0): void {
  if (depth > MAX_DEPTH || value === null || value === undefined) return;
  if (typeof value === "string") {
    if (value.trim() !== "") out.push(value);
  } else if (Array.isArray(value)) {
    for (const v of value) walk(v, out, depth + 1);
  } else if (typeof value === "object") {
    for (const v of Object.values(value as Record<string, unknown>)) walk(v, out, depth + 1);
  }
}

export function previewSource(message: Readonly<Record<string, unknown>>): string {
  const out: string[] = [];
  const content = message.content;
  if (typeof content === "string") out.push(content);
  else if (Array.isArray(content)) {
    for (const item of content) {
      const b = (item ?? {}) as Record<string, unknown>;
      switch (b.type) {
        case "text":
          if (typeof b.text === "string") out.push(b.text);
          break;
        case "thinking":
          if (typeof b.thinking === "string") out.push(b.thinking);
          break;
        case "tool_use":
          if (typeof b.name === "string") out.push(b.name);
          walk(b.input, out);
          break;
        case "tool_result":
          walk(b.content, out);
          break;
        default:
          walk(b, out);
      }
    }
  }
  walk(message.toolUse, out);
  walk(message.toolUseResult, out);
  return out.join(" ").replace(/\s+/g, " ");
}

/** The text around the first match of the query, or the head of the text; "" when there is nothing. */
export function previewWindow(text: string, query: string): string {
  const q = query.trim().toLowerCase();
  const at = q.length >= 2 ? text.toLowerCase().indexOf(q) : -1;
  if (at >= 0) {
    const start = Math.max(0, at - CONTEXT);
    const end = Math.min(text.length, at + q.length + CONTEXT);
    return `${start > 0 ? "..." : ""}${text.slice(start, end)}${end < text.length ? "..." : ""}`;
  }
  return text.length > HEAD ? `${text.slice(0, HEAD)}...` : text;
}
