import { cleanup, fireEvent, render, screen, waitFor as waitForOnce } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as api from "../../app/api";
import * as commands from "../../app/commands";
import { PlatformProvider } from "../../app/platform";
import { initI18n } from "../../i18n";
import { useAppStore } from "../../store";
import { setClient } from "../../store/client";
import { mockClient, type Handler } from "../../test/mockClient";
import { FolderPicker } from "./FolderPicker";
import { folderLabel } from "./model";

initI18n();
const waitFor = (check: () => void) => waitForOnce(check, { timeout: 10_000 });
const SLOW = 30_000;

function setup(picked: string | null, handlers: Record<string, Handler | object | boolean>, desktop = true) {
  const c = mockClient(handlers, { desktop });
  setClient(c);
  vi.spyOn(api, "isDesktop").mockReturnValue(desktop);
  const dialog = vi.spyOn(commands, "invoke").mockImplementation((async () => picked) as never);
  const actions = {
    setQuorelPath: vi.fn(async () => {}),
    addCustomQuorelPath: vi.fn(async () => {}),
    scanProjects: vi.fn(async () => {}),
  };
  useAppStore.setState({ ...actions, isDetectingProviders: false } as never);
  render(
    <PlatformProvider>
      <FolderPicker mode="change" />
    </PlatformProvider>,
  );
  return { c, actions, dialog };
}

beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));
afterEach(() => {
  cleanup();
  setClient(null);
  vi.restoreAllMocks();
});

describe("folder picker", () => {
  it("labels an extra folder with its last component", () => {
    expect(folderLabel("/data/work/.quorel")).toBe(".quorel");
    expect(folderLabel("C:\\data\\work\\")).toBe("work");
    expect(folderLabel("/")).toBe("custom");
  });

  it(
    "takes a folder holding .quorel as the primary folder and scans",
    async () => {
      const { actions, dialog } = setup("C:\\Users\\me", { validate_quorel_folder: true });
      fireEvent.click(screen.getByRole("button", { name: "Select Folder" }));
      await waitFor(() => expect(actions.scanProjects).toHaveBeenCalled());
      expect(actions.setQuorelPath).toHaveBeenCalledWith("C:\\Users\\me/.quorel");
      expect(dialog).toHaveBeenCalledWith("plugin:dialog|open", { options: { directory: true, multiple: false, title: "Select .quorel folder" } });
      expect(screen.getByText("C:\\Users\\me/.quorel")).toBeTruthy();
    },
    SLOW,
  );

  it(
    "adds a folder that passes only the extra-folder check as an extra folder",
    async () => {
      const { actions } = setup("/data/work", { validate_quorel_folder: false, validate_custom_quorel_dir: true });
      fireEvent.click(screen.getByRole("button", { name: "Select Folder" }));
      await waitFor(() => expect(actions.scanProjects).toHaveBeenCalled());
      expect(actions.addCustomQuorelPath).toHaveBeenCalledWith("/data/work", "work");
      expect(actions.setQuorelPath).not.toHaveBeenCalled();
    },
    SLOW,
  );

  it.each([
    [{ validate_quorel_folder: false, validate_custom_quorel_dir: false }, "Cannot find Quorel data in the selected folder. Please select the .quorel folder."],
    [{ validate_quorel_folder: () => Promise.reject(new Error("io")) }, "An error occurred while validating the folder."],
  ])(
    "keeps the store untouched when the folder is refused (%#)",
    async (handlers, text) => {
      const { actions } = setup("/nowhere", handlers);
      fireEvent.click(screen.getByRole("button", { name: "Select Folder" }));
      expect(await screen.findByText(text)).toBeTruthy();
      expect(actions.scanProjects).not.toHaveBeenCalled();
      expect(actions.addCustomQuorelPath).not.toHaveBeenCalled();
    },
    SLOW,
  );

  it(
    "cannot change the folder from a browser",
    async () => {
      const { dialog } = setup("/x", {}, false);
      const button = screen.getByRole("button", { name: "Select Folder" }) as HTMLButtonElement;
      expect(button.disabled).toBe(true);
      expect(screen.getByText(/In the web UI the data folder is fixed/)).toBeTruthy();
      fireEvent.click(button);
      expect(dialog).not.toHaveBeenCalled();
    },
    SLOW,
  );
});
