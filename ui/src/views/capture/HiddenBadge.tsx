// A run of hidden messages in capture mode: a thin row in the list and, in a layer above the
// page, a round badge with the count at its left. The badge lives outside the list so that the
// rows' transforms and the scroll area's clipping do not cut it or its menu off.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { useAppStore } from "../../store";

interface Place {
  top: number;
  left: number;
}

/** Where the badge goes: the left of the row, or nowhere while the row is scrolled out of view. */
function measure(row: HTMLElement): Place | null {
  const r = row.getBoundingClientRect();
  const area = row.closest<HTMLElement>("[data-testid='message-scroll-area']")?.getBoundingClientRect();
  const mid = r.top + r.height / 2;
  if (area && (mid < area.top || mid > area.bottom)) return null;
  return { top: mid, left: r.left };
}

function useRowPlace(row: React.RefObject<HTMLElement | null>): Place | null {
  const [place, setPlace] = useState<Place | null>(null);
  useLayoutEffect(() => {
    const el = row.current;
    if (!el) return;
    let frame = 0;
    const update = () => {
      frame = 0;
      const next = measure(el);
      setPlace((p) => (p?.top === next?.top && p?.left === next?.left ? p : next));
    };
    // Scrolling fires many events per frame; one measurement per frame is enough.
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(update);
    };
    update();
    window.addEventListener("scroll", schedule, true);
    window.addEventListener("resize", schedule);
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(schedule) : null;
    if (el.parentElement) ro?.observe(el.parentElement);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      window.removeEventListener("scroll", schedule, true);
      window.removeEventListener("resize", schedule);
      ro?.disconnect();
    };
  }, [row]);
  return place;
}

export function HiddenBadge({ count, uuids }: { count: number; uuids: string[] }) {
  const { t } = useTranslation();
  const row = useRef<HTMLDivElement>(null);
  const badge = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const place = useRowPlace(row);
  const { restoreMessages, showMessage } = useAppStore.getState();

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node;
      if (!menu.current?.contains(target) && !badge.current?.contains(target)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setOpen(false);
      badge.current?.focus();
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const label = t("captureMode.hiddenCount", { count });
  return (
    <div ref={row} className="mx-4 my-1 h-4 border-t border-dashed border-border" data-testid="hidden-placeholder">
      {place &&
        createPortal(
          <>
            <button
              ref={badge}
              type="button"
              aria-label={label}
              title={label}
              aria-haspopup="menu"
              aria-expanded={open}
              onClick={() => setOpen((o) => !o)}
              className="fixed z-[9998] flex h-6 min-w-6 -translate-y-1/2 items-center justify-center rounded-full bg-muted px-1.5 text-px11 font-medium text-foreground shadow ring-1 ring-border hover:bg-accent"
              style={{ top: place.top, left: place.left }}
              data-testid="hidden-badge"
            >
              {count}
            </button>
            {open && (
              <div ref={menu} role="menu" className="fixed z-[9999] min-w-40 rounded border border-border bg-popover p-1 text-px12 shadow-lg" style={{ top: place.top + 14, left: place.left }}>
                {uuids.length > 1 && (
                  <button type="button" role="menuitem" onClick={() => restoreMessages(uuids)} className="block w-full rounded px-2 py-1 text-left font-medium hover:bg-muted">
                    {t("captureMode.restoreAll")} ({uuids.length})
                  </button>
                )}
                {uuids.map((id) => (
                  <button key={id} type="button" role="menuitem" onClick={() => showMessage(id)} className="block w-full rounded px-2 py-1 text-left font-mono hover:bg-muted">
                    {id.slice(0, 8)}...
                  </button>
                ))}
              </div>
            )}
          </>,
          document.body,
        )}
    </div>
  );
}
