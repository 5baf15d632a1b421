import { describe, expect, it } from "vitest";
import { createAppStore } from "./index";
import { silentNotifier } from "../test/mockClient";
import { sessionRow as row } from "../test/rows";


describe("selection clicks", () => {
  const visible = ["a", "b", "c", "d", "e"];
  const cases: { name: string; clicks: [string, boolean][]; ids: string[] }[] = [
    { name: "a plain click toggles a row", clicks: [["b", false], ["c", false], ["b", false]], ids: ["c"] },
    { name: "Shift without an anchor selects just that row", clicks: [["c", true]], ids: ["c"] },
    { name: "a second Shift-click adds the range from the first", clicks: [["b", true], ["d", true]], ids: ["b", "c", "d"] },
    { name: "Shift spans backwards from a plain click's anchor", clicks: [["d", false], ["a", true]], ids: ["d", "a", "b", "c"] },
    { name: "Shift on a row that is not visible adds only it", clicks: [["a", false], ["zz", true]], ids: ["a", "zz"] },
  ];
  it.each(cases)("$name", ({ clicks, ids }) => {
    const store = createAppStore(silentNotifier());
    for (const [id, shift] of clicks) store.getState().handleSessionSelectionClick(id, visible, { shift });
    expect(store.getState().sessionSelectionIds).toEqual(ids);
  });

  it("leaving selection mode clears ids and anchor", () => {
    const store = createAppStore(silentNotifier());
    store.getState().enterSessionSelectionMode();
    store.getState().handleSessionSelectionClick("a", visible);
    store.getState().toggleSessionSelectionMode();
    expect(store.getState()).toMatchObject({ isSessionSelectionMode: false, sessionSelectionIds: [], sessionSelectionAnchor: null });
  });
});

describe("removing deleted sessions", () => {
  it("lowers total and offset by the rows removed and keeps paging on", () => {
    const store = createAppStore(silentNotifier());
    const rows = ["a", "b", "c", "d"].map((id) => row(id));
    store.setState({ sessions: rows, sessionsTotal: 600, sessionsOffset: 250, hasMoreSessions: true, selectedSession: rows[1]!, messages: [{ uuid: "m", type: "user" }] });
    store.getState().removeSessions([rows[1]!.file_path, rows[3]!.file_path, "/not/loaded.jsonl"]);
    const s = store.getState();
    expect(s.sessions.map((r) => r.session_id)).toEqual(["a", "c"]);
    expect(s).toMatchObject({ sessionsTotal: 598, sessionsOffset: 248, hasMoreSessions: true, selectedSession: null, messages: [] });
  });
});
