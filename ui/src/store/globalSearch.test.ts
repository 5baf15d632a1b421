import { afterEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "./index";
import { setClient } from "./client";
import { mockClient, silentNotifier } from "../test/mockClient";
import type { UserSettings } from "../api/types";

afterEach(() => {
  setClient(null);
  vi.restoreAllMocks();
});

const filters = { messageType: "user" as const };

describe("searchAllMessages", () => {
  it.each<[string, { quorelPath: string; activeProviders: string[]; settings: UserSettings }, string | null, Record<string, unknown> | null]>([
    [
      "the primary folder alone: the primary search",
      { quorelPath: "/h/.quorel", activeProviders: ["quorel"], settings: {} },
      "search_messages",
      { quorelPath: "/h/.quorel", query: "a+b", filters, limit: 250 },
    ],
    [
      "another active provider: every provider, no custom folders, no WSL providers",
      { quorelPath: "/h/.quorel", activeProviders: ["quorel", "codex"], settings: {} },
      "search_all_providers",
      { quorelPath: "/h/.quorel", query: "a+b", activeProviders: ["quorel", "codex"], filters, limit: 250, wslEnabled: false, wslExcludedDistros: [] },
    ],
    [
      "a custom folder and no primary folder",
      { quorelPath: "", activeProviders: ["quorel"], settings: { customQuorelPaths: [{ path: "/data/q" }] } },
      "search_all_providers",
      { query: "a+b", activeProviders: ["quorel"], filters, limit: 250, customQuorelPaths: [{ path: "/data/q" }], wslEnabled: false, wslExcludedDistros: [] },
    ],
    [
      "WSL on: the WSL-capable active providers, primary first",
      { quorelPath: "/h/.quorel", activeProviders: ["copilot", "codex", "quorel"], settings: { wsl: { enabled: true, excludedDistros: ["Old"] } } },
      "search_all_providers",
      {
        quorelPath: "/h/.quorel",
        query: "a+b",
        activeProviders: ["copilot", "codex", "quorel"],
        filters,
        limit: 250,
        wslEnabled: true,
        wslProviders: ["quorel", "copilot"],
        wslExcludedDistros: ["Old"],
      },
    ],
    ["nothing to search", { quorelPath: "", activeProviders: ["quorel"], settings: {} }, null, null],
  ])("%s", async (_, state, command, args) => {
    const c = mockClient({ search_messages: [], search_all_providers: [] });
    setClient(c);
    const store = createAppStore(silentNotifier());
    store.setState({ quorelPath: state.quorelPath, activeProviders: state.activeProviders, userMetadata: { version: 1, sessions: {}, projects: {}, settings: state.settings } });
    const result = await store.getState().searchAllMessages("a+b", filters);
    expect(result).toEqual(command === null ? null : []);
    expect(c.calls).toEqual(command === null ? [] : [{ name: command, args }]);
  });
});

describe("fetchStartupSessionHint", () => {
  it.each([
    ["desktop: the command's hint", true, { get_startup_session_hint: { kind: "folder", value: "MyRepo" } }, { kind: "folder", value: "MyRepo" }],
    [
      "desktop: a failing command counts as none",
      true,
      {
        get_startup_session_hint: () => {
          throw new Error("no bridge");
        },
      },
      null,
    ],
    ["browser: the address's session", false, {}, { kind: "uuid", value: "0123abcd" }],
  ] as const)("%s", async (_, desktop, handlers, want) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const c = mockClient(handlers, { desktop });
    c.readDeepLink = () => ({ sessionId: "0123abcd", messageId: null });
    setClient(c);
    expect(await createAppStore(silentNotifier()).getState().fetchStartupSessionHint()).toEqual(want);
  });
});
