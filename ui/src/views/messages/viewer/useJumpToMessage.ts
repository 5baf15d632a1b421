// Reaching a chosen message: the current search hit, or a target (a navigator entry, a link),
// loading earlier pages until it is among the loaded ones.
import { useCallback, useEffect, useRef } from "react";
import { useAppStore } from "../../../store";
import type { SessionSearchMatch } from "../../../store/slices/sessionSearch";
import { SETTLE_STEPS_MS, type ListInput } from "./scrollState";

const MATCH_SCROLL_DELAY_MS = 100;
const TARGET_CLEAR_MS = 3_000;

export interface JumpInput extends ListInput {
  currentMatch: SessionSearchMatch | undefined;
  targetMessageUuid: string | null;
}

export function useJumpToMessage({ list, latest, items, scrollEl, currentMatch, targetMessageUuid, later }: JumpInput): void {
  const { virtualizer, indexByUuid, getScrollIndex } = list;
  // The message a lookup is loading pages for; one at a time.
  const lookup = useRef<string | null>(null);
  const ensureLoaded = useCallback((uuid: string, onMissing?: () => void) => {
    if (lookup.current !== null) return;
    lookup.current = uuid;
    void useAppStore
      .getState()
      .ensureMessageLoaded(uuid)
      .then((ok) => {
        if (!ok) onMissing?.();
      })
      .finally(() => {
        lookup.current = null;
      });
  }, []);

  // The current search hit: its marked occurrence in the middle of the view.
  useEffect(() => {
    if (!currentMatch || !scrollEl) return;
    const uuid = currentMatch.messageUuid;
    if (!indexByUuid.has(uuid)) {
      if (useAppStore.getState().pagination.hasMore) ensureLoaded(uuid);
      return;
    }
    const h = setTimeout(() => {
      const rowSel = `[data-message-uuid="${CSS.escape(uuid)}"]`;
      const current = () => scrollEl.querySelector(`${rowSel} [data-search-highlight="current"]`);
      const hit = current();
      if (hit) {
        hit.scrollIntoView({ block: "center", behavior: "smooth" });
        return;
      }
      const index = latest.current.getScrollIndex(uuid);
      if (index !== undefined) {
        virtualizer.scrollToIndex(index, { align: "center" });
        later(() => (current() ?? scrollEl.querySelector(rowSel))?.scrollIntoView({ block: "center", behavior: "smooth" }), MATCH_SCROLL_DELAY_MS);
      } else {
        scrollEl.querySelector(rowSel)?.scrollIntoView({ block: "center", behavior: "smooth" });
      }
    }, MATCH_SCROLL_DELAY_MS);
    return () => clearTimeout(h);
  }, [currentMatch, indexByUuid, scrollEl, virtualizer, ensureLoaded, later, latest]);

  // A target: at the top of the view, outlined for a while, then let go.
  const scrolledTarget = useRef<string | null>(null);
  useEffect(() => {
    if (!targetMessageUuid) {
      scrolledTarget.current = null;
      return;
    }
    if (!scrollEl || items.length === 0 || scrolledTarget.current === targetMessageUuid) return;
    const index = getScrollIndex(targetMessageUuid);
    const clear = () => useAppStore.getState().clearTargetMessage();
    if (index === undefined) {
      if (useAppStore.getState().pagination.hasMore) ensureLoaded(targetMessageUuid, clear);
      else if (lookup.current === null) clear();
      return;
    }
    scrolledTarget.current = targetMessageUuid;
    const show = (behavior?: "smooth") => {
      const i = latest.current.getScrollIndex(targetMessageUuid);
      if (i !== undefined) virtualizer.scrollToIndex(i, { align: "start", ...(behavior ? { behavior } : {}) });
    };
    // The last step scrolls smoothly.
    SETTLE_STEPS_MS.forEach((ms, n) => later(() => show(n === SETTLE_STEPS_MS.length - 1 ? "smooth" : undefined), ms));
    later(() => {
      if (useAppStore.getState().targetMessageUuid === targetMessageUuid) clear();
    }, TARGET_CLEAR_MS);
  }, [targetMessageUuid, scrollEl, items, getScrollIndex, virtualizer, ensureLoaded, later, latest]);
}
