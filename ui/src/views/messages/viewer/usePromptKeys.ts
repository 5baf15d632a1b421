// Alt+ArrowUp and Alt+ArrowDown move to the previous or next prompt of the reader's own.
import { useEffect } from "react";
import { classifyMessage, isRealPrompt } from "../../../renderers/content/model";
import { useAppStore } from "../../../store";
import type { MessageListItem } from "../assembly";
import type { VirtualList } from "./scrollState";

const isEditable = (el: Element | null) =>
  !!el &&
  (el instanceof HTMLInputElement ||
    el instanceof HTMLTextAreaElement ||
    el instanceof HTMLSelectElement ||
    (el as HTMLElement).isContentEditable ||
    el.closest('[role="dialog"],[role="alertdialog"]') !== null);

export function usePromptKeys(items: readonly MessageListItem[], list: VirtualList, scrollEl: HTMLDivElement | null): void {
  const { getScrollIndex, virtualizer } = list;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || e.defaultPrevented) return;
      if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
      if (isEditable(document.activeElement)) return;
      const state = useAppStore.getState();
      // From the current target, else from the first message in view.
      let from: number | undefined = state.targetMessageUuid ? getScrollIndex(state.targetMessageUuid) : undefined;
      if (from === undefined && scrollEl) {
        const top = scrollEl.scrollTop;
        from = virtualizer.getVirtualItems().find((r) => r.end > top + 2 && items[r.index]?.type === "message")?.index;
      }
      if (from === undefined) return;
      const step = e.key === "ArrowDown" ? 1 : -1;
      for (let i = from + step; i >= 0 && i < items.length; i += step) {
        const it = items[i]!;
        if (it.type !== "message" || it.isGroupMember || it.isProgressGroupMember || it.isTaskOperationGroupMember) continue;
        if (!isRealPrompt(classifyMessage(it.message)) || !it.message.uuid) continue;
        e.preventDefault();
        state.navigateToMessage(it.message.uuid, { historyMode: "replace" });
        return;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [items, getScrollIndex, scrollEl, virtualizer]);
}
