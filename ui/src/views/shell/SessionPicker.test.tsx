import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock, type MockInstance } from "vitest";
import { toastNotifier } from "../../app/Notices";
import { initI18n } from "../../i18n";
import { useAppStore, type AppState } from "../../store";
import type { SessionCandidate } from "../../store/slices/sessionPicker";
import { projectRow, sessionRow } from "../../test/rows";
import { SessionPicker } from "./SessionPicker";

initI18n();
const initial = useAppStore.getState();

const candidates: SessionCandidate[] = [
  { project: projectRow("alpha"), session: sessionRow("s1", { summary: "Fix the parser" }) },
  { project: projectRow("beta"), session: sessionRow("s1", { summary: "Fix the parser again" }) },
  { project: projectRow("beta"), session: sessionRow("s2", { summary: undefined, actual_session_id: "real-s2" }) },
];

let selectProject: Mock<AppState["selectProject"]>;
let selectSession: Mock<AppState["selectSession"]>;
let warning: MockInstance<typeof toastNotifier.warning>;

beforeEach(() => {
  selectProject = vi.fn<AppState["selectProject"]>(async () => {});
  selectSession = vi.fn<AppState["selectSession"]>(async () => {});
  useAppStore.setState({ selectProject, selectSession });
  warning = vi.spyOn(toastNotifier, "warning").mockImplementation(() => {});
  Element.prototype.scrollIntoView = () => {};
  render(<SessionPicker />);
  act(() => useAppStore.getState().openSessionPicker(candidates, "fix"));
});

afterEach(() => {
  cleanup();
  useAppStore.setState(initial, true);
  vi.restoreAllMocks();
});

const options = () => screen.getAllByRole("option");
const selected = () => options().findIndex((o) => o.getAttribute("aria-selected") === "true");
const key = (k: string) => fireEvent.keyDown(screen.getByTestId("session-picker"), { key: k });

// Dialog renders are slow in jsdom when the machine is busy.
describe("session picker", { timeout: 30_000 }, () => {
  it("lists every candidate under its project, the highlight wrapping both ways", () => {
    expect(screen.getByText('3 sessions match "fix"')).toBeTruthy();
    // Same session id in two projects: two rows; no summary shows the actual id.
    expect(options().map((o) => o.textContent)).toEqual([
      expect.stringMatching(/^Fix the parseralpha/),
      expect.stringMatching(/^Fix the parser againbeta/),
      expect.stringMatching(/^real-s2beta/),
    ]);
    expect(selected()).toBe(0);
    key("ArrowUp");
    expect(selected()).toBe(2);
    key("ArrowDown");
    expect(selected()).toBe(0);
  });

  it("opens the highlighted candidate on Enter, without the cancel notice", async () => {
    key("ArrowDown");
    key("Enter");
    await waitFor(() => expect(selectSession).toHaveBeenCalledWith(candidates[1]!.session));
    expect(selectProject).toHaveBeenCalledWith(candidates[1]!.project);
    expect(useAppStore.getState().sessionPickerCandidates).toBeNull();
    expect(warning).not.toHaveBeenCalled();
  });

  it("opens a clicked candidate", async () => {
    fireEvent.click(options()[2]!);
    await waitFor(() => expect(selectSession).toHaveBeenCalledWith(candidates[2]!.session));
    expect(warning).not.toHaveBeenCalled();
  });

  it("closed any other way, opens nothing and says the hint was cancelled", () => {
    key("Escape");
    expect(useAppStore.getState().sessionPickerCandidates).toBeNull();
    expect(screen.queryByTestId("session-picker")).toBeNull();
    expect(warning).toHaveBeenCalledWith("search.pickerCancelled");
    expect(selectProject).not.toHaveBeenCalled();
  });
});
