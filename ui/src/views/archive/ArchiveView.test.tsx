import { cleanup, fireEvent, render, screen, waitFor as waitForOnce, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PlatformProvider } from "../../app/platform";
import { initI18n } from "../../i18n";
import { useAppStore } from "../../store";
import { setClient } from "../../store/client";
import { defaultArchiveState } from "../../store/slices/archive";
import { mockClient, type Handler } from "../../test/mockClient";
import { projectRow, sessionRow } from "../../test/rows";
import * as dialogs from "../export/dialogs";
import { exportArchivedFile } from "./ArchiveBrowse";
import { ArchiveView } from "./ArchiveView";
import { THRESHOLD_KEY } from "./model";

initI18n();
const waitFor = (check: () => void) => waitForOnce(check, { timeout: 10_000 });
const SLOW = 30_000;
const project = projectRow("alpha", { provider: "quorel" });

function setup(handlers: Record<string, Handler | object | string>) {
  const c = mockClient({
    get_archive_disk_usage: { totalBytes: 1536, archiveCount: 0, sessionCount: 0 },
    list_archives: { version: 1, archives: [] },
    get_settings_by_scope: "{}",
    get_expiring_sessions: [],
    ...handlers,
  });
  setClient(c);
  useAppStore.setState({ projects: [project], selectedProject: project, isServerReadOnly: false, archive: defaultArchiveState() });
  render(
    <PlatformProvider>
      <ArchiveView />
    </PlatformProvider>,
  );
  return c;
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  setClient(null);
});

describe("archive overview", () => {
  it(
    "loads the selected project's expiring sessions with the stored threshold, 7 when unusable",
    async () => {
      localStorage.setItem(THRESHOLD_KEY, "x");
      const c = setup({});
      await waitFor(() => expect(c.callsOf("get_expiring_sessions")).toEqual([{ projectPath: project.path, thresholdDays: 7 }]));
      expect(await screen.findByText("Total Size: 1.5 KB")).toBeTruthy();
    },
    SLOW,
  );

  it(
    "archives every expiring session in one archive without sub-agents",
    async () => {
      const rows = [
        { session: sessionRow("s1", { summary: "One" }), daysRemaining: 2, fileSizeBytes: 10, subagentCount: 0 },
        { session: sessionRow("s2"), daysRemaining: 5, fileSizeBytes: 20, subagentCount: 1 },
      ];
      const c = setup({ get_expiring_sessions: rows, create_archive: { id: "x", name: "x" } });
      fireEvent.click(await screen.findByRole("button", { name: "Archive All" }));
      await waitFor(() => expect(c.callsOf("create_archive")).toHaveLength(1));
      expect(c.callsOf("create_archive")[0]).toMatchObject({
        sessionFilePaths: ["/q/projects/p/s1.jsonl", "/q/projects/p/s2.jsonl"],
        includeSubagents: false,
        sourceProvider: "quorel",
        sourceProjectPath: project.actual_path,
      });
      expect(String(c.callsOf("create_archive")[0]?.name)).toMatch(/^Expiring Sessions - \d{4}-\d\d-\d\d$/);
    },
    SLOW,
  );

  it(
    "keeps Apply disabled while the threshold exceeds the cleanup period, and saves a new period",
    async () => {
      let saved: string | null = null;
      const c = setup({
        get_settings_by_scope: () => saved ?? "",
        save_settings: (a) => {
          saved = String(a?.content);
          return null;
        },
      });
      fireEvent.click(await screen.findByRole("button", { name: "Settings" }));
      const dialog = await screen.findByTestId("expiry-settings");
      const apply = within(dialog).getByRole("button", { name: "Apply" }) as HTMLButtonElement;
      fireEvent.change(within(dialog).getByLabelText("Expiry threshold"), { target: { value: "45" } });
      expect(within(dialog).getByText("Expiry threshold cannot exceed the cleanup period.")).toBeTruthy();
      expect(apply.disabled).toBe(true);
      fireEvent.change(within(dialog).getByLabelText("Cleanup period"), { target: { value: "45" } });
      expect(apply.disabled).toBe(false);
      fireEvent.click(apply);
      await waitFor(() => expect(c.callsOf("save_settings")).toEqual([{ scope: "user", content: '{\n  "cleanupPeriodDays": 45\n}' }]));
      await waitFor(() => expect(localStorage.getItem(THRESHOLD_KEY)).toBe("45"));
    },
    SLOW,
  );

  it(
    "never overwrites a settings file that does not parse",
    async () => {
      const c = setup({ get_settings_by_scope: "{broken", save_settings: () => null });
      fireEvent.click(await screen.findByRole("button", { name: "Settings" }));
      const dialog = await screen.findByTestId("expiry-settings");
      fireEvent.change(within(dialog).getByLabelText("Cleanup period"), { target: { value: "45" } });
      fireEvent.click(within(dialog).getByRole("button", { name: "Apply" }));
      await waitFor(() => expect(c.callsOf("get_settings_by_scope").length).toBeGreaterThanOrEqual(3));
      expect(c.callsOf("save_settings")).toEqual([]);
      expect(screen.getByTestId("expiry-settings")).toBeTruthy();
    },
    SLOW,
  );
});

describe("archived file export", () => {
  const session = { sessionId: "s1", fileName: "s1.jsonl", summary: null, messageCount: 1, sizeBytes: 1, subagentCount: 1, subagents: [] };
  it.each([
    [null, "a1", session, undefined],
    ["/base", "../a1", session, undefined],
    ["/base", "a1", { ...session, fileName: "../../x.jsonl" }, undefined],
    ["/base", "a1", session, "sub/agent-abc.jsonl"],
    ["/base", "a1", { ...session, sessionId: ".." }, "agent-abc.jsonl"],
  ])("refuses base %j, id %j before calling anything (%#)", async (base, id, s, sub) => {
    const c = mockClient({ export_session: { content: "[]" } });
    setClient(c);
    await expect(exportArchivedFile(base, id, s, sub)).rejects.toThrow();
    expect(c.calls).toEqual([]);
  });

  it("exports the sub-agent's archived file under its own name", async () => {
    const c = mockClient({ export_session: { content: "[]" }, "plugin:dialog|save": null }, { desktop: false });
    setClient(c);
    const save = vi.spyOn(dialogs, "saveFileDialog").mockResolvedValue("saved");
    expect(await exportArchivedFile("/base/", "a1", session, "agent-abc.jsonl")).toBe(true);
    expect(c.callsOf("export_session")).toEqual([{ sessionFilePath: "/base/a1/subagents/s1/agent-abc.jsonl", format: "json" }]);
    expect(save).toHaveBeenCalledWith("[]", expect.objectContaining({ defaultPath: "agent-abc.json" }));
  });
});
