import { act, cleanup, fireEvent, render, screen, waitFor as waitForOnce } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as api from "../../../app/api";
import { PlatformProvider } from "../../../app/platform";
import { initI18n } from "../../../i18n";
import i18n from "i18next";
import { parseResumeArgs } from "../../../lib/providers";
import { useAppStore } from "../../../store";
import { setClient } from "../../../store/client";
import { defaultUserMetadata } from "../../../store/types";
import type { UserSettings } from "../../../api/types";
import { mockClient, type Handler } from "../../../test/mockClient";
import { CARDS } from "./index";
import { SCROLL_DELAY_MS } from "./ResumeArgsCard";
import { isRegisteredFolder, resumeArgsMessage, resumeProviders, withResumeArgs } from "./model";
import { requestSettingsSection, RESUME_SECTION, takePendingSettingsSection } from "./sectionRequest";

initI18n();
const t = i18n.t.bind(i18n);
const waitFor = (check: () => void) => waitForOnce(check, { timeout: 10_000 });
const SLOW = 30_000;

describe("application settings rules", () => {
  it.each([
    ["C:\\data\\.quorel\\", ["C:\\data\\.quorel"], null, true],
    ["/data/.quorel//", ["/data/.quorel"], null, true],
    ["  /data/.quorel  ", ["/data/.quorel/"], null, true],
    ["/home/me/.quorel/", [], "/home/me/.quorel", true],
    ["/data/.quorel-2", ["/data/.quorel"], "/home/me/.quorel", false],
    ["/Data/.quorel", ["/data/.quorel"], null, false],
  ])("%j against %j and default %j: registered %s", (path, listed, def, expected) => {
    expect(isRegisteredFolder(path, listed, def)).toBe(expected);
  });

  it.each([
    ["--model summit; rm", "Shell metacharacters (; & | $ ` < > \\ ! \" ' ( ) etc.) and spaces inside tokens are not allowed."],
    [Array.from({ length: 33 }, (_, i) => `--a${i}`).join(" "), "Maximum 32 extra arguments allowed."],
    [`--${"x".repeat(128)}`, `Argument exceeds 128 characters: "--${"x".repeat(18)}..."`],
    ["--model=summit*", 'Argument contains invalid characters: "--model=summit*"'],
    ["--model summit", null],
    ["", null],
  ])("%j reads %j", (text, message) => {
    expect(resumeArgsMessage(parseResumeArgs(text), t)).toBe(message);
  });

  it("stores tokens joined by single spaces and removes an entry for an empty text", () => {
    expect(withResumeArgs({ codex: "--x" }, "quorel", "  --model   summit ")).toEqual({ codex: "--x", quorel: "--model summit" });
    expect(withResumeArgs({ codex: "--x", quorel: "--y" }, "quorel", "   ")).toEqual({ codex: "--x" });
    expect(withResumeArgs({}, "quorel", "a;b")).toBeNull();
  });

  it("lists detected resumable providers, else active ones, else the primary one", () => {
    const info = (id: string, is_available = true) => ({ id, display_name: id, base_path: "", is_available });
    expect(resumeProviders([info("codex"), info("cursor"), info("quorel", false)], [])).toEqual(["codex"]);
    expect(resumeProviders([], ["aider", "codex", "quorel"])).toEqual(["quorel", "codex"]);
    expect(resumeProviders([], ["aider"])).toEqual(["quorel"]);
  });
});

describe("application settings cards", () => {
  function setup(settings: UserSettings, handlers: Record<string, Handler | object | boolean> = {}, desktop = true) {
    const c = mockClient({ is_wsl_available: true, ...handlers }, { desktop });
    setClient(c);
    vi.spyOn(api, "isDesktop").mockReturnValue(desktop);
    const actions = {
      scanProjects: vi.fn(async () => {}),
      addCustomQuorelPath: vi.fn(async () => {}),
      updateUserSettings: vi.fn(async () => {}),
    };
    useAppStore.setState({
      ...actions,
      quorelPath: "/home/me/.quorel",
      providers: [],
      activeProviders: ["quorel"],
      sessions: [],
      isServerReadOnly: false,
      userMetadata: { ...defaultUserMetadata(), settings },
    } as never);
    render(
      <PlatformProvider>
        {/* As the settings manager mounts them: each in a section carrying its id. */}
        {CARDS.map(({ id, component: Card }) => (
          <section key={id} id={id}>
            <Card />
          </section>
        ))}
      </PlatformProvider>,
    );
    return { c, actions };
  }
  const expand = (title: string) => fireEvent.click(screen.getByText(title));

  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    takePendingSettingsSection();
  });
  afterEach(() => {
    cleanup();
    setClient(null);
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it(
    "refuses a folder already listed, then adds a valid one and rescans",
    async () => {
      const { c, actions } = setup({ customQuorelPaths: [{ path: "C:\\data\\.quorel" }] }, { validate_custom_quorel_dir: (a) => a?.path === "/data/work" });
      expand("Custom Quorel Directories");
      fireEvent.click(screen.getByRole("button", { name: "Add Directory" }));
      const path = screen.getByLabelText("Path");
      fireEvent.change(path, { target: { value: "C:\\data\\.quorel\\" } });
      fireEvent.click(screen.getByRole("button", { name: "Add" }));
      expect(await screen.findByText("This directory is already registered.")).toBeTruthy();
      expect(c.callsOf("validate_custom_quorel_dir")).toEqual([]);

      fireEvent.change(path, { target: { value: "/data/other/" } });
      fireEvent.click(screen.getByRole("button", { name: "Add" }));
      expect(await screen.findByText("Invalid path: directory must contain a 'projects' subfolder.")).toBeTruthy();
      expect(actions.addCustomQuorelPath).not.toHaveBeenCalled();

      fireEvent.change(path, { target: { value: "/data/work/" } });
      fireEvent.change(screen.getByLabelText("Label"), { target: { value: "  Work " } });
      fireEvent.click(screen.getByRole("button", { name: "Add" }));
      await waitFor(() => expect(actions.scanProjects).toHaveBeenCalled());
      expect(actions.addCustomQuorelPath).toHaveBeenCalledWith("/data/work", "Work");
    },
    SLOW,
  );

  it(
    "is read-only in a browser, and shows no WSL card there or off Windows",
    async () => {
      setup({ customQuorelPaths: [{ path: "/data/a", label: "A" }] }, {}, false);
      expand("Custom Quorel Directories");
      expect(screen.getByText(/In the web UI these directories are read-only/)).toBeTruthy();
      expect(screen.queryByRole("button", { name: "Add Directory" })).toBeNull();
      expect(screen.queryByRole("button", { name: "Remove" })).toBeNull();
      expect(screen.queryByText("WSL History Scanning")).toBeNull();
    },
    SLOW,
  );

  it(
    "saves arguments as tokens, warns about a dangerous flag, and an empty text removes the entry",
    async () => {
      const { actions } = setup({ resumeCliArgs: { quorel: "--model summit", codex: "--x" } });
      expand("Session Resume Arguments");
      const field = screen.getByLabelText(/\(quorel\)/);
      fireEvent.change(field, { target: { value: "--dangerously-skip-permissions" } });
      expect(screen.getByText("Flag disables permission checks or runs in dangerous mode.")).toBeTruthy();
      fireEvent.change(field, { target: { value: "--model summit; rm" } });
      expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
      fireEvent.change(field, { target: { value: "  " } });
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await waitFor(() => expect(actions.updateUserSettings).toHaveBeenCalledWith({ resumeCliArgs: { codex: "--x" } }));
    },
    SLOW,
  );

  it(
    "opens the resume card for a request made before it was mounted, and scrolls to it after the delay",
    async () => {
      vi.useFakeTimers();
      const scroll = vi.fn();
      Element.prototype.scrollIntoView = scroll;
      requestSettingsSection(RESUME_SECTION);
      setup({});
      expect(screen.getByLabelText(/\(quorel\)/)).toBeTruthy();
      expect(takePendingSettingsSection()).toBeNull();
      expect(scroll).not.toHaveBeenCalled();
      act(() => vi.advanceTimersByTime(SCROLL_DELAY_MS));
      expect(scroll).toHaveBeenCalledWith({ behavior: "smooth", block: "start" });
      expect((scroll.mock.contexts[0] as Element).id).toBe("session-resume-settings");
    },
    SLOW,
  );
});
