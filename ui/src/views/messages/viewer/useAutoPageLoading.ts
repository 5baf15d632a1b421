// Earlier pages load by themselves when the reader comes near the top of an open session.
import { useEffect, type MutableRefObject } from "react";
import { useAppStore } from "../../../store";
import type { ScrollState } from "./scrollState";
import { LISTENER_DELAY_MS } from "./useScrollPosition";

const AUTO_LOAD_PX = 300;

export function useAutoPageLoading(
  scrollEl: HTMLDivElement | null,
  itemCount: number,
  sessionKey: string | null,
  requestEarlier: () => void,
  state: MutableRefObject<ScrollState>,
): void {
  useEffect(() => {
    const el = scrollEl;
    if (!el) return;
    let attached = false;
    const onScroll = () => {
      try {
        const s = state.current;
        const p = useAppStore.getState().pagination;
        // Not before the session was positioned, nor while a page is being put in place.
        if (s.positionedFor === sessionKey && el.scrollTop < AUTO_LOAD_PX && !s.applyingAnchor && p.hasMore && !p.isLoadingMore) requestEarlier();
      } catch (e) {
        console.error("Scroll handler error:", e);
      }
    };
    const start = setTimeout(() => {
      attached = true;
      el.addEventListener("scroll", onScroll, { passive: true });
    }, LISTENER_DELAY_MS);
    return () => {
      clearTimeout(start);
      if (attached) el.removeEventListener("scroll", onScroll);
    };
  }, [scrollEl, itemCount, sessionKey, requestEarlier, state]);
}
