// The recent edits docked beside the transcript: the selected session's edits or the whole
// project's, as compact rows or dense cards, from the dock's own list in the store.
import { useCallback, useEffect, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useIsDarkMode } from "../../renderers/code/useIsDarkMode";
import { useAppSelector, useAppStore } from "../../store";
import {
  recentEditsDensityInUse,
  recentEditsDockKey,
  type RecentEditsDockRequest,
} from "../../store/slices/recentEdits";
import { Button } from "../../lib/ui/controls";
import { ErrorState, LoadingSpinner } from "../../lib/ui/loading";
import { recordsRecentEdits } from "../../lib/providers";
import { RecentEditsDensityToggle, RecentEditsOptionsMenu, RecentEditsScopeToggle } from "./controls";
import { FileEditItem } from "./FileEditItem";
import { FileEditRowCompact } from "./FileEditRowCompact";
import { NotRecorded } from "./RecentEditsViewer";
import type { RestoreScope } from "./useEditActions";

/** What the panel asks for now: the stored scope needs a session, else the project's edits. */
export function useDockRequest(): RecentEditsDockRequest | null {
  const s = useAppSelector((st) => ({
    projectPath: st.selectedProject?.path ?? null,
    sessionFilePath: st.selectedSession?.file_path ?? null,
    scope: st.recentEditsScope,
    groupingProject: st.recentEditsGroupingProject,
    groupingSession: st.recentEditsGroupingSession,
  }));
  return useMemo(() => {
    if (!s.projectPath) return null;
    const scope = s.sessionFilePath ? s.scope : "project";
    const grouping = scope === "session" ? s.groupingSession : s.groupingProject;
    return { projectPath: s.projectPath, scope, grouping, sessionFilePath: s.sessionFilePath };
  }, [s.projectPath, s.sessionFilePath, s.scope, s.groupingProject, s.groupingSession]);
}

export function RecentEditsPanel() {
  const { t } = useTranslation();
  const isDarkMode = useIsDarkMode();
  const request = useDockRequest();
  const s = useAppSelector((st) => ({
    dock: st.recentEditsDock,
    loading: st.isLoadingRecentEditsDock,
    loadingMore: st.isLoadingMoreRecentEditsDock,
    error: st.recentEditsDockError,
    missingOnly: st.recentEditsMissingOnly,
    density: recentEditsDensityInUse(st),
    mode: st.recentEditsMode,
    hasSession: st.selectedSession !== null,
    provider: st.selectedProject?.provider,
    hasEdits: st.selectedProject === null || recordsRecentEdits(st.selectedProject.provider),
  }));
  const key = request ? recentEditsDockKey(request) : null;
  useEffect(() => {
    if (request) void useAppStore.getState().loadRecentEditsDock(request);
    // The key names the request: a new object with the same key is the same request.
  }, [key]);

  const list = s.dock && s.dock.requestKey === key ? s.dock : null;
  const files = useMemo(() => (list ? list.files.filter((f) => !s.missingOnly || !f.exists_on_disk) : []), [list, s.missingOnly]);
  const listRequest = list?.request;
  const restoreScope = useMemo<RestoreScope>(
    () => ({ projectPath: listRequest?.projectPath ?? null, sessionFilePath: listRequest?.scope === "session" ? (listRequest.sessionFilePath ?? null) : null }),
    [listRequest],
  );
  const onRestored = useCallback((path: string) => useAppStore.getState().markRecentEditsDockFileRestored(path), []);
  const onJump = useCallback((uuid: string) => useAppStore.getState().navigateToMessage(uuid), []);
  const store = useAppStore.getState();

  let body;
  if (!request) body = <p className="p-4 text-center text-px12 text-muted-foreground">{t("recentEdits.noProjectSelected")}</p>;
  else if (!s.hasEdits) body = <NotRecorded provider={s.provider} />;
  else if (s.error)
    body = <ErrorState title={t("common.hooks.recentEditsLoadFailed")} detail={s.error === "common.hooks.recentEditsLoadFailed" ? null : t(s.error)} testId="recent-edits-panel-error" />;
  else if (!list && s.loading)
    body = (
      <div className="flex justify-center p-6">
        <LoadingSpinner />
      </div>
    );
  else if (files.length === 0)
    body = <p className="p-4 text-center text-px12 text-muted-foreground">{s.missingOnly ? t("recentEdits.noMissingFiles") : t("recentEdits.noEdits")}</p>;
  else
    body = (
      <div className={s.density === "compact" ? "divide-y divide-border" : "flex flex-col gap-1.5 p-2"} data-testid="recent-edits-panel-list">
        {files.map((edit) =>
          s.density === "compact" ? (
            <FileEditRowCompact
              key={`${edit.file_path}:${edit.timestamp}:${edit.message_uuid ?? ""}`}
              edit={edit}
              isDarkMode={isDarkMode}
              projectFolder={list!.projectCwd}
              grouping={list!.request.grouping}
              onJumpToMessage={onJump}
              onRestored={onRestored}
              restoreScope={restoreScope}
            />
          ) : (
            <FileEditItem
              key={`${edit.file_path}:${edit.timestamp}:${edit.message_uuid ?? ""}`}
              edit={edit}
              dense
              isDarkMode={isDarkMode}
              projectFolder={list!.projectCwd}
              restoreScope={restoreScope}
              onRestored={onRestored}
            />
          ),
        )}
      </div>
    );

  return (
    <div className="flex min-h-0 flex-col" data-testid="recent-edits-panel">
      <div className="flex flex-wrap items-center gap-1.5 border-b border-border px-2 py-1.5">
        <RecentEditsScopeToggle scope={request?.scope ?? "project"} hasProject={request !== null} hasSession={s.hasSession} onChange={store.setRecentEditsScope} />
        <div className="ml-auto flex items-center gap-1">
          <RecentEditsDensityToggle density={s.density} onChange={(d) => store.setRecentEditsDensity(s.mode, d)} />
          <RecentEditsOptionsMenu
            grouping={request?.grouping ?? "file"}
            onGroupingChange={(g) => store.setRecentEditsGrouping(request?.scope ?? "project", g)}
            missingOnly={s.missingOnly}
            onMissingOnlyChange={store.setRecentEditsMissingOnly}
          />
        </div>
      </div>
      {body}
      {request && list?.hasMore && (
        <div className="flex justify-center p-2">
          <Button variant="outline" size="sm" disabled={s.loadingMore} onClick={() => void store.loadMoreRecentEditsDock(list.request)}>
            {s.loadingMore && <LoadingSpinner size="xs" />}
            {t("recentEdits.loadMore")}
          </Button>
        </div>
      )}
    </div>
  );
}
