import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PlatformProvider } from "../../app/platform";
import { initI18n } from "../../i18n";
import { useAppStore } from "../../store";
import { setClient } from "../../store/client";
import type { RecentFileEdit } from "../../api/recentEdits";
import { initialRecentEditsPaging } from "../../store/slices/stats";
import { mockClient } from "../../test/mockClient";
import { editRow, projectRow, sessionRow } from "../../test/rows";
import { FileEditItem } from "./FileEditItem";
import { RecentEditsPanel } from "./RecentEditsPanel";
import { RecentEditsViewer } from "./RecentEditsViewer";
import type { RestoreScope } from "./useEditActions";

initI18n();

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  setClient(null);
  vi.restoreAllMocks();
});

const wrap = (node: ReactNode) => render(<PlatformProvider>{node}</PlatformProvider>);

const edit = editRow;

const scope: RestoreScope = { projectPath: "/q/projects/p" };

describe("page view", () => {
  const files = [edit("/w/p/src/a.ts"), edit("/w/p/notes.md", { operation_type: "write", original_content: null })];
  const pagination = { ...initialRecentEditsPaging(), hasMore: true, uniqueFilesCount: 22, totalEditsCount: 30 };
  const show = () =>
    wrap(
      <RecentEditsViewer
        recentEdits={{ files, total_edits_count: 30, unique_files_count: 22, project_cwd: "/w/p", requestedProjectPath: "/q/projects/p" }}
        pagination={pagination}
        isLoading={false}
        error={null}
        isDarkMode={false}
        restoreScope={scope}
      />,
    );

  it("counts files and edits and offers what is left", () => {
    show();
    expect(screen.getByTestId("recent-edits-stats").textContent).toBe("22 files, 30 total edits");
    expect(screen.getByTestId("recent-edits-loaded").textContent).toBe("2 / 22");
    expect(screen.getByTestId("recent-edits-show-more").textContent).toBe("Show 20 more");
    expect(screen.getByText("(20 remaining)")).toBeTruthy();
  });

  it("searches paths and contents and hides the offer of more while searching", () => {
    show();
    fireEvent.change(screen.getByTestId("recent-edits-search"), { target: { value: "A.TS" } });
    expect(screen.getAllByTestId("file-edit-item").map((c) => c.dataset.file)).toEqual(["/w/p/src/a.ts"]);
    expect(screen.queryByTestId("recent-edits-show-more")).toBeNull();
    fireEvent.change(screen.getByTestId("recent-edits-search"), { target: { value: "nowhere" } });
    expect(screen.getByText("No files match your search")).toBeTruthy();
  });

  it.each([
    ["loading", { isLoading: true }, "Loading recent edits..."],
    ["an error key", { error: "common.hooks.recentEditsLoadFailed" }, "Failed to load recent edits"],
    ["no files", {}, "No Recent Edits"],
  ])("shows the %s state", (_, over, text) => {
    wrap(<RecentEditsViewer recentEdits={null} isLoading={false} error={null} isDarkMode={false} restoreScope={scope} {...over} />);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("tells a back end's failure as a message of the page, the back end's text under it", () => {
    wrap(<RecentEditsViewer recentEdits={null} isLoading={false} error="Project path is outside the known session folders" isDarkMode={false} restoreScope={scope} />);
    const state = screen.getByTestId("recent-edits-error");
    expect(state.getAttribute("role")).toBe("alert");
    expect(state.textContent).toBe("Failed to load recent editsProject path is outside the known session folders");
  });
});

describe("full card", () => {
  it("shows a new file's lines as added and nothing removed", () => {
    wrap(<FileEditItem edit={edit("/w/p/new.ts", { operation_type: "write", original_content: null, content_after_change: "a\nb\nc\n", lines_added: 3 })} isDarkMode={false} restoreScope={scope} />);
    fireEvent.click(screen.getByRole("button", { name: "Show only added lines" }));
    expect(screen.getByTestId("filtered-lines-added").textContent).toBe("1+a2+b3+c");
    fireEvent.click(screen.getByRole("button", { name: "Show full diff" }));
    expect(screen.queryByTestId("filtered-lines-added")).toBeNull();
  });

  it("keeps the restore of a patch-only edit inert", () => {
    setClient(mockClient({}));
    wrap(<FileEditItem edit={edit("/w/p/a.ts", { content_kind: "patch" })} isDarkMode={false} restoreScope={scope} />);
    const button = screen.getByRole("button", { name: "Can't restore: the whole-file content of this edit wasn't recorded." });
    fireEvent.click(button);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("restore confirmation", () => {
  async function openConfirmation(e: RecentFileEdit, handlers: Parameters<typeof mockClient>[0], restoreScope: RestoreScope = scope) {
    const client = mockClient(handlers);
    setClient(client);
    const onRestored = vi.fn();
    wrap(<FileEditItem edit={e} isDarkMode={false} restoreScope={restoreScope} onRestored={onRestored} />);
    fireEvent.click(screen.getByRole("button", { name: "Restore File" }));
    const dialog = await screen.findByRole("dialog");
    await waitFor(() => expect(within(dialog).getByTestId("restore-preview").dataset.state).not.toBe("loading"));
    return { client, dialog, onRestored };
  }

  it.each([
    ["no file on disk", edit("/w/p/a.md"), () => null, "This file is not on disk. Restoring will create it."],
    ["the same text on disk", edit("/w/p/a.md"), () => "line one\nline two\n", "The file on disk already matches this version. Restoring changes nothing."],
    ["an unreadable file", edit("/w/p/a.md"), () => Promise.reject(new Error("File is too large to preview")), "The file on disk could not be read, so the change cannot be previewed. Restoring will still overwrite it."],
    ["an unreadable file already known missing", edit("/w/p/a.md", { exists_on_disk: false }), () => Promise.reject(new Error("gone")), "This file is not on disk. Restoring will create it."],
    ["another text on disk", edit("/w/p/a.md"), () => "older\n", "What changes on disk"],
  ])("previews %s", async (_, e, read, text) => {
    const { dialog } = await openConfirmation(e, { read_restore_target: read });
    expect(within(dialog).getByText(text)).toBeTruthy();
    expect(within(dialog).getByText(/This will overwrite the file at:/).textContent).toContain("/w/p/a.md");
  });

  it("refuses the preview and the restore without the originating project", async () => {
    const { client, dialog } = await openConfirmation(edit("/w/p/a.md"), {}, { projectPath: null });
    expect(within(dialog).getByText("Cannot read the restore target without the originating project")).toBeTruthy();
    fireEvent.click(within(dialog).getByTestId("confirm-restore"));
    expect(await screen.findByTestId("file-edit-restore-error")).toBeTruthy();
    expect(screen.getByTestId("file-edit-restore-error").textContent).toBe("Failed to restore file: Cannot restore without the originating project");
    expect(client.callsOf("restore_file")).toEqual([]);
  });

  it("writes the recorded content with the session it was listed for and reports it restored", async () => {
    const e = edit("/w/p/a.md", { exists_on_disk: false });
    const { client, dialog, onRestored } = await openConfirmation(e, { read_restore_target: null, restore_file: null }, { projectPath: "/q/projects/p", sessionFilePath: "/q/projects/p/s.jsonl" });
    await act(async () => fireEvent.click(within(dialog).getByTestId("confirm-restore")));
    expect(client.callsOf("restore_file")).toEqual([
      { filePath: "/w/p/a.md", content: "line one\nline two\n", projectPath: "/q/projects/p", sessionFilePath: "/q/projects/p/s.jsonl" },
    ]);
    expect(onRestored).toHaveBeenCalledWith("/w/p/a.md");
    expect(screen.getByTestId("file-edit-restore").dataset.status).toBe("success");
  });

  it("shows a failed restore under the card and clears it after five seconds", async () => {
    const { dialog } = await openConfirmation(edit("/w/p/a.md"), {
      read_restore_target: "older\n",
      restore_file: () => Promise.reject(new Error("Refusing to follow a symbolic link")),
    });
    vi.useFakeTimers();
    try {
      await act(async () => fireEvent.click(within(dialog).getByTestId("confirm-restore")));
      expect(screen.getByTestId("file-edit-restore-error").textContent).toBe("Failed to restore file: Refusing to follow a symbolic link");
      act(() => vi.advanceTimersByTime(4999));
      expect(screen.queryByTestId("file-edit-restore-error")).not.toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.queryByTestId("file-edit-restore-error")).toBeNull();
      expect(screen.getByTestId("file-edit-restore").dataset.status).toBe("idle");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("docked panel", () => {
  const files = [edit("/w/p/notes.md", { operation_type: "write", exists_on_disk: false, original_content: null }), edit("/w/p/src/a.ts")];

  function showPanel(session: boolean, desktop = true) {
    const client = mockClient(
      { get_recent_edits: { files, total_edits_count: 3, unique_files_count: 2, project_cwd: "/w/p", offset: 0, limit: 20, has_more: false } },
      { desktop },
    );
    setClient(client);
    useAppStore.setState({
      selectedProject: projectRow("p"),
      selectedSession: session ? sessionRow("s") : null,
      recentEditsMode: "docked",
      recentEditsDensityDock: "compact",
      recentEditsScope: "session",
      recentEditsMissingOnly: false,
      recentEditsDock: null,
      recentEditsDockRequestedKey: null,
    });
    wrap(<RecentEditsPanel />);
    return client;
  }

  it("without a session asks the project's edits and offers no session scope", async () => {
    const client = showPanel(false);
    await screen.findAllByTestId("file-edit-row");
    const scopes = screen.getByRole("group", { name: "Edits of" });
    expect(within(scopes).getByRole("button", { name: "Project" }).getAttribute("aria-pressed")).toBe("true");
    expect((within(scopes).getByRole("button", { name: "Session" }) as HTMLButtonElement).disabled).toBe(true);
    expect(client.callsOf("get_recent_edits")).toEqual([{ projectPath: "/q/projects/p", offset: 0, limit: 20, grouping: "file" }]);
  });

  it("asks the session's edits in time order, and lists only missing files when asked", async () => {
    const client = showPanel(true);
    await screen.findAllByTestId("file-edit-row");
    expect(client.callsOf("get_recent_edits")[0]).toMatchObject({ sessionFilePath: "/q/projects/p/s.jsonl", grouping: "edit" });
    act(() => useAppStore.getState().setRecentEditsMissingOnly(true));
    expect(screen.getAllByTestId("file-edit-row").map((r) => r.dataset.file)).toEqual(["/w/p/notes.md"]);
    expect(screen.getByTestId("missing-mark")).toBeTruthy();
  });

  it("opens a compact row from its folder line where that line reveals nothing", async () => {
    showPanel(true, false);
    const [row] = await screen.findAllByTestId("file-edit-row");
    const toggle = within(row!).getByRole("button", { name: "notes.md" });
    fireEvent.click(within(row!).getByTestId("file-edit-dir"));
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(within(row!).getByTestId("file-edit-dir"));
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
  });
});
