// A strip at the viewer's right edge that paints the whole session by message kind, with
// the visible part outlined; pressing or dragging on it scrolls the list there.
import type { VirtualItem, Virtualizer } from "@tanstack/react-virtual";
import { useEffect, useRef, type PointerEvent as ReactPointerEvent } from "react";
import { classifyMessage, isFailedTaskStatus, type MessageKind } from "../../../renderers/content/model";
import type { MessageListItem } from "../assembly";
import { KIND_STYLES, markWidth, minimapRows, minimapScrollTarget, type MinimapItem } from "./entries";

export const MINIMAP_WIDTH = 64;
const MARK_X = 5;

export interface SessionMinimapProps {
  virtualizer: Virtualizer<HTMLElement, Element>;
  items: readonly MessageListItem[];
  virtualRows: readonly VirtualItem[];
  totalSize: number;
  scrollElement: HTMLElement | null;
  scrollMargin: number;
}

function kindOf(item: MessageListItem | undefined): { kind: MessageKind | null; failed: boolean } {
  if (item?.type !== "message") return { kind: null, failed: false };
  const c = classifyMessage(item.message);
  return { kind: c.kind, failed: c.kind === "agent-update" && isFailedTaskStatus(c.notification?.status) };
}

export function SessionMinimap({ virtualizer, items, virtualRows, totalSize, scrollElement, scrollMargin }: SessionMinimapProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const stripRef = useRef<HTMLDivElement>(null);
  const markerRef = useRef<HTMLDivElement>(null);
  const kinds = useRef(new Map<MessageListItem, ReturnType<typeof kindOf>>());

  // Painting, coalesced into one per frame.
  useEffect(() => {
    const strip = stripRef.current;
    const canvas = canvasRef.current;
    if (!strip || !canvas) return;
    let frame = 0;
    const paint = () => {
      frame = 0;
      const el = scrollElement;
      const width = strip.clientWidth;
      const height = strip.clientHeight;
      const dpr = window.devicePixelRatio || 1;
      canvas.width = Math.round(width * dpr);
      canvas.height = Math.round(height * dpr);
      const ctx = canvas.getContext("2d");
      if (!ctx || !el) return;
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.clearRect(0, 0, width, height);
      const contentHeight = el.scrollHeight || scrollMargin + totalSize;
      const container = el.querySelector<HTMLElement>('[data-testid="message-rows"]');
      const offset = (container ? container.offsetTop : 0) - scrollMargin;
      const measured: MinimapItem[] = virtualizer.measurementsCache.map((m) => {
        const item = items[m.index];
        let k = item ? kinds.current.get(item) : undefined;
        if (item && !k) {
          k = kindOf(item);
          kinds.current.set(item, k);
        }
        return { start: m.start, size: m.size, kind: k?.kind ?? null, failed: k?.failed ?? false };
      });
      const rows = minimapRows(measured, offset, contentHeight, height);
      const style = getComputedStyle(document.documentElement);
      const colours = new Map<string, string>();
      const colour = (v: string) => {
        if (!colours.has(v)) colours.set(v, style.getPropertyValue(v).trim());
        return colours.get(v)!;
      };
      rows.forEach((row, y) => {
        if (!row) return;
        const s = KIND_STYLES[row.kind];
        const c = colour(row.failed ? "--destructive" : s.color);
        if (!c) return;
        ctx.globalAlpha = s.alpha;
        ctx.fillStyle = c;
        ctx.fillRect(MARK_X, y, markWidth(width, row.kind), 1);
      });
      ctx.globalAlpha = 1;
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(paint);
    };
    schedule();
    const ro = new ResizeObserver(schedule);
    ro.observe(strip);
    const mo = new MutationObserver(schedule);
    mo.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
    return () => {
      if (frame) cancelAnimationFrame(frame);
      ro.disconnect();
      mo.disconnect();
    };
  }, [virtualizer, items, virtualRows, totalSize, scrollElement, scrollMargin]);

  // The viewport marker follows the scroll position.
  useEffect(() => {
    const el = scrollElement;
    const strip = stripRef.current;
    if (!el || !strip) return;
    let frame = 0;
    const update = () => {
      frame = 0;
      const ratio = el.scrollHeight > 0 ? strip.clientHeight / el.scrollHeight : 0;
      const marker = markerRef.current;
      if (!marker) return;
      marker.style.top = `${el.scrollTop * ratio}px`;
      marker.style.height = `${Math.max(6, el.clientHeight * ratio)}px`;
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(update);
    };
    schedule();
    el.addEventListener("scroll", schedule, { passive: true });
    const ro = new ResizeObserver(schedule);
    ro.observe(el);
    ro.observe(strip);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      el.removeEventListener("scroll", schedule);
      ro.disconnect();
    };
  }, [scrollElement, totalSize]);

  const scrollTo = (e: ReactPointerEvent<HTMLDivElement>) => {
    const el = scrollElement;
    const strip = stripRef.current;
    if (!el || !strip) return;
    const y = e.clientY - strip.getBoundingClientRect().top;
    el.scrollTop = minimapScrollTarget(y, strip.clientHeight, el.scrollHeight, el.clientHeight);
  };

  return (
    <div
      ref={stripRef}
      aria-hidden="true"
      data-testid="session-minimap"
      className="absolute bottom-0 right-0 top-0 cursor-pointer border-l border-border bg-background/60"
      style={{ width: MINIMAP_WIDTH }}
      onPointerDown={(e) => {
        e.currentTarget.setPointerCapture(e.pointerId);
        scrollTo(e);
      }}
      onPointerMove={(e) => {
        if (e.currentTarget.hasPointerCapture(e.pointerId)) scrollTo(e);
      }}
      onPointerUp={(e) => e.currentTarget.releasePointerCapture(e.pointerId)}
      onPointerCancel={(e) => e.currentTarget.releasePointerCapture(e.pointerId)}
    >
      <canvas ref={canvasRef} className="h-full w-full" />
      <div ref={markerRef} data-testid="session-minimap-viewport" className="pointer-events-none absolute left-0 right-0 rounded-sm border border-ring/60 bg-ring/10" />
    </div>
  );
}
