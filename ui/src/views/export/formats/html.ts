// The HTML export: a page that stands alone. Session text is outside input, so embedded HTML
// is shown as text and only links and images to web, mail, in-page or same-site targets stay.
import { Marked, type Tokens } from "marked";
import type { ExtractedContent } from "../../../renderers/content/extract";
import type { QuorelMessage } from "../../../renderers/content/model";
import {
  assistantModel,
  dateRangeText,
  exportedMessages,
  formatDateTime,
  roleCounts,
  roleLabel,
  tokenLine,
  type ExportOptions,
} from "./model";

const ENTITIES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" };
export const escapeHtml = (text: string): string => text.replace(/[&<>"]/g, (c) => ENTITIES[c]!);

const SAFE_TARGET = /^(https?:|mailto:|#|\/)/;
export const isSafeTarget = (href: string): boolean => SAFE_TARGET.test(href.trim().toLowerCase());

const markdown = new Marked({
  gfm: true,
  breaks: true,
  renderer: {
    html: ({ text }) => escapeHtml(text),
    link(this: { parser: { parseInline(tokens: Tokens.Link["tokens"]): string } }, { href, title, tokens }: Tokens.Link) {
      const inner = this.parser.parseInline(tokens);
      if (!isSafeTarget(href)) return inner;
      const t = title ? ` title="${escapeHtml(title)}"` : "";
      return `<a href="${escapeHtml(href)}"${t}>${inner}</a>`;
    },
    image({ href, title, text }: Tokens.Image) {
      if (!isSafeTarget(href)) return escapeHtml(text);
      const t = title ? ` title="${escapeHtml(title)}"` : "";
      return `<img src="${escapeHtml(href)}" alt="${escapeHtml(text)}"${t}>`;
    },
  },
});

export const renderMarkdown = (text: string): string => markdown.parse(text, { async: false });

function partHtml(part: ExtractedContent): string {
  const text = escapeHtml(part.text);
  switch (part.kind) {
    case "text":
      return renderMarkdown(part.text);
    case "thinking":
      return `<details><summary class="thinking">Thinking</summary><p class="thinking">${text}</p></details>`;
    case "tool":
      return `<div class="tool">${text}</div>`;
    case "result":
      return `<div class="result">${text}</div>`;
    case "code":
      return `<div class="code-block">${text}</div>`;
    case "search":
      return `<p class="search">${text}</p>`;
    case "media":
      return `<p class="media">${text}</p>`;
  }
}

const STYLE = `
body { font-family: ui-sans-serif, system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; max-width: 800px; margin: 0 auto; padding: 2rem; background: #fff; color: #1a1a1a; line-height: 1.6; }
h1 { border-bottom: 2px solid #e5e5e5; padding-bottom: 0.5rem; }
.meta { color: #6b7280; font-size: 0.85em; }
.meta span + span { margin-left: 1.5rem; }
.message { border-bottom: 1px solid #e5e5e5; padding: 1rem 0; }
.role { font-weight: bold; }
.role.user { color: #2563eb; }
.role.assistant { color: #059669; }
.model, .timestamp { color: #9ca3af; font-size: 0.85em; margin-left: 0.5rem; }
.content h1 { font-size: 1.3em; }
.content h2 { font-size: 1.15em; }
.content h3, .content h4, .content h5, .content h6 { font-size: 1.1em; }
.content p, .content ul, .content ol { margin: 0.4rem 0; }
.content code { background: #f3f4f6; padding: 0.1rem 0.3rem; border-radius: 3px; }
.content pre { background: #1e1e1e; color: #d4d4d4; padding: 0.75rem; border-radius: 4px; overflow-x: auto; }
.content pre code { background: none; padding: 0; }
.content blockquote { border-left: 3px solid #d1d5db; background: #f9fafb; margin: 0.5rem 0; padding: 0.25rem 0.75rem; }
.content a { color: #2563eb; text-decoration: underline; }
.content img { max-width: 100%; }
.content table { width: 100%; border-collapse: collapse; }
.content th, .content td { border: 1px solid #d1d5db; padding: 0.3rem 0.5rem; }
.content th { background: #f3f4f6; }
.content tr:nth-child(even) { background: #f9fafb; }
.tool { background: #f3f4f6; border-left: 3px solid #6366f1; padding: 0.5rem 0.75rem; margin: 0.5rem 0; font-family: ui-monospace, SFMono-Regular, Menlo, monospace; }
.result { background: #f0fdf4; border-left: 3px solid #22c55e; padding: 0.5rem 0.75rem; margin: 0.5rem 0; white-space: pre-wrap; }
.thinking { color: #6b7280; font-style: italic; }
.code-block { background: #1e1e1e; color: #d4d4d4; padding: 0.75rem; border-radius: 4px; font-family: ui-monospace, SFMono-Regular, Menlo, monospace; white-space: pre-wrap; }
.search { color: #6366f1; }
.media { color: #9ca3af; font-style: italic; }
.usage { color: #9ca3af; font-size: 0.8em; }
details summary { cursor: pointer; color: #6b7280; font-style: italic; }
@media print { body { max-width: none; } .message { break-inside: avoid; } }
`.trim();

export function exportHtml(messages: readonly QuorelMessage[], label: string, options: ExportOptions): string {
  const list = exportedMessages(messages, options);
  const counts = roleCounts(list);
  const blocks = list.map((m) => {
    const model = assistantModel(m);
    const tokens = tokenLine(m);
    const role = m.isUser ? "user" : "assistant";
    return [
      `<div class="message">`,
      `<span class="role ${role}">${roleLabel(m)}</span>`,
      model !== null ? `<span class="model">${escapeHtml(model)}</span>` : "",
      `<span class="timestamp">${escapeHtml(formatDateTime(m.message.timestamp ?? ""))}</span>`,
      `<div class="content">${m.parts.map(partHtml).join("\n")}</div>`,
      tokens !== null ? `<div class="usage">${escapeHtml(tokens)}</div>` : "",
      `</div>`,
    ].join("");
  });
  const title = escapeHtml(label);
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Session: ${title}</title>
<style>${STYLE}</style>
</head>
<body>
<h1>Session: ${title}</h1>
<div class="meta"><span>${escapeHtml(dateRangeText(list))}</span><span>${counts.user} user / ${counts.assistant} assistant messages</span></div>
${blocks.join("\n")}
</body>
</html>
`;
}
