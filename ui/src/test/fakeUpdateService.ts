// A shell update service that answers as a test tells it, records every call, and plays a
// scripted list of progress events before a download settles.
import { vi, type Mock } from "vitest";
import type { AvailableUpdate, UpdateEvent, UpdateService } from "../store/updater";

export interface FakeUpdateOptions {
  version?: string;
  body?: string | null;
  rawJson?: Record<string, unknown>;
  /** Separate download and install (the shell's form), or one combined operation. */
  form?: "separate" | "combined";
  events?: UpdateEvent[];
  downloadError?: unknown;
  installError?: unknown;
}

export const STARTED = (contentLength: number | null): UpdateEvent => ({ event: "Started", data: { contentLength } });
export const PROGRESS = (chunkLength: number): UpdateEvent => ({ event: "Progress", data: { chunkLength } });
export const FINISHED: UpdateEvent = { event: "Finished" };

export function fakeUpdate(o: FakeUpdateOptions = {}) {
  const events = o.events ?? [STARTED(100), PROGRESS(60), PROGRESS(40), FINISHED];
  const play = async (onEvent: (e: UpdateEvent) => void) => {
    for (const e of events) onEvent(e);
    if (o.downloadError !== undefined) throw o.downloadError;
  };
  const install = vi.fn(async () => {
    if (o.installError !== undefined) throw o.installError;
  });
  const download = vi.fn(play);
  const combined = vi.fn(async (onEvent: (e: UpdateEvent) => void) => {
    await play(onEvent);
    await install();
  });
  const update: AvailableUpdate = {
    version: o.version ?? "1.5.0",
    currentVersion: "1.4.0",
    date: "2026-12-01T10:00:00Z",
    body: o.body === undefined ? "Faster search" : o.body,
    rawJson: o.rawJson ?? {},
    ...(o.form === "combined" ? { downloadAndInstall: combined } : { download, install }),
  };
  return { update, download, install, combined };
}

export interface FakeUpdateService extends UpdateService {
  check: Mock<UpdateService["check"]>;
  relaunch: Mock<UpdateService["relaunch"]>;
  forceQuitAndRelaunch: Mock<UpdateService["forceQuitAndRelaunch"]>;
}

/** `answer` is what each check gives: an update, null, a rejection (`{ fail }`) or "hang". */
export function fakeUpdateService(
  answer: AvailableUpdate | null | { fail: unknown } | "hang",
  o: { relaunchError?: unknown; forceError?: unknown } = {},
): FakeUpdateService {
  return {
    appVersion: vi.fn(async () => "1.4.0"),
    check: vi.fn(async () => {
      if (answer === "hang") return new Promise<never>(() => {});
      if (answer && "fail" in answer) throw answer.fail;
      return answer;
    }),
    relaunch: vi.fn(async () => {
      if (o.relaunchError !== undefined) throw o.relaunchError;
    }),
    forceQuitAndRelaunch: vi.fn(async () => {
      if (o.forceError !== undefined) throw o.forceError;
    }),
  };
}
