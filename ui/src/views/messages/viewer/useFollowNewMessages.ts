// New messages at the end of an open session scroll into view while the reader is at the end.
import { useEffect, type MutableRefObject } from "react";
import { useAppStore } from "../../../store";
import type { MessageListItem } from "../assembly";
import type { ScrollState, VirtualList } from "./scrollState";

export function useFollowNewMessages(
  items: readonly MessageListItem[],
  virtualizer: VirtualList["virtualizer"],
  positioned: boolean,
  scrollToBottom: () => void,
  state: MutableRefObject<ScrollState>,
): void {
  useEffect(() => {
    const s = state.current;
    const firstKey = items.length > 0 ? virtualizer.options.getItemKey(0) : null;
    // Grown at the end only: a page put in front changes the first row.
    const grew = items.length > s.lastLength && s.lastLength > 0;
    const sameStart = firstKey === s.lastFirstKey;
    const follow = grew && sameStart && s.nearBottom && !useAppStore.getState().targetMessageUuid && positioned;
    s.lastLength = items.length;
    s.lastFirstKey = firstKey as string | null;
    if (!follow) return;
    const f = requestAnimationFrame(scrollToBottom);
    return () => cancelAnimationFrame(f);
  }, [items, virtualizer, positioned, scrollToBottom, state]);
}
