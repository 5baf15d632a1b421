import { afterEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../../i18n";
import { createAppStore } from "../../store";
import { setClient } from "../../store/client";
import type { AnalyticsView } from "../../store/slices/viewState";
import { mockClient, silentNotifier } from "../../test/mockClient";
import { projectRow, sessionRow } from "../../test/rows";
import { pressRecentEditsButton, selectProjectFromExplorer } from "./navigation";
import { registerView } from "./viewRegistry";

initI18n();

afterEach(() => setClient(null));

const View = () => null;
registerView("board", { component: View });
const openTokenStats = vi.fn();
registerView("tokenStats", { component: View, open: openTokenStats });
registerView("recentEdits", { component: View });

function setup(view: AnalyticsView) {
  setClient(mockClient({ load_provider_sessions_page: { sessions: [], total: 0, offset: 0, limit: 250, nextOffset: 0, hasMore: false } }));
  const notify = silentNotifier();
  const store = createAppStore(notify);
  store.getState().setAnalyticsCurrentView(view);
  return { store, notify };
}

describe("reopening the current view for another project", () => {
  it.each([
    ["a remembered board for a primary-provider project stays on the board", "board", undefined, "board"],
    ["a remembered board for another provider's project falls back to its messages", "board", "codex", "messages"],
    ["a view that is not built opens the messages", "archive", undefined, "messages"],
    ["remembered recent edits stay for a provider that records edits", "recentEdits", "codex", "recentEdits"],
    ["remembered recent edits fall back to the messages for one that records none", "recentEdits", "crush", "messages"],
  ] as const)("%s", async (_, view, provider, expected) => {
    const { store, notify } = setup(view);
    await selectProjectFromExplorer(store, projectRow("p", { provider }));
    expect(store.getState().analytics.currentView).toBe(expected);
    expect(notify.warning).not.toHaveBeenCalled();
  });

  it("runs a registered view's own opener, and a second click on the project deselects it", async () => {
    const { store } = setup("tokenStats");
    const p = projectRow("p");
    await selectProjectFromExplorer(store, p);
    expect(openTokenStats).toHaveBeenCalledTimes(1);
    await selectProjectFromExplorer(store, p);
    expect(store.getState().selectedProject).toBeNull();
  });

  it("keeps a view opened while the project's sessions load, and opens it again once they are in", async () => {
    const page = { sessions: [sessionRow("s1")], total: 1, offset: 0, limit: 250, nextOffset: 0, hasMore: false };
    let answer!: () => void;
    const answered = new Promise<typeof page>((resolve) => (answer = () => resolve(page)));
    setClient(mockClient({ load_provider_sessions_page: () => answered }));
    const store = createAppStore(silentNotifier());
    openTokenStats.mockClear();
    const selecting = selectProjectFromExplorer(store, projectRow("p"));
    store.getState().setAnalyticsCurrentView("tokenStats");
    answer();
    await selecting;
    expect(store.getState().analytics.currentView).toBe("tokenStats");
    expect(openTokenStats).toHaveBeenCalledTimes(1);
  });
});

describe("the header's Recent Edits button", () => {
  it.each([
    ["docked with a session, from another view: dock opens beside the messages", "docked", true, true, "tokenStats", false, "messages", true],
    ["docked with a session, in the messages: toggles the dock closed", "docked", true, true, "messages", true, "messages", false],
    ["docked with a session, in the messages: toggles the dock open", "docked", true, true, "messages", false, "messages", true],
    ["docked on a narrow window: the page", "docked", true, false, "messages", false, "recentEdits", false],
    ["docked without a session: the page, and it stays there", "docked", false, true, "recentEdits", false, "recentEdits", false],
    ["page mode, from the messages: the page", "page", true, true, "messages", false, "recentEdits", false],
    ["page mode, on the page: back to the messages", "page", true, true, "recentEdits", false, "messages", false],
  ] as const)("%s", async (_, mode, session, wide, view, open, expectedView, expectedOpen) => {
    localStorage.clear();
    const { store } = setup(view);
    store.setState({
      selectedProject: projectRow("p"),
      selectedSession: session ? sessionRow("s") : null,
      recentEditsMode: mode,
      isRecentEditsDockOpen: open,
    });
    await pressRecentEditsButton(store, wide);
    expect(store.getState().analytics.currentView).toBe(expectedView);
    expect(store.getState().isRecentEditsDockOpen).toBe(expectedOpen);
  });
});
