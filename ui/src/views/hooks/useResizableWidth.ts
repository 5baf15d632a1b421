import { useCallback, useEffect, useRef, useState } from "react";

export function storedWidth(raw: string | null, def: number, min: number, max: number): number {
  if (raw === null || !/^-?\d+$/.test(raw.trim())) return def;
  const n = Number(raw);
  return n >= min && n <= max ? n : def;
}

function readStored(key: string | undefined): string | null {
  if (!key) return null;
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function useResizableWidth(options: {
  defaultWidth: number;
  min: number;
  max: number;
  storageKey?: string;
  direction?: "right" | "left";
}) {
  const { defaultWidth, min, max, storageKey, direction = "right" } = options;
  const [width, setWidth] = useState(() => storedWidth(readStored(storageKey), defaultWidth, min, max));
  const [isResizing, setIsResizing] = useState(false);
  const start = useRef<{ x: number; width: number } | null>(null);

  useEffect(() => {
    if (!storageKey || isResizing) return;
    try {
      localStorage.setItem(storageKey, String(Math.round(width)));
    } catch {
      // Width is not worth an error.
    }
  }, [width, isResizing, storageKey]);

  useEffect(() => {
    if (!isResizing) return;
    const onMove = (e: PointerEvent) => {
      if (!start.current) return;
      const dx = e.clientX - start.current.x;
      const next = start.current.width + (direction === "left" ? -dx : dx);
      setWidth(Math.min(max, Math.max(min, next)));
    };
    const onUp = () => {
      start.current = null;
      setIsResizing(false);
    };
    const body = document.body.style;
    const prev = { userSelect: body.userSelect, cursor: body.cursor };
    body.userSelect = "none";
    body.cursor = "col-resize";
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    return () => {
      body.userSelect = prev.userSelect;
      body.cursor = prev.cursor;
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
    };
  }, [isResizing, direction, min, max]);

  const onHandlePointerDown = useCallback(
    (e: { clientX: number; preventDefault(): void }) => {
      e.preventDefault();
      start.current = { x: e.clientX, width };
      setIsResizing(true);
    },
    [width],
  );

  return { width, isResizing, onHandlePointerDown };
}
