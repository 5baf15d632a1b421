// The archives: one card each, expanded to its sessions with their exports, renamed, deleted.
import { FolderOpen, Loader2, Pencil, Plus, Trash2 } from "lucide-react";
import { useEffect, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { isDesktop } from "../../app/api";
import { toastNotifier } from "../../app/Notices";
import { usePlatform } from "../../app/platform";
import { formatDateTime } from "../../lib/format";
import { useAppStore } from "../../store";
import { client } from "../../store/client";
import type { ArchiveEntry, ArchivedSession } from "../../api/types";
import { saveFileDialog } from "../export/dialogs";
import { Button, Card, CardContent, Input, Label } from "../../lib/ui/controls";
import { ConfirmDialog } from "../../lib/ui/confirm";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "../../lib/ui/overlays";
import { CreateArchiveDialog } from "./CreateArchiveDialog";
import { archivedFilePath, exportFileName, formatBytes } from "./model";

/** Exports one archived file; answers whether it was saved. Throws when it could not be. */
export async function exportArchivedFile(
  basePath: string | null,
  archiveId: string,
  session: ArchivedSession,
  subagentFile?: string,
): Promise<boolean> {
  const path =
    basePath === null
      ? null
      : subagentFile === undefined
        ? archivedFilePath(basePath, archiveId, session.fileName)
        : archivedFilePath(basePath, archiveId, subagentFile, { sessionId: session.sessionId });
  if (path === null) throw new Error("archived file path is not usable");
  const content = await useAppStore.getState().exportSession(path, "json");
  const outcome = await saveFileDialog(content, {
    defaultPath: exportFileName(session, subagentFile),
    mimeType: "application/json",
    filters: [{ name: "JSON", extensions: ["json"] }],
  });
  return outcome === "saved";
}

export function ArchiveBrowse() {
  const { t, i18n } = useTranslation();
  const { isDesktop: desktop } = usePlatform();
  const archive = useAppStore((s) => s.archive);
  const store = useAppStore.getState;
  const [basePath, setBasePath] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [deleting, setDeleting] = useState<ArchiveEntry | null>(null);
  const [renaming, setRenaming] = useState<ArchiveEntry | null>(null);
  const [newName, setNewName] = useState("");
  const [exporting, setExporting] = useState<string | null>(null);
  const locked = archive.isCreatingArchive || archive.isDeletingArchive;

  useEffect(() => {
    void store().loadArchives();
    void client()
      .api("get_archive_base_path")
      .then(setBasePath)
      .catch((e: unknown) => console.error("Failed to load archive base path:", e));
  }, [store]);

  const toggle = (id: string) => {
    if (expanded === id) {
      setExpanded(null);
      return;
    }
    setExpanded(id);
    void store().loadArchiveSessions(id);
  };
  const onCardKey = (e: KeyboardEvent, id: string) => {
    if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    toggle(id);
  };

  const runExport = async (archiveId: string, session: ArchivedSession, subagentFile?: string) => {
    const key = `${archiveId}/${session.fileName}/${subagentFile ?? ""}`;
    setExporting(key);
    try {
      if (await exportArchivedFile(basePath, archiveId, session, subagentFile)) toastNotifier.success("archive.browse.exported");
    } catch (e) {
      console.error("Failed to export session:", e);
      toastNotifier.error("archive.browse.exportFailed");
    } finally {
      setExporting(null);
    }
  };

  const confirmDelete = async () => {
    const entry = deleting;
    setDeleting(null);
    if (!entry) return;
    try {
      await store().deleteArchive(entry.id);
      if (expanded === entry.id) setExpanded(null);
      toastNotifier.success("archive.browse.deleted", { name: entry.name });
      void store().loadDiskUsage();
    } catch (e) {
      console.error("Failed to delete archive:", e);
      toastNotifier.error("archive.browse.deleteFailed");
    }
  };

  const confirmRename = async () => {
    const entry = renaming;
    const name = newName.trim();
    if (!entry || name === "") return;
    try {
      const id = await store().renameArchive(entry.id, name);
      if (expanded === entry.id) setExpanded(id);
      setRenaming(null);
      toastNotifier.success("archive.browse.renamed", { name });
    } catch (e) {
      console.error("Failed to rename archive:", e);
      toastNotifier.error("archive.browse.renameFailed");
    }
  };

  const reveal = async () => {
    try {
      if (!basePath) throw new Error("no base path");
      await client().api("plugin:opener|reveal_item_in_dir", { paths: [basePath] });
    } catch (e) {
      console.error("Failed to open folder:", e);
      toastNotifier.error("archive.browse.openFolderFailed");
    }
  };

  const archives = archive.manifest?.archives ?? [];
  const sessionsOf = (entry: ArchiveEntry) => {
    if (archive.isLoadingSessions && archive.currentArchiveId === entry.id) return <p className="text-sm text-muted-foreground">{t("archive.loading")}</p>;
    if (archive.currentArchiveSessionsError && archive.currentArchiveId === entry.id)
      return <p className="text-sm text-destructive">{t("archive.browse.sessionsFailed")}</p>;
    if (archive.currentArchiveId !== entry.id || archive.currentArchiveSessions.length === 0)
      return <p className="text-sm text-muted-foreground">{t("archive.browse.noSessions")}</p>;
    return (
      <ul className="space-y-1">
        {archive.currentArchiveSessions.map((s) => {
          const key = `${entry.id}/${s.fileName}/`;
          return (
            <li key={s.fileName} data-testid="archived-session">
              <div className="flex items-center gap-2 text-sm">
                <span className="min-w-0 flex-1 truncate">{s.summary || s.fileName}</span>
                <span className="text-px12 text-muted-foreground">{t("archive.browse.messages", { count: s.messageCount })}</span>
                {s.subagentCount > 0 && <span className="text-px12 text-muted-foreground">{t("archive.overview.subagentCount", { count: s.subagentCount })}</span>}
                <span className="text-px12 text-muted-foreground">{formatBytes(s.sizeBytes)}</span>
                <Button size="sm" variant="outline" disabled={exporting !== null} onClick={() => void runExport(entry.id, s)}>
                  {exporting === key && <Loader2 className="h-3 w-3 animate-spin" aria-hidden />}
                  {t("archive.browse.export")}
                </Button>
              </div>
              {s.subagents.length > 0 && (
                <ul className="ml-6 mt-1 space-y-1">
                  {s.subagents.map((a) => (
                    <li key={a.fileName} className="flex items-center gap-2 text-px12" data-testid="archived-subagent">
                      <span className="min-w-0 flex-1 truncate font-mono">{a.fileName.replace(/\.jsonl$/, "")}</span>
                      <span className="text-muted-foreground">{t("archive.browse.messages", { count: a.messageCount })}</span>
                      <span className="text-muted-foreground">{formatBytes(a.sizeBytes)}</span>
                      <Button size="sm" variant="outline" disabled={exporting !== null} onClick={() => void runExport(entry.id, s, a.fileName)}>
                        {exporting === `${entry.id}/${s.fileName}/${a.fileName}` && <Loader2 className="h-3 w-3 animate-spin" aria-hidden />}
                        {t("archive.browse.export")}
                      </Button>
                    </li>
                  ))}
                </ul>
              )}
            </li>
          );
        })}
      </ul>
    );
  };

  return (
    <div className="space-y-4" data-testid="archive-browse">
      {basePath && (
        <div className="flex items-center gap-2 text-px12 text-muted-foreground">
          <span className="truncate font-mono">{basePath}</span>
          {desktop && isDesktop() && (
            <Button size="sm" variant="ghost" onClick={() => void reveal()}>
              <FolderOpen className="h-4 w-4" aria-hidden />
              {t("archive.browse.openFolder")}
            </Button>
          )}
        </div>
      )}
      <div className="flex items-center">
        <h3 className="text-base font-semibold">{t("archive.browse.title")}</h3>
        <Button className="ml-auto" size="sm" variant="accent" disabled={locked} onClick={() => setCreateOpen(true)}>
          <Plus className="h-4 w-4" aria-hidden />
          {t("archive.create.button")}
        </Button>
      </div>
      {archives.length === 0 ? (
        <div className="py-8 text-center">
          <p className="font-medium">{t("archive.browse.empty")}</p>
          <p className="text-sm text-muted-foreground">{t("archive.browse.emptyText")}</p>
        </div>
      ) : (
        archives.map((entry) => (
          <Card key={entry.id} data-testid="archive-card" data-expanded={expanded === entry.id}>
            <div className="flex items-center gap-3 p-4">
              <div
                role="button"
                tabIndex={0}
                aria-expanded={expanded === entry.id}
                className="min-w-0 flex-1 cursor-pointer"
                onClick={() => toggle(entry.id)}
                onKeyDown={(e) => onCardKey(e, entry.id)}
              >
                <div className="truncate font-medium">{entry.name}</div>
                <div className="flex flex-wrap gap-3 text-px12 text-muted-foreground">
                  <span>{t("archive.browse.createdAt", { date: formatDateTime(entry.createdAt, i18n.language, { year: "numeric", month: "numeric", day: "numeric" }) })}</span>
                  <span>{t("archive.browse.sessions", { count: entry.sessionCount })}</span>
                  <span>{formatBytes(entry.totalSizeBytes)}</span>
                </div>
              </div>
              <Button
                size="sm"
                variant="ghost"
                disabled={locked}
                onClick={() => {
                  setNewName(entry.name);
                  setRenaming(entry);
                }}
              >
                <Pencil className="h-4 w-4" aria-hidden />
                {t("archive.browse.rename")}
              </Button>
              <Button
                size="sm"
                variant="ghost"
                disabled={locked}
                onClick={() => {
                  setDeleting(entry);
                }}
              >
                <Trash2 className="h-4 w-4" aria-hidden />
                {t("archive.browse.delete")}
              </Button>
            </div>
            {expanded === entry.id && <CardContent>{sessionsOf(entry)}</CardContent>}
          </Card>
        ))
      )}

      <ConfirmDialog
        open={deleting !== null}
        title={t("archive.browse.deleteTitle")}
        description={deleting ? t("archive.browse.deleteText", { name: deleting.name, count: deleting.sessionCount }) : ""}
        confirmLabel={t("archive.browse.delete")}
        destructive
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleting(null)}
      />
      <Dialog open={renaming !== null} onOpenChange={(o) => !o && setRenaming(null)}>
        {renaming && (
          <DialogContent>
            <DialogHeader>
              <DialogTitle>{t("archive.browse.renameTitle")}</DialogTitle>
            </DialogHeader>
            <div className="space-y-1">
              <Label htmlFor="archive-new-name">{t("archive.browse.archiveName")}</Label>
              <Input
                id="archive-new-name"
                value={newName}
                onChange={(e) => setNewName(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void confirmRename();
                }}
              />
            </div>
            <DialogFooter>
              <Button variant="outline" onClick={() => setRenaming(null)}>
                {t("common.cancel")}
              </Button>
              <Button variant="accent" disabled={newName.trim() === "" || archive.isRenamingArchive} onClick={() => void confirmRename()}>
                {t("archive.browse.rename")}
              </Button>
            </DialogFooter>
          </DialogContent>
        )}
      </Dialog>
      <CreateArchiveDialog open={createOpen} onClose={() => setCreateOpen(false)} />
    </div>
  );
}
