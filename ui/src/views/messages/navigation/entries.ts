// The navigator's lines and the minimap's marks: one entry per shown message, with its
// kind, a short preview and, for agent updates, the task status.
import { classifyMessage, isEmptyMessage, isFailedTaskStatus, parseTaskNotifications, toolUseOf, type MessageKind, type QuorelMessage } from "../../../renderers/content/model";
import { detectParallelTasks } from "../assembly";

export interface KindStyle {
  labelKey: string;
  label: string;
  priority: number;
  color: string;
  alpha: number;
  width: number;
}

export const KIND_STYLES: Record<MessageKind, KindStyle> = {
  prompt: { labelKey: "navigator.kind.prompt", label: "Prompt", priority: 8, color: "--info", alpha: 1, width: 1 },
  command: { labelKey: "navigator.kind.command", label: "Command", priority: 7, color: "--info", alpha: 1, width: 0.7 },
  "agent-update": { labelKey: "navigator.kind.agentUpdate", label: "Agent update", priority: 6, color: "--tool-task", alpha: 1, width: 0.8 },
  summary: { labelKey: "navigator.kind.summary", label: "Summary", priority: 5, color: "--tool-mcp", alpha: 1, width: 0.9 },
  reply: { labelKey: "navigator.kind.reply", label: "Reply", priority: 4, color: "--warning", alpha: 0.55, width: 0.7 },
  tool: { labelKey: "navigator.kind.tool", label: "Tool", priority: 3, color: "--muted-foreground", alpha: 0.3, width: 0.5 },
  context: { labelKey: "navigator.kind.context", label: "Injected context", priority: 2, color: "--muted-foreground", alpha: 0.25, width: 0.4 },
  system: { labelKey: "navigator.kind.system", label: "System", priority: 1, color: "--muted-foreground", alpha: 0.25, width: 0.4 },
};

export const kindStyle = (kind: string): KindStyle => KIND_STYLES[kind as MessageKind] ?? KIND_STYLES.system;

export interface NavigatorEntry {
  uuid: string;
  role: "user" | "assistant" | "system" | "summary";
  kind: MessageKind;
  preview: string;
  status?: string;
  timestamp?: string;
  hasToolUse: boolean;
  turnIndex: number;
}

const SKIPPED = new Set(["progress", "queue-operation", "file-history-snapshot"]);
const PREVIEW_MAX = 100;
const BREAK_AFTER = 70;

/** Cuts a preview to 100 characters, at a late blank when there is one, and marks the cut. */
export function cutPreview(text: string): string {
  if (text.length <= PREVIEW_MAX) return text;
  const head = text.slice(0, PREVIEW_MAX);
  const blank = head.lastIndexOf(" ");
  return `${blank > BREAK_AFTER ? head.slice(0, blank) : head}…`;
}

const inner = (text: string, tag: string) => new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`).exec(text)?.[1]?.trim();
const stripTags = (text: string) => text.replace(/<[^>]+>/g, "").replace(/\s+/g, " ").trim();

function previewOf(m: QuorelMessage, kind: MessageKind, text: string | null, summary: string | undefined): string {
  if (kind === "agent-update" && summary) return summary;
  if (text !== null) {
    if (kind === "command") {
      const name = inner(text, "command-name");
      if (name === undefined) return stripTags(text);
      const args = inner(text, "command-args");
      return args ? `${name} ${args}` : name;
    }
    return stripTags(text);
  }
  return toolUseOf(m)?.name ?? "";
}

function roleOf(m: QuorelMessage): NavigatorEntry["role"] {
  return m.type === "user" || m.type === "assistant" || m.type === "summary" ? m.type : "system";
}

/** `detected` is `detectParallelTasks(messages)` when the caller already has it. */
export function navigatorEntries(messages: readonly QuorelMessage[], showParallelTasks: boolean, detected?: ReadonlySet<QuorelMessage>): NavigatorEntry[] {
  const parallel = showParallelTasks ? null : (detected ?? detectParallelTasks(messages));
  const entries: NavigatorEntry[] = [];
  for (const m of messages) {
    if (parallel?.has(m)) continue;
    if ((m.type !== undefined && SKIPPED.has(m.type)) || isEmptyMessage(m) || typeof m.uuid !== "string") continue;
    const c = classifyMessage(m);
    const entry: NavigatorEntry = {
      uuid: m.uuid,
      role: roleOf(m),
      kind: c.kind,
      preview: cutPreview(previewOf(m, c.kind, c.text, c.notification?.summary)),
      hasToolUse: toolUseOf(m) !== null,
      turnIndex: entries.length + 1,
    };
    if (m.timestamp !== undefined) entry.timestamp = m.timestamp;
    if (c.kind === "agent-update" && c.text !== null) {
      const statuses = parseTaskNotifications(c.text).map((n) => n.status).filter((s): s is string => s !== undefined);
      const status = statuses.find(isFailedTaskStatus) ?? statuses[0];
      if (status !== undefined) entry.status = status;
    }
    entries.push(entry);
  }
  return entries;
}

export function shownEntries(entries: readonly NavigatorEntry[], userOnly: boolean, filterText: string, label: (kind: MessageKind) => string): NavigatorEntry[] {
  const q = filterText.trim().toLowerCase();
  return entries.filter((e) => {
    if (userOnly && e.kind !== "prompt" && e.kind !== "command") return false;
    if (q === "") return true;
    return e.preview.toLowerCase().includes(q) || label(e.kind).toLowerCase().includes(q);
  });
}

export function estimateEntryHeight(entry: NavigatorEntry | undefined): number {
  if (!entry) return 60;
  const lines = Math.min(2, Math.max(1, Math.ceil(entry.preview.length / 40)));
  return 34 + 20 * lines;
}

// ---- minimap ------------------------------------------------------------------------

export interface MinimapItem {
  start: number;
  size: number;
  kind: MessageKind | null;
  failed: boolean;
}

export interface MinimapRow {
  kind: MessageKind;
  failed: boolean;
}

/** Which kind paints each pixel row of the strip: the kind of highest priority covering it. */
export function minimapRows(items: readonly MinimapItem[], offset: number, contentHeight: number, stripHeight: number): (MinimapRow | null)[] {
  const rows: (MinimapRow | null)[] = new Array(Math.max(0, Math.ceil(stripHeight))).fill(null);
  if (contentHeight <= 0) return rows;
  const scale = stripHeight / contentHeight;
  for (const it of items) {
    if (it.size <= 0 || it.kind === null) continue;
    const from = Math.floor((it.start + offset) * scale);
    let to = Math.ceil((it.start + offset + it.size) * scale);
    if (it.kind === "prompt") to = Math.max(to, from + 2);
    const p = KIND_STYLES[it.kind].priority;
    for (let y = Math.max(0, from); y < Math.min(rows.length, to); y++) {
      const cur = rows[y];
      if (!cur || KIND_STYLES[cur.kind].priority < p) rows[y] = { kind: it.kind, failed: it.failed };
      else if (cur.kind === it.kind && it.failed) cur.failed = true;
    }
  }
  return rows;
}

export const markWidth = (stripWidth: number, kind: MessageKind) => Math.max(3, (stripWidth - 2 * 5 - 7) * KIND_STYLES[kind].width);

/** The scroll position a press at `y` in the strip asks for. */
export function minimapScrollTarget(y: number, stripHeight: number, scrollHeight: number, viewportHeight: number): number {
  const ratio = scrollHeight > 0 ? stripHeight / scrollHeight : 0;
  if (ratio === 0) return 0;
  const target = y / ratio - viewportHeight / 2;
  return Math.min(Math.max(0, target), Math.max(0, scrollHeight - viewportHeight));
}
