// The plain rules of capture mode: which rows a screenshot holds, how many count, the name of
// the saved picture and the size read from its PNG header.
import type { MessageItem, MessageListItem } from "../messages/assembly";

/** More rows than this make a picture too tall to be useful and slow to render. */
export const MAX_CAPTURE_MESSAGES = 50;
export const CAPTURE_WIDTH = 800;
export const CAPTURE_PIXEL_RATIO = 2;
export const CAPTURE_WAIT_MS = 3_000;
export const NOTICE_MS = 3_000;
export const FALLBACK_BACKGROUND = "#09090b";

const isMember = (i: MessageItem) => i.isGroupMember || i.isProgressGroupMember || i.isTaskOperationGroupMember;

/** The uuids selection ranges run over: message rows that are not group members, in list order. */
export function captureOrder(items: readonly MessageListItem[]): string[] {
  const out: string[] = [];
  for (const i of items) if (i.type === "message" && !isMember(i) && i.message.uuid) out.push(i.message.uuid);
  return out;
}

/** Selected uuids that are not hidden: a message hidden after it was selected is not captured. */
export function selectedCaptureCount(selected: readonly string[], hidden: readonly string[]): number {
  const h = new Set(hidden);
  return selected.filter((id) => !h.has(id)).length;
}

/**
 * The rows drawn into the picture, in list order. A continuation row loses its header only
 * when the row it continues is drawn above it; first in the picture it shows the header.
 */
export function captureItems(items: readonly MessageListItem[], selected: readonly string[], hidden: readonly string[]): MessageItem[] {
  const chosen = new Set(selected);
  for (const h of hidden) chosen.delete(h);
  const rows = items.filter((i): i is MessageItem => i.type === "message" && !isMember(i) && chosen.has(i.message.uuid ?? ""));
  const first = rows[0];
  if (first?.isContinuation) rows[0] = { ...first, isContinuation: false };
  return rows;
}

/** "capture-<8 of the session id>-<UTC time, 19 characters>.png". */
export function captureFileName(sessionId: string | null | undefined, now: Date): string {
  const id = sessionId ? sessionId.slice(0, 8) : "capture";
  const stamp = now.toISOString().replace(/[:.]/g, "-").slice(0, 19);
  return `capture-${id}-${stamp}.png`;
}

/** Width and height from a PNG's header; null when the bytes are no PNG or the size is 0. */
export function pngSize(bytes: Uint8Array): { width: number; height: number } | null {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (bytes.length < 24 || signature.some((b, i) => bytes[i] !== b)) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const width = view.getUint32(16);
  const height = view.getUint32(20);
  return width > 0 && height > 0 ? { width, height } : null;
}

/** The page's background, so that the picture matches the theme; transparent counts as none. */
export function pageBackground(): string {
  const c = typeof document !== "undefined" ? getComputedStyle(document.body).backgroundColor : "";
  if (!c || c === "transparent" || /^rgba\(\s*0,\s*0,\s*0,\s*0\s*\)$/.test(c)) return FALLBACK_BACKGROUND;
  return c;
}

export const ZOOM_MIN = 0.1;
export const ZOOM_MAX = 5;
export const ZOOM_STEP = 0.25;
const FIT_MARGIN = 32;

export interface Point {
  x: number;
  y: number;
}

/** One step in or out, kept inside the allowed range. */
export function stepZoom(zoom: number, direction: 1 | -1): number {
  const next = Math.round((zoom + direction * ZOOM_STEP) * 1000) / 1000;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, next));
}

/** The pan that keeps the image point under the pointer in place across a zoom change. */
export function panAround(pointer: Point, oldZoom: number, newZoom: number, pan: Point): Point {
  const k = newZoom / oldZoom;
  return { x: pointer.x - k * (pointer.x - pan.x), y: pointer.y - k * (pointer.y - pan.y) };
}

/** The zoom (never above 1) and pan that show the whole image centred in the view. */
export function fitView(view: { width: number; height: number }, image: { width: number; height: number }): { zoom: number; pan: Point } {
  const aw = Math.max(view.width - FIT_MARGIN, 1);
  const ah = Math.max(view.height - FIT_MARGIN, 1);
  const zoom = Math.min(aw / image.width, ah / image.height, 1);
  return { zoom, pan: { x: FIT_MARGIN / 2 + (aw - image.width * zoom) / 2, y: FIT_MARGIN / 2 + (ah - image.height * zoom) / 2 } };
}
