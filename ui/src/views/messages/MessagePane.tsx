// The open session's messages as plain rows of role and text, oldest first; scrolling to the
// top loads earlier pages. The full message viewer takes this file's place.
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../../store";
import type { QuorelMessage } from "../../store/slices/messages";
import { LoadingSpinner } from "../ui/loading";

const NEAR_EDGE_PX = 48;

function messageText(m: QuorelMessage): string {
  const inner = m.content;
  if (typeof inner === "string") return inner;
  if (Array.isArray(inner)) {
    return inner
      .map((b) => (b && typeof b === "object" && typeof (b as { text?: unknown }).text === "string" ? (b as { text: string }).text : ""))
      .filter((x) => x !== "")
      .join("\n");
  }
  return "";
}

const roleOf = (m: QuorelMessage): string => (typeof m.role === "string" ? m.role : m.type);

export function MessagePane() {
  const { t } = useTranslation();
  const { messages, isLoadingMessages, isLoadingMore, hasMore } = useAppStore(
    useShallow((s) => ({
      messages: s.messages,
      isLoadingMessages: s.isLoadingMessages,
      isLoadingMore: s.pagination.isLoadingMore,
      hasMore: s.pagination.hasMore,
    })),
  );
  const scroller = useRef<HTMLDivElement>(null);
  const atBottom = useRef(true);
  const heightBefore = useRef<number | null>(null);

  // Another session opens at its end, with the reader there.
  const sessionPath = useAppStore((s) => s.selectedSession?.file_path);
  useEffect(() => {
    atBottom.current = true;
    heightBefore.current = null;
    useAppStore.getState().setActiveSessionNearBottom(true);
  }, [sessionPath]);

  // New lines at the end follow the reader who is at the end; earlier pages keep the view still.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    if (heightBefore.current !== null) {
      el.scrollTop += el.scrollHeight - heightBefore.current;
      heightBefore.current = null;
    } else if (atBottom.current) {
      el.scrollTop = el.scrollHeight;
    }
  }, [messages]);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const bottom = el.scrollHeight - el.scrollTop - el.clientHeight <= NEAR_EDGE_PX;
    atBottom.current = bottom;
    useAppStore.getState().setActiveSessionNearBottom(bottom);
    if (el.scrollTop <= NEAR_EDGE_PX && hasMore && !isLoadingMore) {
      heightBefore.current = el.scrollHeight;
      void useAppStore.getState().loadMoreMessages();
    }
  };

  if (isLoadingMessages && messages.length === 0) {
    return (
      <div className="flex h-full items-center justify-center">
        <LoadingSpinner />
      </div>
    );
  }
  return (
    <div ref={scroller} onScroll={onScroll} className="h-full overflow-y-auto p-4 scrollbar-thin" data-testid="message-pane">
      {isLoadingMore && (
        <div className="flex justify-center py-2">
          <LoadingSpinner size="sm" />
        </div>
      )}
      <ol className="space-y-2">
        {messages.map((m) => (
          <li key={m.uuid} className="rounded-md border border-border px-3 py-2" data-testid="message-row">
            <div className="text-px11 font-semibold uppercase text-muted-foreground">{roleOf(m)}</div>
            <div className="whitespace-pre-wrap break-words text-sm">{messageText(m) || t("shell.messages.noText")}</div>
          </li>
        ))}
      </ol>
    </div>
  );
}
