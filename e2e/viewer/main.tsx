// A page that opens one generated session in the message viewer, with the real store and
// views; only the command client is replaced by answers computed from the generated log.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../../ui/src/styles/app.css";
import { initI18n } from "../../ui/src/i18n";
import { useAppStore } from "../../ui/src/store";
import { setClient, type Client } from "../../ui/src/store/client";
import { pagedLog } from "../../ui/src/test/pagedLog";
import { MessagePane } from "../../ui/src/views/messages/MessagePane";

const params = new URLSearchParams(location.search);
const count = Number(params.get("count") ?? "1000");
const base = Date.parse("2026-03-02T09:00:00Z");

// Texts of varied length so that measured heights differ from the estimates.
const filler = (i: number) => `Message ${i}. ` + "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ".repeat(i % 7);
const textOf = (i: number) => (i === 3 ? "foo here and foo there" : i === 7 ? "one more foo" : filler(i));

const messages = Array.from({ length: count }, (_, i) => ({
  uuid: `m${i}`,
  parentUuid: i === 0 ? null : `m${i - 1}`,
  type: i % 2 === 0 ? "user" : "assistant",
  timestamp: new Date(base + i * 60_000).toISOString(),
  content: i % 2 === 0 ? textOf(i) : [{ type: "text", text: textOf(i) }],
  ...(i % 2 === 1 ? { model: "quorel-summit-4-1-20250805" } : {}),
}));

const answers: Record<string, (a: Record<string, unknown>) => unknown> = {
  load_provider_messages_paginated: pagedLog(messages),
  get_provider_message_offset: (a) => {
    const i = messages.findIndex((m) => m.uuid === a.messageUuid);
    return i < 0 ? null : count - 1 - i;
  },
  load_provider_messages: () => messages,
  get_session_subagents: () => [],
};

const client: Client = {
  async api<T>(name: string, args?: Record<string, unknown>) {
    const answer = answers[name];
    return (answer ? answer(args ?? {}) : null) as T;
  },
  isDesktop: () => false,
  loadPrefStore: async () => ({ get: async () => null, set: async () => {}, save: async () => {} }),
  writeDeepLink: () => {},
  osLocale: async () => "en",
};

initI18n();
setClient(client);
(window as unknown as { viewerStore: typeof useAppStore }).viewerStore = useAppStore;

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <div style={{ height: "100vh" }}>
      <MessagePane />
    </div>
  </StrictMode>,
);

const opened = useAppStore.getState().selectSession({
  session_id: "generated",
  actual_session_id: "generated",
  file_path: "/home/u/.quorel/projects/demo/generated.jsonl",
  project_name: "demo",
  message_count: count,
  last_modified: new Date(base).toISOString(),
  provider: "quorel",
});

// "all=1" hands the viewer every message at once, as after reading the whole session.
if (params.get("all") === "1") {
  void opened.then(() =>
    useAppStore.setState({
      messages,
      pagination: { currentOffset: count, pageSize: 200, totalCount: count, hasMore: false, isLoadingMore: false },
    }),
  );
}
