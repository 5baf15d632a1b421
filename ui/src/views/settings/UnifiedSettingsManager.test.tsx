import { act, cleanup, fireEvent, render, screen, waitFor as waitForOnce, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../../i18n";
import { useAppStore } from "../../store";
import { projectRow } from "../../test/rows";
import { UnifiedSettingsManager } from "./UnifiedSettingsManager";

initI18n();
const initial = useAppStore.getState();
const SLOW = 30_000;
const waitFor = (check: () => void) => waitForOnce(check, { timeout: 10_000 });

type Call = { cmd: string; args?: Record<string, unknown> };

function setup(user: object, extra: Record<string, (args?: Record<string, unknown>) => unknown> = {}) {
  const calls: Call[] = [];
  const answers: Record<string, (args?: Record<string, unknown>) => unknown> = {
    get_all_settings: (args) => ({ user: JSON.stringify(user), project: args?.projectPath ? "{}" : null, local: null, managed: null }),
    get_all_mcp_servers: () => ({}),
    load_unified_presets: () => [],
    save_settings: () => null,
    save_mcp_servers: () => null,
    ...extra,
  };
  window.__LOREVANE_BRIDGE__ = {
    invoke: async <T,>(cmd: string, args?: Record<string, unknown>) => {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw new Error(`unexpected ${cmd}`);
      return answer(args) as T;
    },
  };
  useAppStore.setState({ quorelPath: "/h/.quorel", projects: [projectRow("alpha")], selectedProject: null, isServerReadOnly: false });
  render(<UnifiedSettingsManager />);
  return { callsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args ?? {}) };
}

const editor = () => screen.getByTestId("settings-editor");
const saveButton = () => within(editor()).getByRole("button", { name: "Save" });

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  delete window.__LOREVANE_BRIDGE__;
  useAppStore.setState(initial, true);
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("settings editor", () => {
  it(
    "adds a rule once however often it is entered and saves the whole permissions object",
    async () => {
      const { callsOf } = setup({ model: "summit" });
      await waitFor(() => expect(screen.getByTestId("section-permissions")).toBeTruthy());
      fireEvent.click(within(screen.getByTestId("section-permissions")).getByRole("button", { name: /Permissions/ }));
      const field = screen.getByRole("textbox", { name: "Allowed Permissions" });
      for (let i = 0; i < 2; i++) {
        fireEvent.change(field, { target: { value: "Bash(rg:*)" } });
        fireEvent.keyDown(field, { key: "Enter" });
      }
      fireEvent.click(saveButton());
      await waitFor(() => expect(callsOf("save_settings")).toHaveLength(1));
      const [call] = callsOf("save_settings");
      expect(call).toMatchObject({ scope: "user" });
      expect(call).not.toHaveProperty("projectPath");
      expect(JSON.parse(String(call!.content))).toEqual({
        model: "summit",
        permissions: { allow: ["Bash(rg:*)"], deny: [], ask: [], additionalDirectories: [], defaultMode: "askPermissions" },
      });
      await waitFor(() => expect(screen.getByText("Settings saved successfully")).toBeTruthy());
    },
    SLOW,
  );

  it(
    "refuses to save or leave JSON mode while the text does not parse",
    async () => {
      const { callsOf } = setup({ model: "summit" });
      await waitFor(() => expect(screen.getByRole("button", { name: "JSON" })).toBeTruthy());
      fireEvent.click(screen.getByRole("button", { name: "JSON" }));
      const area = screen.getByTestId("settings-json");
      fireEvent.change(area, { target: { value: '{ "model": ' } });
      fireEvent.keyDown(area, { key: "s", ctrlKey: true });
      await waitFor(() => expect(screen.getByText(/Invalid JSON syntax:/)).toBeTruthy());
      fireEvent.click(screen.getByRole("button", { name: "Visual" }));
      expect(screen.getByTestId("settings-json")).toBeTruthy();
      // Undo brings back the text that parses, and the way to visual mode opens again.
      fireEvent.keyDown(area, { key: "z", ctrlKey: true });
      await waitFor(() => expect(screen.queryByText(/Invalid JSON syntax:/)).toBeNull());
      fireEvent.click(screen.getByRole("button", { name: "Visual" }));
      await waitFor(() => expect(screen.queryByTestId("settings-json")).toBeNull());
      expect(callsOf("save_settings")).toEqual([]);
    },
    SLOW,
  );

  it(
    "asks before a project change drops edits: Stay Here keeps them, Discard Changes switches",
    async () => {
      const { callsOf } = setup({ model: "summit" });
      await waitFor(() => expect(screen.getByTestId("section-env")).toBeTruthy());
      fireEvent.click(screen.getByRole("button", { name: "JSON" }));
      const area = screen.getByTestId("settings-json");
      fireEvent.change(area, { target: { value: '{ "model": "breeze" }' } });
      fireEvent.blur(area);
      const chooser = screen.getByTestId("settings-project-chooser");
      fireEvent.change(chooser, { target: { value: "/w/alpha" } });
      await waitFor(() => expect(screen.getByText("Unsaved Changes")).toBeTruthy());
      fireEvent.click(screen.getByRole("button", { name: "Stay Here" }));
      expect(screen.getByTestId("active-scope-label").textContent).toBe("User");
      expect(saveButton().hasAttribute("disabled")).toBe(false);

      fireEvent.change(chooser, { target: { value: "/w/alpha" } });
      await waitFor(() => expect(screen.getByRole("button", { name: "Discard Changes" })).toBeTruthy());
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Discard Changes" })));
      await waitFor(() => expect(screen.getByTestId("active-scope-label").textContent).toBe("Project"));
      await waitFor(() => expect(callsOf("get_all_settings").at(-1)).toEqual({ projectPath: "/w/alpha" }));
      expect(JSON.parse(localStorage.getItem("settings-manager-recent-projects")!)[0]).toMatchObject({ path: "/w/alpha", name: "alpha" });
    },
    SLOW,
  );
});

describe("MCP servers", () => {
  it(
    "adds a server with each argument kept whole, in the user's ~/.quorel.json source",
    async () => {
      const { callsOf } = setup({}, { get_all_mcp_servers: () => ({ userQuorelJson: { old: { command: "x" } } }) });
      await waitFor(() => expect(screen.getByText("old")).toBeTruthy());
      fireEvent.click(within(screen.getByTestId("section-mcp")).getByRole("button", { name: "Add Server" }));
      fireEvent.change(screen.getByLabelText("Server Name"), { target: { value: " fs " } });
      fireEvent.change(screen.getByLabelText("Argument 1"), { target: { value: "-y" } });
      fireEvent.click(screen.getByRole("button", { name: "Add argument" }));
      fireEvent.change(screen.getByLabelText("Argument 2"), { target: { value: "my server" } });
      fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Add Server" }));
      await waitFor(() => expect(callsOf("save_mcp_servers")).toHaveLength(1));
      const [call] = callsOf("save_mcp_servers");
      expect(call).toMatchObject({ source: "user_quorel_json" });
      expect(call).not.toHaveProperty("projectPath");
      expect(JSON.parse(String(call!.servers))).toEqual({ old: { command: "x" }, fs: { command: "npx", args: ["-y", "my server"] } });
    },
    SLOW,
  );
});
