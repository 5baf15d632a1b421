// What the three export formats share: which messages enter, their parts after the content
// filter, their times and the token line.
import {
  extractContent,
  filterExtracted,
  isExportableMessage,
  type ContentTypeFilter,
  type ExtractedContent,
} from "../../../renderers/content/extract";
import type { QuorelMessage } from "../../../renderers/content/model";

export interface ExportOptions {
  /** Set only while the message filter is active; assistant parts are filtered by it. */
  contentTypes?: ContentTypeFilter;
  includeSidechain?: boolean;
}

export interface ExportedMessage {
  message: QuorelMessage;
  isUser: boolean;
  parts: ExtractedContent[];
  inputTokens?: number;
  outputTokens?: number;
}

const tokenCount = (usage: unknown, key: string): number | undefined => {
  if (typeof usage !== "object" || usage === null) return undefined;
  const v = (usage as Record<string, unknown>)[key];
  return typeof v === "number" && Number.isFinite(v) ? v : undefined;
};

export function exportedMessages(messages: readonly QuorelMessage[], options: ExportOptions): ExportedMessage[] {
  const includeSidechain = options.includeSidechain ?? false;
  return messages
    .filter((m) => isExportableMessage(m, { includeSidechain }))
    .map((message) => {
      const isUser = message.type === "user";
      const all = extractContent(message.content);
      const parts = !isUser && options.contentTypes ? filterExtracted(all, options.contentTypes) : all;
      return {
        message,
        isUser,
        parts,
        inputTokens: tokenCount(message.usage, "input_tokens"),
        outputTokens: tokenCount(message.usage, "output_tokens"),
      };
    });
}

export function roleCounts(list: readonly ExportedMessage[]): { user: number; assistant: number } {
  let user = 0;
  let assistant = 0;
  for (const m of list) {
    if (m.message.type === "user") user++;
    else if (m.message.type === "assistant") assistant++;
  }
  return { user, assistant };
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

function readTime(text: string | undefined): Date | null {
  if (text === undefined || text === "") return null;
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** The local date, "YYYY-MM-DD"; a time that cannot be read is returned unchanged. */
export function formatDate(text: string): string {
  const d = readTime(text);
  if (!d) return text;
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// "h23" rather than hour12: false, which some engines print as 24:00:00 at midnight.
const TIME = new Intl.DateTimeFormat("en-US", { hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" });

/** The local time of day, 24-hour with seconds; a time that cannot be read is returned unchanged. */
export function formatTime(text: string): string {
  const d = readTime(text);
  return d ? TIME.format(d) : text;
}

export const formatDateTime = (text: string): string => {
  const d = readTime(text);
  return d ? `${formatDate(text)} ${formatTime(text)}` : text;
};

/** "first ~ last", with a single date when both ends fall on the same day; empty without a first time. */
export function dateRangeText(list: readonly ExportedMessage[]): string {
  const first = list[0]?.message.timestamp;
  const last = list[list.length - 1]?.message.timestamp;
  if (!first) return "";
  const end = last ?? first;
  if (formatDate(first) === formatDate(end)) return `${formatDate(first)} ~ ${formatTime(end)}`;
  return `${formatDate(first)} ${formatTime(first)} ~ ${formatDate(end)} ${formatTime(end)}`;
}

/** "Tokens: in: … / out: … · $…" for an assistant message with known counts, else none. */
export function tokenLine(m: ExportedMessage): string | null {
  if (m.isUser || m.message.usage === undefined || m.message.usage === null) return null;
  const counts: string[] = [];
  if (m.inputTokens !== undefined) counts.push(`in: ${m.inputTokens.toLocaleString()}`);
  if (m.outputTokens !== undefined) counts.push(`out: ${m.outputTokens.toLocaleString()}`);
  if (counts.length === 0) return null;
  const cost = typeof m.message.costUSD === "number" ? ` · $${m.message.costUSD.toFixed(4)}` : "";
  return `Tokens: ${counts.join(" / ")}${cost}`;
}

export const roleLabel = (m: ExportedMessage) => (m.isUser ? "User" : "Assistant");
export const assistantModel = (m: ExportedMessage): string | null =>
  !m.isUser && typeof m.message.model === "string" && m.message.model !== "" ? m.message.model : null;
