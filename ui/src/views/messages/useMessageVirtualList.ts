// The virtual list of message rows: estimated heights first, measured after drawing, and
// only the rows in view plus a margin on each side mounted.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useMemo } from "react";
import { estimateItemHeight, itemKey, measuredHeight, scrollIndexFor, type MessageListItem } from "./assembly";

export const OVERSCAN_ROWS = 12;

export function useMessageVirtualList(items: MessageListItem[], scrollElement: HTMLElement | null, insideSubagent: boolean, scrollMargin: number, leaders: ReadonlyMap<string, string>) {
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollElement,
    estimateSize: (i) => estimateItemHeight(items[i], insideSubagent),
    getItemKey: (i) => itemKey(items[i], i),
    overscan: OVERSCAN_ROWS,
    scrollMargin,
    measureElement: (el) => measuredHeight(el),
    useAnimationFrameWithResizeObserver: true,
  });

  const indexByUuid = useMemo(() => {
    const map = new Map<string, number>();
    items.forEach((it, i) => {
      if (it.type === "message" && it.message.uuid) map.set(it.message.uuid, i);
    });
    return map;
  }, [items]);

  const getScrollIndex = useCallback((uuid: string) => scrollIndexFor(indexByUuid, leaders, uuid), [indexByUuid, leaders]);

  const virtualRows = virtualizer.getVirtualItems();
  return { virtualizer, items, indexByUuid, virtualRows, totalSize: virtualizer.getTotalSize(), getScrollIndex };
}
