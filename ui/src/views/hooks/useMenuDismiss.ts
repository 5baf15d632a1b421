// Closing a context menu drawn at the pointer: a press outside it, Escape, or a resized window.
import { useEffect, useRef } from "react";

export interface MenuDismissOptions {
  /**
   * Also close when anything scrolls. Scrolling and resizing then count only from the frame
   * after the menu opened, since opening it from the keyboard may scroll its row into view.
   */
  closeOnScroll?: boolean;
}

/** While `menu` is set, closes it (the element matching `menuSelector`) as described above; a new `menu` starts afresh. */
export function useMenuDismiss(menu: object | null, menuSelector: string, close: () => void, { closeOnScroll = false }: MenuDismissOptions = {}): void {
  const latestClose = useRef(close);
  latestClose.current = close;
  useEffect(() => {
    if (!menu) return;
    const dismiss = () => latestClose.current();
    let armed = !closeOnScroll;
    const frame = closeOnScroll ? requestAnimationFrame(() => (armed = true)) : 0;
    const onDown = (e: MouseEvent) => {
      if (!(e.target as Element | null)?.closest?.(menuSelector)) dismiss();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") dismiss();
    };
    const onMove = () => {
      if (armed) dismiss();
    };
    window.addEventListener("mousedown", onDown);
    window.addEventListener("keydown", onKey);
    window.addEventListener("resize", onMove);
    if (closeOnScroll) window.addEventListener("scroll", onMove, true);
    return () => {
      if (closeOnScroll) {
        cancelAnimationFrame(frame);
        window.removeEventListener("scroll", onMove, true);
      }
      window.removeEventListener("mousedown", onDown);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("resize", onMove);
    };
  }, [menu, menuSelector, closeOnScroll]);
}
