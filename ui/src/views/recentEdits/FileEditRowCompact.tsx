// One edited file as a narrow row of the docked panel, tinted by its state; the whole row
// opens an expansion with the full path, the jump to its message and the four views.
import { ChevronDown, ChevronRight, CornerDownRight } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { formatFullDateTime, formatHourMinute, formatNumber, formatShortTimeAgo } from "../../lib/format";
import type { RecentEditsGrouping, RecentFileEdit } from "../../api/recentEdits";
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

export interface FileEditRowCompactProps {
  edit: RecentFileEdit;
  isDarkMode: boolean;
  projectFolder?: string | null;
  grouping: RecentEditsGrouping;
  onJumpToMessage?: (uuid: string) => void;
  onRestored?: (filePath: string) => void;
  restoreScope: RestoreScope;
}

export function FileEditExpansion({
  edit,
  isDarkMode,
  grouping,
  onJumpToMessage,
}: {
  edit: RecentFileEdit;
  isDarkMode: boolean;
  grouping: RecentEditsGrouping;
  onJumpToMessage?: (uuid: string) => void;
}) {
  const { t, i18n } = useTranslation();
  const [view, setView] = useState<EditView>("content");
  const modes: [EditView, string, string | undefined][] = [
    ["content", t("recentEdits.viewContent"), undefined],
    ["added", t("recentEdits.viewAdded"), t("recentEdits.showAddedLines")],
    ["removed", t("recentEdits.viewRemoved"), t("recentEdits.showRemovedLines")],
    ["diff", t("recentEdits.diff"), undefined],
  ];
  const uuid = edit.message_uuid;
  return (
    <div className="space-y-1.5 border-t border-border px-2 py-1.5" onClick={(e) => e.stopPropagation()}>
      <div className="break-all font-mono text-px10 text-muted-foreground">{edit.file_path}</div>
      <div className="flex flex-wrap items-center gap-1">
        {uuid && onJumpToMessage && (
          <button type="button" className="inline-flex items-center gap-1 rounded px-1.5 py-0.5 text-px11 hover:bg-muted" onClick={() => onJumpToMessage(uuid)}>
            <CornerDownRight className="size-3" aria-hidden />
            {grouping === "file" ? t("recentEdits.jumpToLatestEdit") : t("recentEdits.jumpToMessage")}
          </button>
        )}
        <div role="group" aria-label={t("recentEdits.viewModeGroup")} className="ml-auto flex gap-0.5">
          {modes.map(([id, label, hint]) => (
            <button
              key={id}
              type="button"
              title={hint}
              aria-pressed={view === id}
              className={cn("rounded px-1.5 py-0.5 text-px11", view === id ? "bg-primary text-primary-foreground" : "hover:bg-muted")}
              onClick={() => setView(id)}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
      <EditBody edit={edit} view={view} isDarkMode={isDarkMode} small diffKey={`recent-edits-compact:${edit.file_path}:${uuid || edit.timestamp}`} />
      <div className="flex gap-3 text-px10 text-muted-foreground">
        <span>{editLanguage(edit.file_path)}</span>
        <span className="ml-auto">{formatFullDateTime(edit.timestamp, i18n.language)}</span>
      </div>
    </div>
  );
}

export function FileEditRowCompact({ edit, isDarkMode, projectFolder, grouping, onJumpToMessage, onRestored, restoreScope }: FileEditRowCompactProps) {
  const { t, i18n } = useTranslation();
  const actions = useEditActions(edit, restoreScope, onRestored);
  const [expanded, setExpanded] = useState(false);
  const missing = !edit.exists_on_disk;
  const created = isCreated(edit);
  const name = editFileName(edit.file_path);
  const time = grouping === "edit" ? formatHourMinute(edit.timestamp, i18n.language) : formatShortTimeAgo(edit.timestamp, t, i18n.language);
  return (
    <div
      className={cn(
        "group relative border-l-2 text-px12",
        missing ? "border-destructive bg-destructive/5" : created ? "border-success bg-success/5" : "border-info bg-info/5",
      )}
      data-testid="file-edit-row"
      data-file={edit.file_path}
      data-missing={missing ? "true" : "false"}
    >
      <button type="button" className="absolute inset-0 z-0" aria-label={name} aria-expanded={expanded} onClick={() => setExpanded((v) => !v)} />
      <div className="pointer-events-none relative z-10 flex items-center gap-1.5 px-2 pt-1">
        {expanded ? <ChevronDown className="size-3.5 shrink-0" aria-hidden /> : <ChevronRight className="size-3.5 shrink-0" aria-hidden />}
        {missing && (
          <span className="size-2 shrink-0 rounded-full bg-destructive" role="img" aria-label={t("recentEdits.missingOnDisk")} title={t("recentEdits.missingOnDisk")} data-testid="missing-mark" />
        )}
        <span className={cn("shrink-0 text-px10", created ? "text-success" : "text-info")}>{created ? t("recentEdits.created") : t("recentEdits.edited")}</span>
        <span className="min-w-0 flex-1 truncate font-medium">{name}</span>
        {edit.lines_added > 0 && <span className="font-mono text-px10 text-success">+{formatNumber(edit.lines_added, i18n.language)}</span>}
        {edit.lines_removed > 0 && <span className="font-mono text-px10 text-destructive">-{formatNumber(edit.lines_removed, i18n.language)}</span>}
        <span className="shrink-0 text-px10 text-muted-foreground" title={formatFullDateTime(edit.timestamp, i18n.language)}>
          {time}
        </span>
      </div>
      <div className="pointer-events-none relative z-10 flex items-center gap-1 px-2 pb-1 pl-7">
        {/* The folder line spans the row: a press on its plain text toggles the row like the rest of it. */}
        <div className="min-w-0 flex-1" onClick={() => setExpanded((v) => !v)}>
          <FileEditDirectoryLink edit={edit} projectFolder={projectFolder} actions={actions} revealable={actions.revealable && !missing} />
        </div>
        <div className={cn("pointer-events-auto flex items-center gap-0.5", expanded ? "opacity-100" : "opacity-0 focus-within:opacity-100 group-hover:opacity-100")}>
          {missing ? <RestoreEditButton actions={actions} /> : <RevealEditButton actions={actions} />}
          <CopyEditButton actions={actions} />
          {!missing && <RestoreEditButton actions={actions} />}
        </div>
      </div>
      <RestoreErrorLine actions={actions} />
      {expanded && (
        <div className="relative z-10">
          <FileEditExpansion edit={edit} isDarkMode={isDarkMode} grouping={grouping} {...(onJumpToMessage ? { onJumpToMessage } : {})} />
        </div>
      )}
      <RestoreConfirmDialog edit={edit} scope={restoreScope} actions={actions} />
    </div>
  );
}
