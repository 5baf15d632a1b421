// The full card of one edited file: its kind, name and folder, the line counts as toggles
// for the added or removed lines, the diff, the time and the actions; the header opens the
// content.
import { ChevronDown, ChevronRight, FilePen, FilePlus } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { formatFullDateTime, formatNumber, formatTimeAgo } from "../../lib/format";
import type { RecentFileEdit } from "../../api/recentEdits";
import { Badge } from "../../lib/ui/controls";
import { editFileName, editLanguage, isCreated } from "./model";
import {
  CopyEditButton,
  EditBody,
  FileEditDirectoryLink,
  RestoreConfirmDialog,
  RestoreEditButton,
  RestoreErrorLine,
  RevealEditButton,
  type EditView,
} from "./parts";
import { useEditActions, type RestoreScope } from "./useEditActions";

export interface FileEditItemProps {
  edit: RecentFileEdit;
  isDarkMode: boolean;
  dense?: boolean;
  projectFolder?: string | null;
  restoreScope: RestoreScope;
  onRestored?: (filePath: string) => void;
}

export function FileEditItem({ edit, isDarkMode, dense = false, projectFolder, restoreScope, onRestored }: FileEditItemProps) {
  const { t, i18n } = useTranslation();
  const actions = useEditActions(edit, restoreScope, onRestored);
  const [open, setOpen] = useState<EditView | null>(null);
  const created = isCreated(edit);
  const kind = created ? t("recentEdits.created") : t("recentEdits.edited");
  const choose = (view: EditView) => setOpen((v) => (v === view ? null : view));
  const toggle = (view: EditView, label: string, title: string, className?: string) => (
    <button
      type="button"
      title={title}
      aria-label={title}
      aria-pressed={open === view}
      className={cn("rounded px-1 font-mono text-px11 hover:bg-muted", open === view && "bg-muted", className)}
      onClick={(e) => {
        e.stopPropagation();
        choose(view);
      }}
    >
      {label}
    </button>
  );

  return (
    <div className="overflow-hidden rounded-md border border-border bg-card" data-testid="file-edit-item" data-file={edit.file_path}>
      {/* The whole header opens and closes the content; the chevron is its keyboard control. */}
      <div className="flex cursor-pointer items-stretch gap-2 hover:bg-muted/40" onClick={() => choose("content")}>
        <span className={cn("w-1 shrink-0", created ? "bg-success" : "bg-info")} aria-hidden />
        <div className="flex min-w-0 flex-1 items-center gap-2 py-2 pr-2">
          <button
            type="button"
            title={open ? t("common.collapse") : t("common.expand")}
            aria-label={`${open ? t("common.collapse") : t("common.expand")}: ${editFileName(edit.file_path)}`}
            aria-expanded={open !== null}
            className="rounded text-muted-foreground hover:bg-muted"
            onClick={(e) => {
              e.stopPropagation();
              setOpen((v) => (v === null ? "content" : null));
            }}
          >
            {open ? <ChevronDown className="size-4" aria-hidden /> : <ChevronRight className="size-4" aria-hidden />}
          </button>
          {dense ? (
            <span className={cn("size-2 shrink-0 rounded-full", created ? "bg-success" : "bg-info")} title={kind} aria-label={kind} />
          ) : created ? (
            <FilePlus className="size-4 shrink-0 text-success" aria-label={kind} />
          ) : (
            <FilePen className="size-4 shrink-0 text-info" aria-label={kind} />
          )}
          <div className="flex min-w-0 flex-1 flex-col">
            <span className="truncate text-px13 font-medium" data-testid="file-edit-name">
              {editFileName(edit.file_path)}
            </span>
            <FileEditDirectoryLink edit={edit} projectFolder={dense ? projectFolder : null} actions={actions} revealable={actions.revealable} />
          </div>
          <div className="flex shrink-0 items-center gap-1">
            {edit.lines_added > 0 && toggle("added", `+${formatNumber(edit.lines_added, i18n.language)}`, t("recentEdits.showAddedLines"), "text-success")}
            {edit.lines_removed > 0 && toggle("removed", `-${formatNumber(edit.lines_removed, i18n.language)}`, t("recentEdits.showRemovedLines"), "text-destructive")}
            {toggle("diff", t("recentEdits.diff"), t("recentEdits.showDiff"))}
            {!dense && (
              <Badge variant={created ? "success" : "info"} size="sm">
                {kind}
              </Badge>
            )}
            <span className="text-px11 text-muted-foreground" title={formatFullDateTime(edit.timestamp, i18n.language)}>
              {formatTimeAgo(edit.timestamp, t, i18n.language)}
            </span>
            <RevealEditButton actions={actions} />
            <CopyEditButton actions={actions} />
            <RestoreEditButton actions={actions} />
          </div>
        </div>
      </div>
      <RestoreErrorLine actions={actions} />
      {open && (
        <div className="border-t border-border">
          <div className="p-2">
            <EditBody edit={edit} view={open} isDarkMode={isDarkMode} diffKey={`recent-edits:${edit.file_path}`} />
          </div>
          {open === "content" && (
            <div className="flex gap-3 border-t border-border px-3 py-1 text-px11 text-muted-foreground">
              <span>
                {edit.content_after_change.split("\n").length} {t("recentEdits.lines")}
              </span>
              <span>{editLanguage(edit.file_path)}</span>
              <span className="ml-auto">{formatFullDateTime(edit.timestamp, i18n.language)}</span>
            </div>
          )}
        </div>
      )}
      <RestoreConfirmDialog edit={edit} scope={restoreScope} actions={actions} />
    </div>
  );
}
