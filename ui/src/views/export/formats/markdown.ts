// The Markdown export: lines joined by newlines, ending with one.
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

function partLines(part: ExtractedContent): string {
  switch (part.kind) {
    case "thinking":
      return `<details>\n<summary>Thinking</summary>\n\n${part.text}\n\n</details>`;
    case "tool":
      return `> **Tool:** \`${part.text}\``;
    case "result":
      return `> ${part.text}`;
    case "code":
      return "```\n" + part.text + "\n```";
    case "media":
    case "search":
      return `*${part.text}*`;
    default:
      return part.text;
  }
}

export function exportMarkdown(messages: readonly QuorelMessage[], label: string, options: ExportOptions): string {
  const list = exportedMessages(messages, options);
  const counts = roleCounts(list);
  const lines = [
    `# Session: ${label}`,
    "",
    `- **Date**: ${dateRangeText(list)}`,
    `- **Messages**: ${counts.user} user / ${counts.assistant} assistant`,
    "",
  ];
  for (const m of list) {
    const model = assistantModel(m);
    const time = formatDateTime(m.message.timestamp ?? "");
    lines.push("---", "", `**${roleLabel(m)}** ${time}${model !== null ? ` (${model})` : ""}`, "");
    for (const part of m.parts) lines.push(partLines(part), "");
    const tokens = tokenLine(m);
    if (tokens !== null) lines.push(`*${tokens}*`, "");
  }
  lines.push("---", "");
  return lines.join("\n");
}
