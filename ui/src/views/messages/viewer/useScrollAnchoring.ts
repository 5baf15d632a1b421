// Where the list stands: at the bottom when a session opens, and on the same message, at the
// same distance from the top, when earlier messages are put above it.
import { useCallback, useEffect, useState, type MutableRefObject } from "react";
import { clearExpandState } from "../../../renderers/expand/expandState";
import { useAppStore } from "../../../store";
import { SETTLE_STEPS_MS, type ListInput, type ScrollState } from "./scrollState";

const BOTTOM_TOLERANCE_PX = 5;
const RETRY_MS = 50;

export interface ScrollAnchoringInput extends ListInput {
  sessionKey: string | null;
  isLoading: boolean;
  isLoadingMore: boolean;
  state: MutableRefObject<ScrollState>;
}

export function useScrollAnchoring({ list, latest, items, scrollEl, sessionKey, isLoading, isLoadingMore, state, later }: ScrollAnchoringInput) {
  const { virtualizer, indexByUuid } = list;
  const [positioned, setPositioned] = useState(false);

  const scrollToBottom = useCallback(() => {
    const el = scrollEl;
    if (!el) return;
    const count = virtualizer.options.count;
    if (count > 0) virtualizer.scrollToIndex(count - 1, { align: "end" });
    later(() => {
      el.scrollTop = el.scrollHeight;
      later(() => {
        if (el.scrollHeight - el.scrollTop - el.clientHeight > BOTTOM_TOLERANCE_PX) el.scrollTop = el.scrollHeight;
      }, RETRY_MS);
    }, RETRY_MS);
  }, [scrollEl, virtualizer, later]);

  const scrollToTop = useCallback(() => {
    if (virtualizer.options.count > 0) virtualizer.scrollToIndex(0, { align: "start" });
    else scrollEl?.scrollTo({ top: 0, behavior: "smooth" });
  }, [virtualizer, scrollEl]);

  // A new session starts unpositioned, followed, with every card closed.
  useEffect(() => {
    const s = state.current;
    s.lastLength = 0;
    s.lastFirstKey = null;
    s.nearBottom = true;
    s.positionedFor = null;
    s.anchor = null;
    setPositioned(false);
    clearExpandState();
    useAppStore.getState().setActiveSessionNearBottom(true);
  }, [sessionKey, state]);

  // Opening: at the bottom, unless a jump to a message is waiting.
  useEffect(() => {
    const s = state.current;
    if (!scrollEl || items.length === 0 || isLoading || sessionKey === null || s.positionedFor === sessionKey) return;
    s.positionedFor = sessionKey;
    setPositioned(true);
    if (useAppStore.getState().targetMessageUuid) return;
    let f2 = 0;
    const f1 = requestAnimationFrame(() => {
      f2 = requestAnimationFrame(() => {
        scrollToBottom();
        later(scrollToBottom, RETRY_MS);
      });
    });
    return () => {
      cancelAnimationFrame(f1);
      cancelAnimationFrame(f2);
    };
  }, [scrollEl, items.length, isLoading, sessionKey, scrollToBottom, later, state]);

  /** Loads the next earlier page, keeping the first message in view where it stands. */
  const requestEarlier = useCallback(() => {
    const { pagination: p } = useAppStore.getState();
    if (p.isLoadingMore || !p.hasMore) return;
    const el = scrollEl;
    if (el) {
      const top = el.scrollTop;
      for (const row of virtualizer.getVirtualItems()) {
        const it = items[row.index];
        if (row.end > top && it?.type === "message" && it.message.uuid) {
          state.current.anchor = { uuid: it.message.uuid, distance: row.start - top };
          break;
        }
      }
    }
    void useAppStore.getState().loadMoreMessages();
  }, [scrollEl, virtualizer, items, state]);

  // The page arrived: the anchor goes back to its distance, again while rows are measured.
  useEffect(() => {
    const s = state.current;
    const a = s.anchor;
    if (!a || isLoadingMore || !scrollEl) return;
    s.anchor = null;
    s.applyingAnchor = true;
    const apply = () => {
      const i = latest.current.indexByUuid.get(a.uuid);
      const m = i === undefined ? undefined : virtualizer.measurementsCache[i];
      if (m) scrollEl.scrollTop = m.start - a.distance;
    };
    apply();
    SETTLE_STEPS_MS.forEach((ms, n) =>
      later(() => {
        apply();
        if (n === SETTLE_STEPS_MS.length - 1) s.applyingAnchor = false;
      }, ms),
    );
  }, [items, isLoadingMore, scrollEl, indexByUuid, virtualizer, later, latest, state]);

  return { positioned, scrollToBottom, scrollToTop, requestEarlier };
}
