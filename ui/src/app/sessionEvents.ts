// The "session-file-changed" subscription: the desktop bridge's event channel, or the
// browser-mode server's event stream. Events are debounced per type and session file.
import { apiBase, isDesktop, storedToken } from "./api";
import { invoke } from "./commands";

export const SESSION_FILE_CHANGED = "session-file-changed";

export interface SessionFileChange {
  projectPath: string;
  sessionPath: string;
  eventType: string;
}

export interface SubscriptionTexts {
  startFailed: string;
  cleanupFailed: string;
  disconnected: string;
}

export interface SubscriptionOptions {
  onSessionChanged(change: SessionFileChange): void;
  debounceMs?: number;
  notifyError(message: string): void;
  texts: SubscriptionTexts;
}

interface EventBridge {
  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  transformCallback(fn: (message: { payload: unknown }) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

export class SessionFileSubscription {
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  private watching = false;
  private starting: Promise<void> | null = null;
  private cleanup: (() => Promise<void>) | null = null;
  // Bumped by stop(), so that a start still setting up undoes itself.
  private epoch = 0;

  constructor(private readonly options: SubscriptionOptions) {}

  isWatching(): boolean {
    return this.watching;
  }

  private deliver(payload: SessionFileChange): void {
    const key = `${payload.eventType}-${payload.sessionPath}`;
    const pending = this.timers.get(key);
    if (pending !== undefined) clearTimeout(pending);
    this.timers.set(
      key,
      setTimeout(() => {
        this.timers.delete(key);
        this.options.onSessionChanged(payload);
      }, this.options.debounceMs ?? 300),
    );
  }

  start(): Promise<void> {
    if (this.watching || this.starting) return this.starting ?? Promise.resolve();
    const epoch = this.epoch;
    this.starting = (isDesktop() ? this.startDesktop(epoch) : this.startBrowser(epoch)).finally(() => {
      this.starting = null;
    });
    return this.starting;
  }

  private async startDesktop(epoch: number): Promise<void> {
    const bridge = window.__LOREVANE_BRIDGE__ as unknown as EventBridge;
    let handler: number | null = null;
    try {
      handler = bridge.transformCallback((message) => this.deliver(message.payload as SessionFileChange));
      const eventId = await invoke("plugin:event|listen", { event: SESSION_FILE_CHANGED, handler });
      const undo = async () => {
        bridge.unregisterCallback(handler!);
        await invoke("plugin:event|unlisten", { event: SESSION_FILE_CHANGED, eventId });
      };
      if (epoch !== this.epoch) {
        // Stopped while the listener was being set up.
        await undo().catch((e: unknown) => console.error("Failed to unlisten from event:", e));
        return;
      }
      this.cleanup = undo;
      this.watching = true;
    } catch (e) {
      if (handler !== null) bridge.unregisterCallback(handler);
      console.error("Failed to start file watcher:", e);
      this.options.notifyError(this.options.texts.startFailed);
    }
  }

  private async startBrowser(epoch: number): Promise<void> {
    try {
      const token = storedToken();
      const url = `${apiBase()}/api/events${token ? `?token=${encodeURIComponent(token)}` : ""}`;
      const source = new EventSource(url, { withCredentials: true });
      source.addEventListener(SESSION_FILE_CHANGED, (event) => {
        let payload: SessionFileChange;
        try {
          payload = JSON.parse((event as MessageEvent<string>).data) as SessionFileChange;
        } catch {
          console.warn("Invalid SSE payload:", (event as MessageEvent<string>).data);
          return;
        }
        this.deliver(payload);
      });
      source.onerror = () => {
        if (source.readyState !== EventSource.CLOSED) return;
        console.error("SSE connection closed permanently");
        void this.stop();
        this.options.notifyError(this.options.texts.disconnected);
      };
      this.cleanup = async () => source.close();
      this.watching = true;
      if (epoch !== this.epoch) await this.stop();
    } catch (e) {
      console.error("Failed to start SSE file watcher:", e);
      this.options.notifyError(this.options.texts.startFailed);
    }
  }

  async stop(): Promise<void> {
    this.epoch++;
    for (const t of this.timers.values()) clearTimeout(t);
    this.timers.clear();
    const cleanup = this.cleanup;
    this.cleanup = null;
    this.watching = false;
    if (!cleanup) return;
    try {
      await cleanup();
    } catch (e) {
      console.error("Failed to unlisten from event:", e);
      this.options.notifyError(this.options.texts.cleanupFailed);
    }
  }
}
