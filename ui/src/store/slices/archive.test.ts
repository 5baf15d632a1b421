import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, mockClient, silentNotifier } from "../../test/mockClient";
import { setClient } from "../client";
import { createAppStore } from "..";
import { READ_ONLY_SERVER } from "./archive";
import { runFullBackup } from "../../views/archive/backup";
import type { QuorelProject } from "../../api/types";

const entry = (id: string, name = id) => ({ id, name, createdAt: "2026-01-01T00:00:00Z", sessionCount: 1, totalSizeBytes: 10 });
const request = {
  name: "n",
  description: null,
  sessionFilePaths: ["/q/projects/p/s1.jsonl"],
  sourceProvider: "quorel",
  sourceProjectPath: "/work/p",
  sourceProjectName: "p",
  includeSubagents: true,
};

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("archive slice", () => {
  it("refuses every change on a read-only server before calling anything", async () => {
    const client = mockClient({}, { desktop: false });
    setClient(client);
    const store = createAppStore(silentNotifier());
    store.setState({ isServerReadOnly: true });
    for (const run of [
      () => store.getState().createArchive(request),
      () => store.getState().deleteArchive("a1"),
      () => store.getState().renameArchive("a1", "b"),
    ]) {
      await expect(run()).rejects.toThrow(READ_ONLY_SERVER);
      expect(store.getState().archive.error).toBe(READ_ONLY_SERVER);
    }
    expect(client.calls).toEqual([]);
  });

  it("refreshes the list after a change and follows a renamed current archive", async () => {
    let archives = [entry("a1", "Old")];
    const client = mockClient({
      list_archives: () => ({ version: 1, archives }),
      rename_archive: () => {
        archives = [entry("new-name", "New")];
        return "new-name";
      },
      get_archive_sessions: [],
      delete_archive: () => {
        archives = [];
        return null;
      },
    });
    setClient(client);
    const store = createAppStore(silentNotifier());
    await store.getState().loadArchiveSessions("a1");
    expect(await store.getState().renameArchive("a1", "New")).toBe("new-name");
    expect(store.getState().archive.currentArchiveId).toBe("new-name");
    expect(store.getState().archive.manifest?.archives.map((a) => a.id)).toEqual(["new-name"]);
    expect(store.getState().archive.isRenamingArchive).toBe(false);
    await store.getState().deleteArchive("new-name");
    expect(store.getState().archive).toMatchObject({ currentArchiveId: null, currentArchiveSessions: [], manifest: { archives: [] } });
  });

  it("keeps a failure's text and passes it on", async () => {
    setClient(mockClient({ create_archive: () => Promise.reject(new Error("No session files given")) }));
    const store = createAppStore(silentNotifier());
    await expect(store.getState().createArchive(request)).rejects.toThrow("No session files given");
    expect(store.getState().archive).toMatchObject({ error: "No session files given", isCreatingArchive: false });
  });

  it("drops answers for an archive or expiring list that was asked for earlier", async () => {
    const first = deferred<unknown>();
    const firstExpiring = deferred<unknown>();
    let n = 0;
    setClient(
      mockClient({
        get_archive_sessions: (a) => (a?.archiveId === "a1" ? first.promise : [{ sessionId: "b" }]),
        get_expiring_sessions: () => (n++ === 0 ? firstExpiring.promise : [{ daysRemaining: 1 }]),
      }),
    );
    const store = createAppStore(silentNotifier());
    const late = store.getState().loadArchiveSessions("a1");
    await store.getState().loadArchiveSessions("a2");
    first.resolve([{ sessionId: "a" }]);
    await late;
    expect(store.getState().archive.currentArchiveSessions).toEqual([{ sessionId: "b" }]);

    const lateExpiring = store.getState().loadExpiringSessions("/p", 7);
    await store.getState().loadExpiringSessions("/p", 14);
    firstExpiring.reject(new Error("gone"));
    await lateExpiring;
    expect(store.getState().archive).toMatchObject({ expiringSessions: [{ daysRemaining: 1 }], expiringError: null });
  });

  it("answers the exported text", async () => {
    const client = mockClient({ export_session: { content: "[]", format: "json" } });
    setClient(client);
    const store = createAppStore(silentNotifier());
    expect(await store.getState().exportSession("/a/sessions/s.jsonl", "json")).toBe("[]");
    expect(client.callsOf("export_session")).toEqual([{ sessionFilePath: "/a/sessions/s.jsonl", format: "json" }]);
  });
});

describe("full backup", () => {
  const project = (name: string): QuorelProject => ({
    name,
    path: `/q/projects/${name}`,
    actual_path: `/work/${name}`,
    session_count: 1,
    last_modified: "",
    provider: "quorel",
  });

  it("archives each project in turn and counts the failures", async () => {
    const client = mockClient({
      load_project_sessions: (a) => {
        if (a?.projectPath === "/q/projects/bad") throw new Error("unreadable");
        if (a?.projectPath === "/q/projects/empty") return [];
        return [{ file_path: `${String(a?.projectPath)}/s1.jsonl` }, { file_path: `${String(a?.projectPath)}/s2.jsonl` }];
      },
      create_archive: entry("x"),
    });
    setClient(client);
    const seen: number[] = [];
    const outcome = await runFullBackup([project("a"), project("bad"), project("empty"), project("b")], {
      includeSubagents: false,
      archiveName: (p) => `${p.name} backup`,
      onProgress: (current) => seen.push(current),
    });
    expect(outcome).toEqual({ projects: 2, sessions: 4, failed: 1 });
    expect(seen).toEqual([1, 2, 3, 4]);
    expect(client.callsOf("load_project_sessions")[0]).toMatchObject({ excludeSidechain: false });
    expect(client.callsOf("create_archive")).toEqual([
      expect.objectContaining({ name: "a backup", sourceProjectPath: "/work/a", sourceProjectName: "a", includeSubagents: false, sessionFilePaths: ["/q/projects/a/s1.jsonl", "/q/projects/a/s2.jsonl"] }),
      expect.objectContaining({ name: "b backup", sourceProjectPath: "/work/b" }),
    ]);
  });
});
