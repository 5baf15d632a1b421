// The message area of the shell: the viewer of the open session, fed from the store, with
// the message navigator at its right on wide windows.
import { useAppSelector, useAppStore } from "../../store";
import { selectMessagePane } from "../../store/selectors";
import { useMediaQuery } from "../../lib/useMediaQuery";
import { useResizableWidth } from "../hooks/useResizableWidth";
import { MessageViewer } from "./MessageViewer";
import { MessageNavigator } from "./navigation/MessageNavigator";

export function MessagePane({ onBack }: { onBack?: () => void }) {
  const { messages, isLoadingMessages, messagesError, selectedSession, sessionSearch, isNavigatorOpen } = useAppSelector(selectMessagePane);
  const wide = useMediaQuery("(min-width: 1024px)");
  const navigator = useResizableWidth({ defaultWidth: 280, min: 200, max: 520, storageKey: "navigator-width", direction: "left" });
  const s = useAppStore.getState();
  return (
    <div className="flex h-full min-h-0">
      <div className="min-w-0 flex-1">
        <MessageViewer
          messages={messages}
          isLoading={isLoadingMessages}
          selectedSession={selectedSession}
          error={messagesError}
          onRetry={() => {
            const session = useAppStore.getState().selectedSession;
            if (session) void s.selectSession(session, { historyMode: "none" });
          }}
          sessionSearch={sessionSearch}
          onSearchChange={s.setSessionSearchQuery}
          onFilterTypeChange={s.setSearchFilterType}
          onClearSearch={s.clearSessionSearch}
          onNextMatch={s.goToNextMatch}
          onPrevMatch={s.goToPrevMatch}
          {...(onBack ? { onBack } : {})}
        />
      </div>
      {wide && messages.length > 0 && (
        <MessageNavigator
          messages={messages}
          width={navigator.width}
          isResizing={navigator.isResizing}
          onResizeStart={navigator.onHandlePointerDown}
          isCollapsed={!isNavigatorOpen}
          onToggleCollapse={() => useAppStore.getState().toggleNavigator()}
        />
      )}
    </div>
  );
}
