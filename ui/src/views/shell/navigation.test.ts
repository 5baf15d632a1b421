import { afterEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../../i18n";
import { createAppStore } from "../../store";
import { setClient } from "../../store/client";
import type { AnalyticsView } from "../../store/slices/viewState";
import { mockClient, silentNotifier } from "../../test/mockClient";
import { projectRow } from "../../test/rows";
import { selectProjectFromExplorer } from "./navigation";
import { registerView } from "./viewRegistry";

initI18n();

afterEach(() => setClient(null));

const View = () => null;
registerView("board", { component: View });
const openTokenStats = vi.fn();
registerView("tokenStats", { component: View, open: openTokenStats });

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
    ["a view that is not built opens the messages", "recentEdits", undefined, "messages"],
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
});
