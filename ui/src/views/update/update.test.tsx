import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as api from "../../app/api";
import { PlatformProvider } from "../../app/platform";
import { ThemeProvider } from "../../app/theme";
import { initI18n } from "../../i18n";
import { useAppStore } from "../../store";
import { setClient } from "../../store/client";
import type { UpdateSettings } from "../../store/slices/preferences";
import { createUpdaterStore, type AvailableUpdate } from "../../store/updater";
import { fakeUpdate, fakeUpdateService, type FakeUpdateService } from "../../test/fakeUpdateService";
import { mockClient, type MockClient } from "../../test/mockClient";
import { FeedbackDialog } from "../feedback/FeedbackDialog";
import { SettingsMenu } from "../shell/Header";
import { ModalProvider, useModal } from "../shell/ModalProvider";
import { updaterDiagnostics } from "./report";
import { MANUAL_UPDATE_CHECK } from "./texts";
import { UpdateController } from "./UpdateController";

initI18n();
const initial = useAppStore.getState();
const HOUR = 3_600_000;
const NOW = Date.parse("2026-12-16T12:00:00Z");

function FeedbackHost() {
  const { isOpen, closeModal } = useModal();
  return <FeedbackDialog open={isOpen("feedback")} onClose={() => closeModal("feedback")} />;
}

let client: MockClient;

/** Mounts the controller and lets it load the preferences: the start its 5 s are counted from. */
async function setup(service: FakeUpdateService, prefs?: Partial<UpdateSettings>, online = true) {
  client = mockClient({ get_system_info: { app_version: "1.4.0", os_type: "Linux", os_version: "12", arch: "x86_64" } });
  if (prefs) client.prefs.updateSettings = prefs;
  setClient(client);
  vi.spyOn(navigator, "onLine", "get").mockReturnValue(online);
  const updater = createUpdaterStore(service);
  render(
    <PlatformProvider>
      <ModalProvider>
        <UpdateController updater={updater} />
        <FeedbackHost />
      </ModalProvider>
    </PlatformProvider>,
  );
  await advance(0);
  return updater;
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const manualCheck = () => act(async () => void window.dispatchEvent(new Event(MANUAL_UPDATE_CHECK)));
const notice = () => screen.queryByTestId("update-notice");
const dialog = () => screen.queryByTestId("update-dialog");

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  setClient(null);
  useAppStore.setState(initial, true);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the automatic check", () => {
  it.each([
    [23, 0],
    [24, 1],
  ])("daily, last checked %i hours ago: %i check(s), 5 s after start, once per page", async (hours, checks) => {
    const service = fakeUpdateService(null);
    await setup(service, { checkInterval: "daily", lastCheckedAt: NOW - hours * HOUR });
    await advance(4_999);
    expect(service.check).not.toHaveBeenCalled();
    await advance(1);
    expect(service.check).toHaveBeenCalledTimes(checks);
    await advance(120_000);
    expect(service.check).toHaveBeenCalledTimes(checks);
    // An automatic check that finds nothing says nothing.
    expect(notice()).toBeNull();
    if (checks) expect((client.prefs.updateSettings as UpdateSettings).lastCheckedAt).toBe(NOW + 5_000);
  });

  it("does not run when the preferences cannot be read, which the error notice says", async () => {
    const service = fakeUpdateService(null);
    const c = mockClient({});
    c.loadPrefStore = vi.fn(async () => {
      throw new Error("settings.json is not readable");
    });
    setClient(c);
    render(
      <PlatformProvider>
        <ModalProvider>
          <UpdateController updater={createUpdaterStore(service)} />
        </ModalProvider>
      </PlatformProvider>,
    );
    await advance(0);
    expect(notice()!.textContent).toContain("Failed to check for updates");
    expect(notice()!.textContent).toContain("settings.json is not readable");
    await advance(30_000);
    expect(service.check).not.toHaveBeenCalled();
  });

  it("does not run offline while the offline status is respected", async () => {
    const service = fakeUpdateService(null);
    await setup(service, {}, false);
    await advance(30_000);
    expect(service.check).not.toHaveBeenCalled();
  });

  it.each<[string, FakeUpdateService]>([
    ["fails", fakeUpdateService({ fail: "network unreachable" })],
    ["times out", fakeUpdateService("hang")],
    ["finds no update service", fakeUpdateService({ fail: "No update service configured" })],
  ])("shows nothing when it %s", async (_, service) => {
    await setup(service);
    await advance(30_000);
    expect(service.check).toHaveBeenCalledTimes(1);
    expect(notice()).toBeNull();
    expect(dialog()).toBeNull();
  });

  it("hides a skipped version, which a manual check then shows", async () => {
    const service = fakeUpdateService(fakeUpdate({ version: "1.5.0" }).update);
    const updater = await setup(service, { skippedVersions: ["1.5.0"] });
    await advance(5_000);
    expect(service.check).toHaveBeenCalledTimes(1);
    expect(updater.getState().hasUpdate).toBe(false);
    expect(dialog()).toBeNull();
    await manualCheck();
    expect(within(dialog()!).getByTestId("update-new-version").textContent).toBe("1.5.0");
  });

  it("hides a found update while a postponement chosen meanwhile holds", async () => {
    const service = fakeUpdateService(fakeUpdate().update);
    // The schedule lets the check through; the postponement chosen meanwhile still hides the result.
    await setup(service, { lastPostponedAt: NOW - 25 * HOUR });
    await act(() => useAppStore.getState().postponeUpdate());
    await advance(5_000);
    expect(service.check).toHaveBeenCalledTimes(1);
    expect(dialog()).toBeNull();
  });
});

describe("a manual check", () => {
  it("shows the checking notice, then the update dialog", async () => {
    let answer!: (u: AvailableUpdate | null) => void;
    const service = fakeUpdateService(null);
    service.check.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    await setup(service, { autoCheck: false });
    await manualCheck();
    expect(notice()!.textContent).toContain("Checking for updates...");
    expect(notice()!.textContent).toContain("Loading...");
    await act(async () => answer(fakeUpdate({ version: "1.5.0", rawJson: { name: "Winter release", notes: "ignored" } }).update));
    expect(notice()).toBeNull();
    const d = within(dialog()!);
    expect(d.getByText("New Update Available")).toBeTruthy();
    expect(d.getByTestId("update-current-version").textContent).toBe("1.4.0");
    expect(d.getByTestId("update-new-version").textContent).toBe("1.5.0");
    expect(d.getByText("Winter release")).toBeTruthy();
    expect(d.getByTestId("update-notes").textContent).toBe("Faster search");
    expect(d.getByRole("button", { name: "Download & Install" })).toBeTruthy();
  });

  it("is ignored while a check runs", async () => {
    const service = fakeUpdateService("hang");
    await setup(service, { autoCheck: false });
    await manualCheck();
    await manualCheck();
    expect(service.check).toHaveBeenCalledTimes(1);
  });

  it("with no answer within 20 s ends with the error notice, whose Retry checks again", async () => {
    const service = fakeUpdateService("hang");
    await setup(service, { autoCheck: false });
    await manualCheck();
    await advance(19_999);
    expect(notice()!.dataset.kind).toBe("checking");
    await advance(1);
    const n = notice()!;
    expect(n.getAttribute("role")).toBe("alert");
    expect(n.textContent).toContain("Failed to check for updates");
    expect(n.textContent).toContain("Update check timeout");
    fireEvent.click(within(n).getByRole("button", { name: "Retry" }));
    expect(service.check).toHaveBeenCalledTimes(2);
  });

  it("without an update service shows the info notice, with no Retry", async () => {
    await setup(fakeUpdateService({ fail: "No update service configured" }), { autoCheck: false });
    await manualCheck();
    const n = notice()!;
    expect(n.getAttribute("role")).toBe("status");
    expect(n.textContent).toContain("Updates are not available");
    expect(n.textContent).toContain("This build has no update service configured.");
    expect(within(n).queryByRole("button", { name: "Retry" })).toBeNull();
  });

  it.each([
    ["up to date", fakeUpdateService(null), "Current version 1.4.0 is the latest version.", 3_000],
    ["failing", fakeUpdateService({ fail: { message: "feed answered 500" } }), "feed answered 500", 5_000],
  ])("shows the %s notice, which closes by itself", async (_, service, text, lasts) => {
    await setup(service, { autoCheck: false });
    await manualCheck();
    expect(notice()!.textContent).toContain(text);
    await advance(lasts - 1);
    expect(notice()).not.toBeNull();
    await advance(1);
    expect(notice()).toBeNull();
  });
});

describe("the update dialog", () => {
  async function openDialog(updateOptions: Parameters<typeof fakeUpdate>[0], serviceOptions: Parameters<typeof fakeUpdateService>[1] = {}) {
    const fake = fakeUpdate(updateOptions);
    const service = fakeUpdateService(fake.update, serviceOptions);
    const updater = await setup(service, { autoCheck: false });
    await manualCheck();
    return { service, updater, fake, d: () => within(dialog()!) };
  }
  const press = async (name: string) => {
    fireEvent.click(within(dialog()!).getByRole("button", { name }));
    await advance(1_000);
  };

  it("shows an install that fails after \"finished\" in its error area, and never relaunches", async () => {
    const { service, d } = await openDialog({ installError: "Cannot install update: /opt/lorevane is not writable" });
    await press("Download & Install");
    expect(d().getByText("An error occurred: Cannot install update: /opt/lorevane is not writable")).toBeTruthy();
    expect(d().queryByText("Update downloaded successfully!")).toBeNull();
    expect(service.relaunch).not.toHaveBeenCalled();
    expect(service.forceQuitAndRelaunch).not.toHaveBeenCalled();
    expect((d().getByRole("button", { name: "Download & Install" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("shows the download's progress and locks the dialog meanwhile", async () => {
    let finish!: () => void;
    const { fake, d } = await openDialog({});
    fake.download.mockImplementation(async (onEvent) => {
      onEvent({ event: "Started", data: { contentLength: 400 } });
      onEvent({ event: "Progress", data: { chunkLength: 100 } });
      await new Promise<void>((resolve) => (finish = resolve));
    });
    fireEvent.click(d().getByRole("button", { name: "Download & Install" }));
    await advance(0);
    expect(d().getByText("Downloading... 25%")).toBeTruthy();
    for (const name of ["Downloading...", "Remind me in 24 hours", "Skip this version", "Close"]) {
      expect((d().getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
    }
    await act(async () => finish());
    expect(d().getByText("Installing update, restarting app...")).toBeTruthy();
    expect(d().getByRole("button", { name: "Restarting..." })).toBeTruthy();
  });

  it("after a good install whose relaunch fails, forces one; when that fails too, offers Restart Now", async () => {
    const { service, d } = await openDialog({}, { relaunchError: "restart unavailable", forceError: "spawn failed" });
    await press("Download & Install");
    expect(service.forceQuitAndRelaunch).toHaveBeenCalledTimes(1);
    expect(d().getByText("Update downloaded successfully!")).toBeTruthy();
    expect(d().getByText("Please quit the app and reopen it to apply the update.")).toBeTruthy();
    expect((d().getByRole("button", { name: "Skip this version" }) as HTMLButtonElement).disabled).toBe(true);
    await press("Restart Now");
    expect(service.forceQuitAndRelaunch).toHaveBeenCalledTimes(2);
    expect(d().getByText("Couldn't restart automatically. Please quit the app (⌘Q / Alt+F4) and reopen it.")).toBeTruthy();
  });

  it("after a good install whose relaunch fails, a working forced relaunch shows the restart", async () => {
    const { service, d } = await openDialog({ form: "combined" }, { relaunchError: "restart unavailable" });
    await press("Download & Install");
    expect(service.forceQuitAndRelaunch).toHaveBeenCalledTimes(1);
    expect(d().getByText("Installing update, restarting app...")).toBeTruthy();
    expect(d().queryByText(/An error occurred/)).toBeNull();
  });

  it.each([
    ["Skip this version", { skippedVersions: ["1.5.0"] }],
    ["Remind me in 24 hours", { lastPostponedAt: NOW }],
  ])("\"%s\" stores the choice and closes", async (button, stored) => {
    const { updater } = await openDialog({});
    fireEvent.click(within(dialog()!).getByRole("button", { name: button }));
    await advance(0);
    expect(client.prefs.updateSettings).toMatchObject(stored);
    expect(updater.getState().hasUpdate).toBe(false);
    expect(dialog()).toBeNull();
  });

  it("says when a choice cannot be saved, and closes all the same", async () => {
    const shown = vi.spyOn(toast, "error");
    await openDialog({});
    vi.mocked(client.loadPrefStore).mockRejectedValue(new Error("disk full"));
    fireEvent.click(within(dialog()!).getByRole("button", { name: "Skip this version" }));
    await advance(0);
    expect(shown).toHaveBeenCalledWith("disk full");
    expect(dialog()).toBeNull();
  });

  it("\"Report issue\" opens the feedback dialog with the diagnostics, and dismisses the update", async () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("TestAgent/1.0");
    const { updater } = await openDialog({ downloadError: "Update signature verification failed" });
    await press("Download & Install");
    await press("Report issue");
    expect(updater.getState().hasUpdate).toBe(false);
    const feedback = within(screen.getByTestId("feedback-dialog"));
    expect((feedback.getByLabelText("Subject *") as HTMLInputElement).value).toBe("Updater failed (1.4.0 → 1.5.0)");
    expect((feedback.getByLabelText("Content *") as HTMLTextAreaElement).value).toBe(
      [
        "Please describe what happened and expected behavior. Diagnostics are attached below.",
        "",
        "[Updater Diagnostics]",
        `timestamp=${new Date(NOW + 1_000).toISOString()}`,
        "error=Update signature verification failed",
        "currentVersion=1.4.0",
        "newVersion=1.5.0",
        "hasUpdate=true",
        "isDownloading=false",
        "isInstalling=false",
        "isRestarting=false",
        "requiresManualRestart=false",
        "downloadProgress=100",
        "userAgent=TestAgent/1.0",
      ].join("\n"),
    );
    expect(feedback.getByText("Bug Report")).toBeTruthy();
    expect((feedback.getByRole("switch") as HTMLButtonElement).getAttribute("aria-checked")).toBe("true");
  });
});

describe("updater diagnostics", () => {
  it("writes missing versions as unknown", () => {
    const lines = updaterDiagnostics(createUpdaterStore(fakeUpdateService(null)).getState(), new Date(NOW), "UA");
    expect(lines.filter((l) => l.includes("Version="))).toEqual(["currentVersion=unknown", "newVersion=unknown"]);
  });
});

describe("\"Check for Updates\" in the settings menu", () => {
  beforeEach(() => vi.useRealTimers());

  function renderMenu(desktop: boolean) {
    setClient(mockClient({}));
    vi.spyOn(api, "isDesktop").mockReturnValue(desktop);
    render(
      <PlatformProvider>
        <ThemeProvider>
          <ModalProvider>
            <SettingsMenu />
          </ModalProvider>
        </ThemeProvider>
      </PlatformProvider>,
    );
    const trigger = screen.getByRole("button", { name: "Settings" });
    fireEvent.keyDown(trigger, { key: "Enter" });
  }

  it("is there on the desktop and asks for a manual check", async () => {
    const asked = vi.fn();
    window.addEventListener(MANUAL_UPDATE_CHECK, asked);
    renderMenu(true);
    fireEvent.click(await screen.findByRole("menuitem", { name: "Check for Updates" }));
    window.removeEventListener(MANUAL_UPDATE_CHECK, asked);
    expect(asked).toHaveBeenCalledTimes(1);
  });

  it("is not there in browser mode", async () => {
    renderMenu(false);
    await screen.findByRole("menuitem", { name: "Change Folder" });
    expect(screen.queryByRole("menuitem", { name: "Check for Updates" })).toBeNull();
  });
});
