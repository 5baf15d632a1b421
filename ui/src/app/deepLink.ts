// The address-bar parameters that name a session and a message (browser mode only).
import { isDesktop } from "./api";

export interface DeepLinkState {
  sessionId: string | null;
  messageId: string | null;
}

export type HistoryMode = "push" | "replace" | "none";

function param(url: URL, name: string): string | null {
  const v = url.searchParams.get(name)?.trim() ?? "";
  return v === "" ? null : v;
}

export function readDeepLink(): DeepLinkState {
  if (isDesktop()) return { sessionId: null, messageId: null };
  const url = new URL(window.location.href);
  const sessionId = param(url, "session");
  return { sessionId, messageId: sessionId === null ? null : param(url, "msg") };
}

export function writeDeepLink(state: DeepLinkState, mode: HistoryMode = "push"): void {
  if (isDesktop()) return;
  const url = new URL(window.location.href);
  const before = url.toString();
  const session = state.sessionId?.trim() ?? "";
  if (session === "") {
    url.searchParams.delete("session");
    url.searchParams.delete("msg");
  } else {
    url.searchParams.set("session", session);
    const msg = state.messageId?.trim() ?? "";
    if (msg === "") url.searchParams.delete("msg");
    else url.searchParams.set("msg", msg);
  }
  const after = url.toString();
  if (after === before || mode === "none") return;
  if (mode === "replace") window.history.replaceState(window.history.state, "", after);
  else window.history.pushState(window.history.state, "", after);
}

export function subscribeDeepLink(listener: (state: DeepLinkState) => void): () => void {
  if (isDesktop()) return () => {};
  const onPop = () => listener(readDeepLink());
  window.addEventListener("popstate", onPop);
  return () => window.removeEventListener("popstate", onPop);
}
