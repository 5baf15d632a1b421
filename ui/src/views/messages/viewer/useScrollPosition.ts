// Where the reader is in the list: near its end (new messages are then followed), and whether
// the buttons to the top and to the bottom are offered.
import { useEffect, useState, type MutableRefObject } from "react";
import { useAppStore } from "../../../store";
import type { ScrollState } from "./scrollState";

const NEAR_EDGE_PX = 100;
const MIN_ITEMS_FOR_BUTTONS = 5;
const SCROLL_CHECK_MS = 100;
// Listeners wait until the opening scroll has settled.
export const LISTENER_DELAY_MS = 100;

export function useScrollPosition(scrollEl: HTMLDivElement | null, itemCount: number, state: MutableRefObject<ScrollState>) {
  const [buttons, setButtons] = useState({ top: false, bottom: false });
  useEffect(() => {
    const el = scrollEl;
    if (!el) return;
    let attached = false;
    let lastCheck = 0;
    let trailing: ReturnType<typeof setTimeout> | null = null;
    const check = () => {
      lastCheck = Date.now();
      const many = itemCount > MIN_ITEMS_FOR_BUTTONS;
      setButtons({ bottom: many && !state.current.nearBottom, top: many && el.scrollTop >= NEAR_EDGE_PX });
    };
    const onScroll = () => {
      try {
        const near = el.scrollHeight - el.scrollTop - el.clientHeight < NEAR_EDGE_PX;
        if (near !== state.current.nearBottom) {
          state.current.nearBottom = near;
          useAppStore.getState().setActiveSessionNearBottom(near);
        }
        // The buttons follow at most every 100 ms, and once more after the last scroll.
        if (Date.now() - lastCheck >= SCROLL_CHECK_MS) check();
        else if (!trailing) trailing = setTimeout(() => ((trailing = null), check()), SCROLL_CHECK_MS);
      } catch (e) {
        console.error("Scroll handler error:", e);
      }
    };
    const start = setTimeout(() => {
      attached = true;
      el.addEventListener("scroll", onScroll, { passive: true });
      check();
    }, LISTENER_DELAY_MS);
    return () => {
      clearTimeout(start);
      if (trailing) clearTimeout(trailing);
      if (attached) el.removeEventListener("scroll", onScroll);
    };
  }, [scrollEl, itemCount, state]);
  return buttons;
}
