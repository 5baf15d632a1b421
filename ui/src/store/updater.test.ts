import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PROGRESS, STARTED, fakeUpdate, fakeUpdateService } from "../test/fakeUpdateService";
import { defaultUpdateSettings, type UpdateSettings } from "./slices/preferences";
import {
  automaticCheckDue,
  createUpdaterStore,
  DOWNLOAD_COMPLETE_RESTART,
  failureText,
  hiddenFromAutomaticCheck,
  type UpdateEvent,
} from "./updater";

const HOUR = 3_600_000;
const NOW = Date.parse("2026-12-16T12:00:00Z");
const settings = (patch: Partial<UpdateSettings>): UpdateSettings => ({ ...defaultUpdateSettings(), ...patch });

describe("the automatic check's schedule", () => {
  it.each<[string, Partial<UpdateSettings>, boolean, boolean]>([
    ["startup, never checked", {}, true, true],
    ["startup, checked a minute ago", { lastCheckedAt: NOW - 60_000 }, true, true],
    ["daily, checked 23 hours ago", { checkInterval: "daily", lastCheckedAt: NOW - 23 * HOUR }, true, false],
    ["daily, checked 24 hours ago", { checkInterval: "daily", lastCheckedAt: NOW - 24 * HOUR }, true, true],
    ["daily, never checked", { checkInterval: "daily" }, true, true],
    ["weekly, checked 6 days ago", { checkInterval: "weekly", lastCheckedAt: NOW - 6 * 24 * HOUR }, true, false],
    ["weekly, checked 7 days ago", { checkInterval: "weekly", lastCheckedAt: NOW - 7 * 24 * HOUR }, true, true],
    ["never", { checkInterval: "never" }, true, false],
    ["automatic checks off", { autoCheck: false }, true, false],
    ["offline, respecting it", {}, false, false],
    ["offline, not respecting it", { respectOfflineStatus: false }, false, true],
    ["postponed an hour ago", { lastPostponedAt: NOW - HOUR }, true, false],
    ["postponement over", { lastPostponedAt: NOW - 25 * HOUR }, true, true],
    ["short postponement over", { lastPostponedAt: NOW - 2 * HOUR, postponeInterval: HOUR }, true, true],
  ])("%s", (_, patch, online, due) => {
    expect(automaticCheckDue(settings(patch), NOW, online)).toBe(due);
  });

  it.each<[string, Partial<UpdateSettings>, boolean]>([
    ["a skipped version", { skippedVersions: ["1.4.9", "1.5.0"] }, true],
    ["another version skipped", { skippedVersions: ["1.4.9"] }, false],
    ["an active postponement", { lastPostponedAt: NOW - HOUR }, true],
    ["a finished postponement", { lastPostponedAt: NOW - 30 * HOUR }, false],
  ])("an automatic result under %s is hidden: %s", (_, patch, hidden) => {
    expect(hiddenFromAutomaticCheck(settings(patch), "1.5.0", NOW)).toBe(hidden);
  });
});

describe("failure texts", () => {
  it.each<[unknown, string]>([
    [new Error("network down"), "network down"],
    [new Error(""), "fallback"],
    ["No update service configured", "No update service configured"],
    ["   ", "fallback"],
    [{ message: "from an object" }, "from an object"],
    [{ message: 4 }, "fallback"],
    [null, "fallback"],
    [42, "fallback"],
  ])("%j reads %j", (e, text) => {
    expect(failureText(e, "fallback")).toBe(text);
  });
});

describe("checking", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks with a 20 s time-out and keeps what it found", async () => {
    const { update } = fakeUpdate({ version: "2.0.0" });
    const service = fakeUpdateService(update);
    const u = createUpdaterStore(service);
    u.setState({ requiresManualRestart: true, error: "old" });
    await expect(u.getState().checkForUpdates()).resolves.toBe(update);
    expect(service.check).toHaveBeenCalledWith({ timeout: 20_000 });
    expect(u.getState()).toMatchObject({ hasUpdate: true, newVersion: "2.0.0", updateInfo: update, requiresManualRestart: false, error: null, isChecking: false });
  });

  it("ends with \"Update check timeout\" when the shell never answers", async () => {
    const u = createUpdaterStore(fakeUpdateService("hang"));
    const done = u.getState().checkForUpdates();
    await vi.advanceTimersByTimeAsync(19_999);
    expect(u.getState().isChecking).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    await expect(done).resolves.toBeNull();
    expect(u.getState()).toMatchObject({ isChecking: false, error: "Update check timeout", hasUpdate: false });
  });

  it("takes the shell's rejection text, and clears a previous find", async () => {
    const u = createUpdaterStore(fakeUpdateService({ fail: "No update service configured" }));
    u.setState({ hasUpdate: true, newVersion: "9", updateInfo: fakeUpdate().update });
    await u.getState().checkForUpdates();
    expect(u.getState()).toMatchObject({ error: "No update service configured", hasUpdate: false, newVersion: null, updateInfo: null });
  });
});

describe("downloading and installing", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  async function run(update: ReturnType<typeof fakeUpdate>["update"], service = fakeUpdateService(update)) {
    const u = createUpdaterStore(service);
    await u.getState().checkForUpdates();
    const done = u.getState().downloadAndInstall();
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    return { u, service };
  }

  it.each<[string, UpdateEvent[], number[]]>([
    ["a known length", [STARTED(200), PROGRESS(50), PROGRESS(101), PROGRESS(49)], [0, 25, 76, 100]],
    ["an unknown length", [STARTED(null), PROGRESS(50), PROGRESS(50)], [0, 0, 0]],
    ["a restart of the download", [STARTED(100), PROGRESS(80), STARTED(100), PROGRESS(10)], [0, 80, 0, 10]],
  ])("follows the progress of %s", async (_, events, want) => {
    const seen: number[] = [];
    const { update } = fakeUpdate({ events });
    const u = createUpdaterStore(fakeUpdateService(update));
    await u.getState().checkForUpdates();
    // The progress as it stands after each event.
    const download = update.download!;
    update.download = (onEvent) =>
      download((e) => {
        onEvent(e);
        seen.push(u.getState().downloadProgress);
      });
    const done = u.getState().downloadAndInstall();
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(seen).toEqual(want);
  });

  it("installs only after the download, then restarts after a pause", async () => {
    const { update, download, install } = fakeUpdate();
    const service = fakeUpdateService(update);
    const u = createUpdaterStore(service);
    await u.getState().checkForUpdates();
    const done = u.getState().downloadAndInstall();
    await vi.advanceTimersByTimeAsync(0);
    expect(download).toHaveBeenCalledBefore(install);
    expect(u.getState()).toMatchObject({ isRestarting: true, isDownloading: false, isInstalling: false, downloadProgress: 100 });
    await vi.advanceTimersByTimeAsync(499);
    expect(service.relaunch).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(service.relaunch).toHaveBeenCalledTimes(1);
    expect(service.forceQuitAndRelaunch).not.toHaveBeenCalled();
  });

  // What a failure leaves: nothing installed → the text and no restart of the old version;
  // installed but not restarted → a forced relaunch, and the manual restart when that fails too.
  it.each<[string, Parameters<typeof fakeUpdate>[0], Parameters<typeof fakeUpdateService>[1], Record<string, unknown>, boolean, number]>([
    ["download fails halfway", { events: [STARTED(100), PROGRESS(40)], downloadError: "connection reset" }, {}, { error: "connection reset", requiresManualRestart: false }, false, 0],
    ["download fails with nothing to say", { downloadError: new Error("") }, {}, { error: "Download failed" }, false, 0],
    ["install fails after \"finished\"", { installError: "Cannot install update: /opt/lorevane is not writable" }, {}, { error: "Cannot install update: /opt/lorevane is not writable", requiresManualRestart: false }, false, 0],
    ["combined operation fails after \"finished\"", { form: "combined", installError: "Update signature verification failed" }, {}, { error: "Update signature verification failed", requiresManualRestart: false }, false, 0],
    ["relaunch fails, forced relaunch works", {}, { relaunchError: "restart unavailable" }, { error: null, isRestarting: true, requiresManualRestart: false }, true, 1],
    ["relaunch and forced relaunch fail", {}, { relaunchError: "restart unavailable", forceError: "spawn failed" }, { error: DOWNLOAD_COMPLETE_RESTART, isRestarting: false, requiresManualRestart: true }, true, 1],
    ["combined operation, relaunch and forced relaunch fail", { form: "combined" }, { relaunchError: "x", forceError: "y" }, { error: DOWNLOAD_COMPLETE_RESTART, requiresManualRestart: true }, true, 1],
  ])("%s", async (_, updateOptions, serviceOptions, want, relaunched, forced) => {
    const { update } = fakeUpdate(updateOptions);
    const service = fakeUpdateService(update, serviceOptions);
    const { u } = await run(update, service);
    expect(u.getState()).toMatchObject({ ...want, isDownloading: false, isInstalling: false, hasUpdate: true });
    expect(service.relaunch).toHaveBeenCalledTimes(relaunched ? 1 : 0);
    expect(service.forceQuitAndRelaunch).toHaveBeenCalledTimes(forced);
  });

  it("dismissing forgets the update and the manual-restart state", async () => {
    const { update } = fakeUpdate();
    const { u } = await run(update, fakeUpdateService(update, { relaunchError: "x", forceError: "y" }));
    u.getState().dismissUpdate();
    expect(u.getState()).toMatchObject({ hasUpdate: false, updateInfo: null, newVersion: null, error: null, requiresManualRestart: false });
  });
});
