// What the viewer's hooks share about the list's scrolling: plain mutable fields read and
// written by effects and listeners, never drawn, so they live in one ref.
import { useCallback, useEffect, useRef, type MutableRefObject } from "react";
import type { MessageListItem } from "../assembly";
import type { useMessageVirtualList } from "../useMessageVirtualList";

export type VirtualList = ReturnType<typeof useMessageVirtualList>;

/** A row the reading position is kept on while earlier messages are put above it. */
export interface Anchor {
  uuid: string;
  distance: number;
}

export interface ScrollState {
  /** The reader is within reach of the end, so new messages are followed. */
  nearBottom: boolean;
  /** The session whose list was first brought into position. */
  positionedFor: string | null;
  anchor: Anchor | null;
  /** The anchor is being applied; the list must not ask for more pages meanwhile. */
  applyingAnchor: boolean;
  lastLength: number;
  lastFirstKey: string | null;
}

export const freshScrollState = (): ScrollState => ({
  nearBottom: true,
  positionedFor: null,
  anchor: null,
  applyingAnchor: false,
  lastLength: 0,
  lastFirstKey: null,
});

export const useScrollState = (): MutableRefObject<ScrollState> => useRef(freshScrollState());

export type Later = (fn: () => void, ms: number) => void;

/** What the hooks that move the list are given. */
export interface ListInput {
  list: VirtualList;
  /** The list as it is when a timer fires. */
  latest: MutableRefObject<VirtualList>;
  items: readonly MessageListItem[];
  scrollEl: HTMLDivElement | null;
  later: Later;
}

/** Timers the view owns: all of them are dropped when the session changes or the view goes. */
export function useViewerTimers(sessionKey: string | null): Later {
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const later = useCallback<Later>((fn, ms) => {
    const h = setTimeout(() => {
      timers.current.delete(h);
      fn();
    }, ms);
    timers.current.add(h);
  }, []);
  useEffect(() => {
    const set = timers.current;
    return () => {
      for (const h of set) clearTimeout(h);
      set.clear();
    };
  }, [sessionKey]);
  return later;
}

// Positions are applied again at these delays while the rows around them are measured.
export const SETTLE_STEPS_MS = [50, 200, 450];
