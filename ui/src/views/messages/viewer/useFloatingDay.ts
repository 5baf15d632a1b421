// The day of the first row in view, shown for a while over the list after it changes.
import { useEffect, useState } from "react";
import type { MessageListItem } from "../assembly";

const DATE_FADE_MS = 3_000;

/** The day label for the first rendered row: the nearest divider or dated message at or above it. */
export function dayLabelAt(items: readonly MessageListItem[], index: number): string | null {
  for (let i = Math.min(index, items.length - 1); i >= 0; i--) {
    const it = items[i]!;
    if (it.type === "date-divider") return it.timestamp;
    if (it.type === "message" && typeof it.message.timestamp === "string" && it.message.timestamp !== "") return it.message.timestamp;
  }
  return null;
}

export function useFloatingDay(items: readonly MessageListItem[], firstRendered: number) {
  const [visible, setVisible] = useState(false);
  useEffect(() => {
    if (firstRendered < 0) return;
    setVisible(true);
    const h = setTimeout(() => setVisible(false), DATE_FADE_MS);
    return () => clearTimeout(h);
  }, [firstRendered]);
  return { dayStamp: firstRendered >= 0 ? dayLabelAt(items, firstRendered) : null, visible };
}
