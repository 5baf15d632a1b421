// The "cli-session-hint" subscription: a later start of the desktop program hands its
// session hint to this window. Browser mode has no such starts.
import { isDesktop } from "./api";
import { invoke } from "./commands";
import type { SessionHint } from "../api/types";

export const CLI_SESSION_HINT = "cli-session-hint";

interface EventBridge {
  transformCallback(fn: (message: { payload: unknown }) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

/** Delivers every handed-over hint until the returned function is called. */
export function listenForSessionHints(onHint: (hint: SessionHint) => void): () => void {
  if (!isDesktop()) return () => {};
  const bridge = window.__LOREVANE_BRIDGE__ as unknown as EventBridge;
  let stopped = false;
  let undo: (() => Promise<void>) | null = null;
  void (async () => {
    let handler: number | null = null;
    try {
      handler = bridge.transformCallback((m) => onHint(m.payload as SessionHint));
      const eventId = await invoke("plugin:event|listen", { event: CLI_SESSION_HINT, handler });
      const h = handler;
      undo = async () => {
        bridge.unregisterCallback(h);
        await invoke("plugin:event|unlisten", { event: CLI_SESSION_HINT, eventId });
      };
      // Stopped while the listener was being set up.
      if (stopped) await undo();
    } catch (e) {
      if (handler !== null) bridge.unregisterCallback(handler);
      console.error(`${CLI_SESSION_HINT} listener unavailable:`, e);
    }
  })();
  return () => {
    stopped = true;
    void undo?.().catch((e: unknown) => console.error("Failed to unlisten from event:", e));
  };
}
