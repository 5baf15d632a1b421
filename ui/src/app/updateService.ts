// The shell's update service as the updater sees it: a check answering the newer version's
// record, whose download reports progress through a bridge callback and whose install takes
// the downloaded package by the number the download answered.
import { withBridgeCallback } from "./api";
import { invoke } from "./commands";
import type { ShellUpdate } from "../api/types";
import type { AvailableUpdate, UpdateEvent, UpdateService } from "../store/updater";

const EVENTS: Record<string, UpdateEvent["event"]> = { started: "Started", progress: "Progress", finished: "Finished" };

/** A progress message of the shell as an update event; null for anything else. */
export function updateEventOf(message: unknown): UpdateEvent | null {
  if (!message || typeof message !== "object") return null;
  const { event, data } = message as { event?: unknown; data?: unknown };
  const name = typeof event === "string" ? EVENTS[event.toLowerCase()] : undefined;
  if (!name) return null;
  return { event: name, data: data && typeof data === "object" ? data : undefined } as UpdateEvent;
}

export function shellUpdate(raw: ShellUpdate): AvailableUpdate {
  let bytesRid: number | null = null;
  return {
    version: raw.version,
    currentVersion: raw.currentVersion,
    date: raw.date ?? null,
    body: raw.body ?? null,
    rawJson: raw.rawJson && typeof raw.rawJson === "object" ? raw.rawJson : {},
    async download(onEvent) {
      const deliver = (message: unknown) => {
        const e = updateEventOf(message);
        if (e) onEvent(e);
      };
      bytesRid = await withBridgeCallback(deliver, (id) => invoke("plugin:updater|download", { onEvent: id, rid: raw.rid }));
    },
    async install() {
      if (bytesRid === null) throw new Error("The update has not been downloaded");
      await invoke("plugin:updater|install", { updateRid: raw.rid, bytesRid });
    },
  };
}

export const shellUpdateService: UpdateService = {
  appVersion: () => invoke("plugin:app|version"),
  async check({ timeout }) {
    const raw = await invoke("plugin:updater|check", { timeout });
    return raw ? shellUpdate(raw) : null;
  },
  relaunch: () => invoke("plugin:process|restart"),
  forceQuitAndRelaunch: () => invoke("force_quit_and_relaunch"),
};
