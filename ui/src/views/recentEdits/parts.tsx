// Pieces shared by the full edit card and the compact row: the body views, the directory
// link, the action buttons and the restore confirmation with its preview.
import { Check, Copy, FolderOpen, Loader2, RotateCcw } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { HighlightedCode } from "../../renderers/code/HighlightedCode";
import { ExpandKeyProvider } from "../../renderers/expand/expandState";
import { DiffViewer } from "../../renderers/files/DiffViewer";
import { highlighterLanguage } from "../../renderers/files/fileUtils";
import { MarkdownBlock } from "../../renderers/markdown/MarkdownBlock";
import type { RecentFileEdit } from "../../api/recentEdits";
import { KeyedError } from "../../store/types";
import { LoadingSpinner } from "../../lib/ui/loading";
import { ConfirmDialog } from "../../lib/ui/confirm";
import { Tooltip } from "../../lib/ui/overlays";
import { changedLineGroups, editDirectory, editLanguage, isMarkdown, type ChangedSide } from "./model";
import { readRestoreTarget, type EditActions, type RestoreScope } from "./useEditActions";

export type EditView = "content" | "added" | "removed" | "diff";

export function FilteredDiffLines({ edit, side }: { edit: RecentFileEdit; side: ChangedSide }) {
  const { t } = useTranslation();
  const groups = useMemo(() => changedLineGroups(edit.original_content, edit.content_after_change, side), [edit, side]);
  if (groups.length === 0) return <p className="p-3 text-px12 text-muted-foreground">{t("recentEdits.noLinesToShow")}</p>;
  const tint = side === "added" ? "bg-success/10" : "bg-destructive/10";
  return (
    <div className="overflow-auto font-mono text-px12" data-testid={`filtered-lines-${side}`}>
      {groups.map((group, gi) => (
        <div key={gi}>
          {gi > 0 && <div className="px-2 text-muted-foreground">⋯</div>}
          {group.map((line) => (
            <div key={line.number} className={cn("flex whitespace-pre-wrap break-all", tint)}>
              <span className="w-10 shrink-0 select-none pr-2 text-right opacity-50">{line.number}</span>
              <span className="w-3 shrink-0 select-none opacity-60">{side === "added" ? "+" : "-"}</span>
              <span>{line.text}</span>
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}

/** The body of an open card or row: the diff, the added or removed lines, or the content. */
export function EditBody({ edit, view, isDarkMode, diffKey, small }: { edit: RecentFileEdit; view: EditView; isDarkMode: boolean; diffKey: string; small?: boolean }) {
  if (view === "diff") {
    return (
      <ExpandKeyProvider value={diffKey}>
        <DiffViewer oldText={edit.original_content ?? ""} newText={edit.content_after_change} filePath={edit.file_path} showAdvancedDiff defaultMode="visual" />
      </ExpandKeyProvider>
    );
  }
  if (view === "added" || view === "removed") return <FilteredDiffLines edit={edit} side={view} />;
  // Edited contents come from session logs: Markdown through the safe renderer, code as highlighted text.
  if (isMarkdown(edit.file_path)) return <MarkdownBlock text={edit.content_after_change} className={small ? "text-px12" : undefined} />;
  return (
    <div className="overflow-auto rounded-md">
      <HighlightedCode
        code={edit.content_after_change}
        language={highlighterLanguage(editLanguage(edit.file_path))}
        isDarkMode={isDarkMode}
        showLineNumbers
        style={{ fontSize: small ? 11 : 12, padding: 8 }}
      />
    </div>
  );
}

export function FileEditDirectoryLink({ edit, projectFolder, actions, revealable }: { edit: RecentFileEdit; projectFolder?: string | null; actions: EditActions; revealable: boolean }) {
  const { t } = useTranslation();
  const dir = editDirectory(edit.file_path, projectFolder);
  const shown = dir === "" ? "." : dir;
  const named = dir === "" ? t("recentEdits.projectRoot") : dir;
  if (!revealable) {
    return (
      <span className="pointer-events-auto block truncate text-px11 text-muted-foreground" title={edit.file_path} data-testid="file-edit-dir">
        {shown}
      </span>
    );
  }
  return (
    <button
      type="button"
      className="pointer-events-auto max-w-full truncate text-left text-px11 text-muted-foreground hover:text-foreground hover:underline"
      title={`${actions.revealLabel} - ${edit.file_path}`}
      aria-label={`${actions.revealLabel}: ${named}`}
      onClick={(e) => {
        e.stopPropagation();
        void actions.reveal();
      }}
      data-testid="file-edit-dir"
    >
      {shown}
    </button>
  );
}

const ICON_BUTTON = "inline-flex size-6 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground disabled:opacity-50";

export function CopyEditButton({ actions }: { actions: EditActions }) {
  const { t } = useTranslation();
  return (
    <Tooltip content={t("recentEdits.copyContent")}>
      <button
        type="button"
        className={ICON_BUTTON}
        aria-label={t("recentEdits.copyContent")}
        data-testid={actions.copied ? "file-edit-copied" : "file-edit-copy"}
        onClick={(e) => {
          e.stopPropagation();
          void actions.copy();
        }}
      >
        {actions.copied ? <Check className="size-3.5 text-success" aria-hidden /> : <Copy className="size-3.5" aria-hidden />}
      </button>
    </Tooltip>
  );
}

export function RevealEditButton({ actions }: { actions: EditActions }) {
  if (!actions.revealable) return null;
  return (
    <Tooltip content={actions.revealLabel}>
      <button
        type="button"
        className={ICON_BUTTON}
        aria-label={actions.revealLabel}
        onClick={(e) => {
          e.stopPropagation();
          void actions.reveal();
        }}
      >
        <FolderOpen className="size-3.5" aria-hidden />
      </button>
    </Tooltip>
  );
}

export function RestoreEditButton({ actions }: { actions: EditActions }) {
  const { t } = useTranslation();
  const label = actions.restorable ? t("recentEdits.restoreFile") : t("recentEdits.restoreUnavailable");
  return (
    <Tooltip content={label}>
      <button
        type="button"
        className={cn(ICON_BUTTON, !actions.restorable && "cursor-not-allowed opacity-50 hover:bg-transparent")}
        aria-label={label}
        aria-disabled={!actions.restorable}
        data-testid="file-edit-restore"
        data-status={actions.status}
        onClick={(e) => {
          e.stopPropagation();
          actions.requestRestore();
        }}
      >
        {actions.status === "loading" ? (
          <Loader2 className="size-3.5 animate-spin" aria-hidden />
        ) : actions.status === "success" ? (
          <Check className="size-3.5 text-success" aria-hidden />
        ) : (
          <RotateCcw className="size-3.5" aria-hidden />
        )}
      </button>
    </Tooltip>
  );
}

export function RestoreErrorLine({ actions }: { actions: EditActions }) {
  const { t } = useTranslation();
  if (!actions.restoreError) return null;
  return (
    <p role="alert" className="px-3 py-1 text-px11 text-destructive" data-testid="file-edit-restore-error">
      {t("recentEdits.restoreError")}: {actions.restoreError}
    </p>
  );
}

type Preview = { state: "loading" } | { state: "creating" } | { state: "identical" } | { state: "unreadable" } | { state: "diff"; current: string } | { state: "refused"; text: string };

/** The file on disk against the version to restore, read when the confirmation shows. */
export function RestoreDiffPreview({ edit, scope }: { edit: RecentFileEdit; scope: RestoreScope }) {
  const { t } = useTranslation();
  const [preview, setPreview] = useState<Preview>({ state: "loading" });
  useEffect(() => {
    let live = true;
    setPreview({ state: "loading" });
    readRestoreTarget(edit, scope).then(
      (current) => {
        if (!live) return;
        if (current === null) setPreview({ state: "creating" });
        else if (current === edit.content_after_change) setPreview({ state: "identical" });
        else setPreview({ state: "diff", current });
      },
      (e: unknown) => {
        if (!live) return;
        console.warn("Failed to read the restore target:", e);
        if (e instanceof KeyedError) setPreview({ state: "refused", text: t(e.key) });
        // A file the list already knows to be missing will simply be created.
        else setPreview({ state: edit.exists_on_disk ? "unreadable" : "creating" });
      },
    );
    return () => {
      live = false;
    };
  }, [edit, scope, t]);

  const note = (text: string) => (
    <p className="text-px12 text-muted-foreground" data-testid="restore-preview" data-state={preview.state}>
      {text}
    </p>
  );
  switch (preview.state) {
    case "loading":
      return (
        <div className="flex items-center gap-2 text-px12 text-muted-foreground" data-testid="restore-preview" data-state="loading">
          <LoadingSpinner size="xs" />
          {t("recentEdits.restorePreviewLoading")}
        </div>
      );
    case "creating":
      return note(t("recentEdits.restorePreviewCreating"));
    case "identical":
      return note(t("recentEdits.restorePreviewIdentical"));
    case "unreadable":
      return note(t("recentEdits.restorePreviewUnreadable"));
    case "refused":
      return note(preview.text);
    case "diff":
      return (
        <div className="space-y-1" data-testid="restore-preview" data-state="diff">
          <p className="text-px12 font-medium">{t("recentEdits.restorePreviewHeading")}</p>
          <ExpandKeyProvider value={`restore-preview:${edit.file_path}`}>
            <DiffViewer oldText={preview.current} newText={edit.content_after_change} filePath={edit.file_path} defaultMode="visual" />
          </ExpandKeyProvider>
        </div>
      );
  }
}

export function RestoreConfirmDialog({ edit, scope, actions }: { edit: RecentFileEdit; scope: RestoreScope; actions: EditActions }) {
  const { t } = useTranslation();
  return (
    <ConfirmDialog
      open={actions.confirming}
      className="max-w-3xl"
      title={t("recentEdits.confirmRestoreTitle")}
      description={t("recentEdits.confirmRestoreMessage", { path: edit.file_path })}
      descriptionClassName="whitespace-pre-line break-all"
      confirmLabel={t("recentEdits.confirmRestore")}
      cancelLabel={t("recentEdits.cancel")}
      confirmTestId="confirm-restore"
      onCancel={actions.cancelRestore}
      onConfirm={() => void actions.confirmRestore()}
    >
      <div className="max-h-[50vh] overflow-auto">
        <RestoreDiffPreview edit={edit} scope={scope} />
      </div>
    </ConfirmDialog>
  );
}

