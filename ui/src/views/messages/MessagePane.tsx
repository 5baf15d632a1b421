// The message area of the shell: the viewer of the open session, fed from the store.
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../../store";
import { MessageViewer } from "./MessageViewer";

export function MessagePane({ onBack }: { onBack?: () => void }) {
  const { messages, isLoadingMessages, selectedSession, sessionSearch } = useAppStore(
    useShallow((s) => ({ messages: s.messages, isLoadingMessages: s.isLoadingMessages, selectedSession: s.selectedSession, sessionSearch: s.sessionSearch })),
  );
  const s = useAppStore.getState();
  return (
    <MessageViewer
      messages={messages}
      isLoading={isLoadingMessages}
      selectedSession={selectedSession}
      sessionSearch={sessionSearch}
      onSearchChange={s.setSessionSearchQuery}
      onFilterTypeChange={s.setSearchFilterType}
      onClearSearch={s.clearSessionSearch}
      onNextMatch={s.goToNextMatch}
      onPrevMatch={s.goToPrevMatch}
      {...(onBack ? { onBack } : {})}
    />
  );
}
