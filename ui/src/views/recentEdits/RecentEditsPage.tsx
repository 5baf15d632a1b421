// The recent edits as the shell shows them: the page view fed from the analytics record, and
// the docked panel beside the transcript with its header control back to the page.
import { FileText, History } from "lucide-react";
import { useEffect, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useIsDarkMode } from "../../renderers/code/useIsDarkMode";
import { recordsRecentEdits } from "../../lib/providers";
import { useAppSelector, useAppStore } from "../../store";
import type { RecentEditsMode } from "../../store/slices/recentEdits";
import { useIsWideScreen } from "../../lib/useMediaQuery";
import { useResizableWidth } from "../hooks/useResizableWidth";
import { PanelDock } from "../messages/navigation/PanelDock";
import { Tooltip } from "../../lib/ui/overlays";
import { openView } from "../shell/navigation";
import { registerView } from "../shell/viewRegistry";
import { RecentEditsViewToggle } from "./controls";
import { RecentEditsPanel } from "./RecentEditsPanel";
import { NotRecorded, RecentEditsViewer } from "./RecentEditsViewer";
import type { RestoreScope } from "./useEditActions";

/** Page mode shows the full view; sidebar mode docks the panel and returns to the transcript. */
export function chooseRecentEditsMode(mode: RecentEditsMode): Promise<void> | void {
  const s = useAppStore.getState();
  s.setRecentEditsMode(mode);
  if (mode === "docked") {
    s.setRecentEditsDockOpen(true);
    return openView(useAppStore, "messages");
  }
  s.setRecentEditsDockOpen(false);
  return openView(useAppStore, "recentEdits");
}

export function RecentEditsPage() {
  const { t } = useTranslation();
  const isDarkMode = useIsDarkMode();
  const wide = useIsWideScreen();
  const s = useAppSelector((st) => ({
    record: st.analytics.recentEdits,
    pagination: st.analytics.recentEditsPagination,
    loading: st.analytics.isLoadingRecentEdits,
    error: st.analytics.recentEditsError,
    query: st.analytics.recentEditsSearchQuery,
    project: st.selectedProject,
    mode: st.recentEditsMode,
  }));
  const projectPath = s.project?.path ?? null;
  const hasEdits = s.project === null || recordsRecentEdits(s.project.provider);
  // A list that live refresh marked out of date (or one of another project) is asked again.
  const stale = hasEdits && projectPath !== null && !s.loading && !s.error && s.record?.requestedProjectPath !== projectPath;
  useEffect(() => {
    if (stale) void useAppStore.getState().switchToRecentEdits().catch((e: unknown) => console.error("Failed to load recent edits:", e));
  }, [stale]);
  const requested = s.record?.requestedProjectPath ?? projectPath;
  const restoreScope = useMemo<RestoreScope>(() => ({ projectPath: requested }), [requested]);
  if (!hasEdits) return <NotRecorded provider={s.project?.provider} />;
  return (
    <RecentEditsViewer
      recentEdits={s.record}
      pagination={s.pagination}
      onLoadMore={() => projectPath && void useAppStore.getState().loadMoreRecentEdits(projectPath)}
      isLoading={s.loading}
      error={s.error}
      initialSearchQuery={s.query}
      isDarkMode={isDarkMode}
      restoreScope={restoreScope}
      viewToggle={
        wide ? (
          <RecentEditsViewToggle mode={s.mode === "docked" ? "docked" : "page"} onChange={(m) => void chooseRecentEditsMode(m)} disabled={!s.project} disabledHint={t("recentEdits.selectProjectFirst")} />
        ) : undefined
      }
    />
  );
}

/** The dock beside the transcript: at 1280 px and wider, while open, in the plain messages view. */
export function RecentEditsDock() {
  const { t } = useTranslation();
  const wide = useIsWideScreen();
  const s = useAppSelector((st) => ({
    open: st.isRecentEditsDockOpen,
    view: st.analytics.currentView,
    global: st.isViewingGlobalStats,
    files: st.recentEditsDock?.uniqueFilesCount ?? null,
    edits: st.recentEditsDock?.totalEditsCount ?? null,
  }));
  const width = useResizableWidth({ defaultWidth: 340, min: 260, max: 520, storageKey: "recent-edits-width", direction: "left" });
  if (!wide || !s.open || s.view !== "messages" || s.global) return null;
  const toPage = t("recentEdits.undockToPage");
  return (
    <PanelDock
      asideId="recent-edits-dock"
      groups={[{ tabs: ["recentEdits"], activeTab: "recentEdits", size: width.width }]}
      isResizing={width.isResizing}
      onActivateTab={() => {}}
      onResizeStart={(_, e) => width.onHandlePointerDown(e)}
      panels={{
        recentEdits: {
          title: t("recentEdits.title"),
          ...(s.files !== null ? { subtitle: t("recentEdits.stats", { files: t("recentEdits.fileCount", { count: s.files }), edits: t("recentEdits.totalEditCount", { count: s.edits ?? 0 }) }) } : {}),
          icon: <History className="size-4 text-muted-foreground" aria-hidden />,
          headerAction: (
            <Tooltip content={toPage}>
              <button type="button" aria-label={toPage} className="inline-flex size-6 items-center justify-center rounded-md hover:bg-muted" onClick={() => void chooseRecentEditsMode("page")}>
                <FileText className="size-3.5" aria-hidden />
              </button>
            </Tooltip>
          ),
          render: () => <RecentEditsPanel />,
        },
      }}
    />
  );
}

/** Whether the dock is on screen; the shell's skip link follows it. */
export function useRecentEditsDockShown(): boolean {
  const wide = useIsWideScreen();
  return useAppStore((st) => wide && st.isRecentEditsDockOpen && st.analytics.currentView === "messages" && !st.isViewingGlobalStats);
}

registerView("recentEdits", { component: RecentEditsPage, open: () => useAppStore.getState().switchToRecentEdits() });
