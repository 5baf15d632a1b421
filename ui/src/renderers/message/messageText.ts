// Pure parts of the message text display: what a text is drawn as, and its preview.
import { withoutOpenFence } from "../text/textUtils";

export const PREVIEW_LINES = 12;

/** The text without fenced code blocks and inline code spans, so tags quoted as code do not count. */
export function withoutCode(text: string): string {
  return text.replace(/^(`{3,}|~{3,})[^\n]*\n[\s\S]*?(?:^\1[ \t]*$|(?![\s\S]))/gm, "").replace(/`[^`\n]+`/g, "");
}

const COMMAND_ELEMENT = /<(command-name|command-message|command-args|local-command-caveat|[\w-]*-stdout|[\w-]*-stderr)>[\s\S]*?<\/\1>/;
const TASK_NOTIFICATION = /<task-notification>[\s\S]*?<\/task-notification>/;

export type TextKind = "task-notification" | "command" | "plain";

export function textKind(text: string): TextKind {
  const prose = withoutCode(text);
  if (TASK_NOTIFICATION.test(prose)) return "task-notification";
  if (COMMAND_ELEMENT.test(prose)) return "command";
  return "plain";
}

const IMAGE_REFERENCE = /data:image\/[a-z0-9.+-]+;base64,[a-z0-9+/=]+|https?:\/\/\S+?\.(?:jpg|jpeg|png|gif|svg|webp)(?![^\s])/i;

/** The first image address inside a text and the text without it. */
export function firstImageReference(text: string): { url: string; rest: string } | null {
  const m = IMAGE_REFERENCE.exec(text);
  if (!m) return null;
  return { url: m[0], rest: (text.slice(0, m.index) + text.slice(m.index + m[0].length)).trim() };
}

/**
 * The first lines of a long text. A preview that would end inside a code fence loses its
 * trailing fence and blank lines, so the cut does not leave a block open.
 */
export function previewText(text: string): string | null {
  const lines = text.split("\n");
  if (lines.length <= PREVIEW_LINES) return null;
  return withoutOpenFence(lines.slice(0, PREVIEW_LINES)).join("\n");
}
