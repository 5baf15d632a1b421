// The JSON export: one object whose key order is part of the format.
import type { QuorelMessage } from "../../../renderers/content/model";
import { joinExtracted } from "../../../renderers/content/extract";
import { assistantModel, exportedMessages, roleCounts, type ExportOptions } from "./model";

export function exportJson(messages: readonly QuorelMessage[], label: string, options: ExportOptions, now = new Date()): string {
  const list = exportedMessages(messages, options);
  const first = list[0]?.message.timestamp;
  const last = list[list.length - 1]?.message.timestamp;
  const counts = roleCounts(list);
  const doc: Record<string, unknown> = { session: label, exportedAt: now.toISOString() };
  if (first && last) doc.dateRange = { start: first, end: last };
  doc.messageCount = { total: list.length, user: counts.user, assistant: counts.assistant };
  doc.messages = list.map((m) => {
    const out: Record<string, unknown> = {
      role: m.isUser ? "user" : "assistant",
      timestamp: m.message.timestamp,
      content: joinExtracted(m.parts),
    };
    if (!m.isUser) {
      const model = assistantModel(m);
      if (model !== null) out.model = model;
      if (m.message.usage !== undefined && m.message.usage !== null)
        out.usage = { input_tokens: m.inputTokens, output_tokens: m.outputTokens };
      if (m.message.costUSD !== undefined && m.message.costUSD !== null) out.costUSD = m.message.costUSD;
    }
    return out;
  });
  return JSON.stringify(doc, null, 2);
}
