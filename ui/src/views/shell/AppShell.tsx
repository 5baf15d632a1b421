// The frame of the page: header, explorer, sessions pane, main area, footer, the mobile tab
// bar and the dialogs. It wires the store to the views; it owns none of their data.
import { AlertTriangle, BarChart3, FolderOpen, LayoutGrid, MessageSquare, Settings } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { DesktopOnly, usePlatform } from "../../app/platform";
import { useUpdater } from "../../app/updater";
import { useGlobalShortcuts } from "../../app/shortcuts";
import { formatNumber, formatTimeAgo } from "../../lib/format";
import { providerDisplayName } from "../../lib/providers";
import { toastNotifier } from "../../app/Notices";
import { useAppSelector, useAppStore } from "../../store";
import {
  selectCurrentView,
  selectFooterFigures,
  selectLayout,
  selectSessionsPane,
  statusLineKey,
} from "../../store/selectors";
import type { QuorelProject, QuorelSession } from "../../api/types";
import { cn } from "../../lib/cn";
import { FeedbackDialog } from "../feedback/FeedbackDialog";
import { FolderPicker } from "../folderPicker/FolderPicker";
import { useIsDesktopWidth } from "../../lib/useMediaQuery";
import { useResizableWidth } from "../hooks/useResizableWidth";
import { projectDisplayName } from "../explorer/model";
import { ProjectExplorer } from "../explorer/ProjectExplorer";
import { MessagePane } from "../messages/MessagePane";
import { GlobalSearch } from "../search/GlobalSearch";
import { StoreSessionList } from "../sessions/SessionList";
import { Button } from "../../lib/ui/controls";
import { LoadingSpinner } from "../../lib/ui/loading";
import { Dialog, DialogContent, DialogTitle, Sheet, SheetContent } from "../../lib/ui/overlays";
import { Header } from "./Header";
import { ModalProvider, useModal } from "./ModalProvider";
import { openView, selectProjectFromExplorer, selectSessionFromList } from "./navigation";
import { useLiveRefresh } from "./useLiveRefresh";
import { SessionPicker } from "./SessionPicker";
import { useSessionHints } from "./useSessionHints";
import { openGlobalStats } from "../stats/StatsPages";
import "../board/SessionBoard";
import { RecentEditsDock, useRecentEditsDockShown } from "../recentEdits/RecentEditsPage";
import { hasView, registeredView, SESSION_SUMMARY, VIEW_DESCRIPTIONS } from "./viewRegistry";
import "../settings/register";
import { UpdateController } from "../update/UpdateController";

export interface SystemInfoLine {
  app_version: string;
  os_type: string;
  os_version: string;
  arch: string;
}

function ErrorPage({ message }: { message: string }) {
  const { t } = useTranslation();
  return (
    <div className="flex min-h-full flex-col items-center justify-center gap-3 p-6 text-center" role="alert" data-testid="app-error">
      <AlertTriangle className="h-8 w-8 text-destructive" aria-hidden />
      <h1 className="text-xl">{t("shell.errorTitle")}</h1>
      <p className="max-w-lg text-sm text-muted-foreground">{message}</p>
      <Button variant="outline" onClick={() => window.location.reload()}>
        {t("shell.retry")}
      </Button>
    </div>
  );
}

/** The status text key of the footer and the live region; a running update check comes first. */
function useStatusLine(): string | null {
  const checking = useUpdater((u) => u.isChecking);
  return useAppStore((st) => statusLineKey(st, checking));
}

function Footer({ systemInfo }: { systemInfo: SystemInfoLine | null }) {
  const { t } = useTranslation();
  const { isDesktop } = usePlatform();
  const s = useAppSelector(selectFooterFigures);
  const status = useStatusLine();
  return (
    <footer className="flex items-center gap-3 border-t border-border px-3 py-1 text-px11 text-muted-foreground">
      <span>{isDesktop ? t("shell.footer.version", { version: systemInfo?.app_version ?? "" }) : t("shell.footer.web")}</span>
      <span data-testid="footer-projects">{t("shell.footer.projects", { count: s.projects })}</span>
      <span data-testid="footer-sessions">{t("shell.footer.sessions", { count: s.sessions })}</span>
      {s.messages !== null && (
        <span data-testid="footer-messages">
          {t("shell.footer.messages", { count: s.messages })}
          {s.more ? "+" : ""}
        </span>
      )}
      <span className="ml-auto flex items-center gap-1.5" data-testid="status-line">
        {status && <LoadingSpinner size="xs" />}
        {status ? t(status) : ""}
      </span>
      {systemInfo && (
        <span data-testid="system-info">
          {/* The desktop names its version at the left already; one version line is enough. */}
          {isDesktop ? "" : `${t("status.version", { version: systemInfo.app_version })} · `}
          {systemInfo.os_type} {systemInfo.os_version} · {systemInfo.arch}
        </span>
      )}
    </footer>
  );
}

function MobileTabBar({ onProjects }: { onProjects: () => void }) {
  const { t } = useTranslation();
  const { view, global, hasProject } = useAppSelector(selectCurrentView);
  const tabs = [
    { id: "projects" as const, label: t("shell.mobile.projects"), icon: FolderOpen, needsProject: false },
    { id: "messages" as const, label: t("shell.mobile.messages"), icon: MessageSquare, needsProject: false },
    { id: "board" as const, label: t("shell.mobile.board"), icon: LayoutGrid, needsProject: true },
    { id: "analytics" as const, label: t("shell.mobile.analytics"), icon: BarChart3, needsProject: true },
    { id: "settings" as const, label: t("shell.mobile.settings"), icon: Settings, needsProject: false },
  ].filter((tab) => tab.id === "projects" || hasView(tab.id));
  return (
    <nav aria-label={t("shell.mobile.nav")} className="flex border-t border-border bg-sidebar">
      {tabs.map((tab) => {
        const disabled = tab.needsProject && !hasProject;
        const current = tab.id !== "projects" && !global && view === tab.id;
        const Icon = tab.icon;
        return (
          <button
            key={tab.id}
            type="button"
            disabled={disabled}
            aria-current={current ? "page" : undefined}
            className={cn("flex flex-1 flex-col items-center gap-0.5 py-1.5 text-px11 disabled:opacity-50", current && "text-accent")}
            onClick={() => {
              useAppStore.getState().setViewingGlobalStats(false);
              if (tab.id === "projects") onProjects();
              else void openView(useAppStore, tab.id).catch((e: unknown) => console.error("Failed to switch view:", e));
            }}
          >
            <Icon className="h-4 w-4" aria-hidden />
            <span>{tab.label}</span>
            {disabled && <span className="text-px10">({t("shell.mobile.selectProject")})</span>}
          </button>
        );
      })}
    </nav>
  );
}

function MainArea() {
  const { t } = useTranslation();
  const { view, session, global } = useAppSelector(selectCurrentView);
  const registered = view === "messages" ? undefined : registeredView(view);
  if (registered) {
    const { title, subtitle } = VIEW_DESCRIPTIONS[view];
    const sub = global || subtitle === undefined ? null : subtitle === SESSION_SUMMARY ? session?.summary || t("shell.title.noSummary") : t(subtitle);
    const View = registered.component;
    return (
      <div className="flex h-full flex-col">
        <div className="border-b border-border px-4 py-2">
          <h2 className="text-base font-semibold">{global ? t("shell.title.global") : t(title)}</h2>
          {sub && <p className="text-px12 text-muted-foreground">{sub}</p>}
        </div>
        <div className="min-h-0 flex-1 overflow-auto">
          <View />
        </div>
      </div>
    );
  }
  if (!session) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center" data-testid="empty-state">
        <MessageSquare className="h-8 w-8 text-muted-foreground" aria-hidden />
        <h2 className="text-base font-semibold">{t("shell.emptyTitle")}</h2>
        <p className="text-sm text-muted-foreground">{t("shell.emptyDescription")}</p>
      </div>
    );
  }
  return <MessagePane />;
}

function SessionsPane({ width, onResizeStart }: { width: number; onResizeStart: (e: React.PointerEvent) => void }) {
  const { t, i18n } = useTranslation();
  const s = useAppSelector(selectSessionsPane);
  const [height, setHeight] = useState(() => window.innerHeight);
  useEffect(() => {
    const onResize = () => setHeight(window.innerHeight);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return (
    <aside id="sessions-pane" style={{ width }} className="relative flex shrink-0 flex-col border-r border-sidebar-border bg-sidebar" aria-label={t("shell.sessionsTitle")}>
      <div className="border-b border-sidebar-border px-3 py-2">
        <h2 className="text-px12 font-semibold uppercase text-muted-foreground">{t("shell.sessionsTitle")}</h2>
        <div className="flex items-center gap-2 text-px13">
          <span className="truncate font-medium">{projectDisplayName(s.project)}</span>
          <span className="text-px10 text-muted-foreground">{providerDisplayName(t, s.project.provider)}</span>
          <span className="ml-auto text-px11 text-muted-foreground">{formatNumber(s.total, i18n.language)}</span>
        </div>
      </div>
      <div className="min-h-0 flex-1">
        <StoreSessionList
          onSessionSelect={(row) => void selectSessionFromList(useAppStore, row, toastNotifier)}
          formatTimeAgo={(v) => formatTimeAgo(v, t, i18n.language)}
          variant="pane"
          listHeight={Math.max(200, height - 150)}
        />
      </div>
      <div role="separator" aria-orientation="vertical" className="absolute inset-y-0 -right-1.5 w-3 cursor-col-resize" onPointerDown={onResizeStart} />
    </aside>
  );
}

function ModalHost() {
  const { t } = useTranslation();
  const { isOpen, closeModal, folderSelectorMode } = useModal();
  const error = useAppStore((s) => s.error);
  if (error?.type === "QUOREL_FOLDER_NOT_FOUND") return null;
  return (
    <>
      <Dialog open={isOpen("folderSelector")} onOpenChange={(o) => !o && closeModal("folderSelector")}>
        {isOpen("folderSelector") && (
          <DialogContent>
            <DialogTitle className="sr-only">{t("shell.settings.changeFolder")}</DialogTitle>
            <FolderPicker mode={folderSelectorMode} onClose={() => closeModal("folderSelector")} />
          </DialogContent>
        )}
      </Dialog>
      <FeedbackDialog open={isOpen("feedback")} onClose={() => closeModal("feedback")} />
      <GlobalSearch open={isOpen("globalSearch")} onClose={() => closeModal("globalSearch")} />
    </>
  );
}

/** The page-wide keys; here, inside the dialogs' provider, because Ctrl+K opens one of them. */
function useShellShortcuts(): void {
  const { isMobile } = usePlatform();
  const { openModal } = useModal();
  const actions = useMemo(
    () => ({
      isMobile,
      openSearch: () => openModal("globalSearch"),
      toggleNavigator: () => useAppStore.setState((s) => ({ isNavigatorOpen: !s.isNavigatorOpen })),
      toggleMinimap: () => useAppStore.setState((s) => ({ isMinimapOpen: !s.isMinimapOpen })),
    }),
    [isMobile, openModal],
  );
  useGlobalShortcuts(actions);
}

function Layout({ systemInfo }: { systemInfo: SystemInfoLine | null }) {
  const { t } = useTranslation();
  const { isMobile } = usePlatform();
  const wide = useIsDesktopWidth();
  const s = useAppSelector(selectLayout);
  const [collapsed, setCollapsed] = useState(false);
  const [drawer, setDrawer] = useState(false);
  const sidebar = useResizableWidth({ defaultWidth: 256, min: 200, max: 800, storageKey: "sidebar-width" });
  const pane = useResizableWidth({ defaultWidth: 300, min: 220, max: 520, storageKey: "sessions-pane-width" });
  useLiveRefresh();
  useSessionHints();
  useShellShortcuts();
  const dockShown = useRecentEditsDockShown();
  const status = useStatusLine();

  // Selecting a session leaves the global overview.
  const selectedSession = useAppStore((st) => st.selectedSession);
  useEffect(() => {
    const st = useAppStore.getState();
    if (selectedSession && !st.isRefreshingAllConversations && st.isViewingGlobalStats) st.setViewingGlobalStats(false);
  }, [selectedSession]);

  const showPane = wide && !isMobile && s.project !== null && s.view !== "settings" && s.view !== "archive";

  const onProjectSelect = useCallback((p: QuorelProject) => {
    void selectProjectFromExplorer(useAppStore, p);
  }, []);
  const onSessionSelect = useCallback((row: QuorelSession) => {
    setDrawer(false);
    void selectSessionFromList(useAppStore, row, toastNotifier);
  }, []);

  const explorer = useMemo(
    () => (drawerMode: boolean) => (
      <ProjectExplorer
        inlineSessions={!showPane}
        width={drawerMode ? undefined : sidebar.width}
        onResizeStart={drawerMode ? undefined : sidebar.onHandlePointerDown}
        isCollapsed={!drawerMode && collapsed}
        onToggleCollapse={drawerMode ? undefined : () => setCollapsed((c) => !c)}
        onClose={drawerMode ? () => setDrawer(false) : undefined}
        onProjectSelect={onProjectSelect}
        onSessionSelect={onSessionSelect}
        onGlobalStatsClick={() => {
          setDrawer(false);
          void openGlobalStats();
        }}
      />
    ),
    [showPane, sidebar.width, sidebar.onHandlePointerDown, collapsed, onProjectSelect, onSessionSelect],
  );

  if (s.error && s.error.type !== "QUOREL_FOLDER_NOT_FOUND") {
    const { type, message } = s.error;
    return <ErrorPage message={type === "DESKTOP_BRIDGE_NOT_AVAILABLE" ? t("error.desktopBridgeUnavailable") : message} />;
  }
  if (s.error?.type === "QUOREL_FOLDER_NOT_FOUND") return <FolderPicker mode="notFound" onClose={() => useAppStore.getState().setError(null)} />;

  const skip = (target: string, key: string) => (
    <a key={target} href={`#${target}`} className="sr-only focus:not-sr-only focus:absolute focus:left-2 focus:top-2 focus:z-50 focus:rounded focus:bg-background focus:px-2 focus:py-1">
      {t(key)}
    </a>
  );

  return (
    <div className="flex h-full flex-col">
      {!isMobile && skip("project-explorer", "shell.skip.explorer")}
      {showPane && skip("sessions-pane", "shell.skip.sessions")}
      {skip("main-content", "shell.skip.main")}
      {dockShown && skip("recent-edits-dock", "shell.skip.recentEdits")}
      {skip("app-settings-button", "shell.skip.settings")}
      <Header />
      <div className="flex min-h-0 flex-1">
        {isMobile ? (
          <Sheet open={drawer} onOpenChange={setDrawer}>
            <SheetContent side="left" className="p-0">
              <DialogTitle className="sr-only">{t("shell.mobile.openSidebar")}</DialogTitle>
              {explorer(true)}
            </SheetContent>
          </Sheet>
        ) : (
          explorer(false)
        )}
        {showPane && <SessionsPane width={pane.width} onResizeStart={pane.onHandlePointerDown} />}
        <main id="main-content" className="min-w-0 flex-1 bg-background">
          <MainArea />
        </main>
        <RecentEditsDock />
      </div>
      {!isMobile && <Footer systemInfo={systemInfo} />}
      <div role="status" aria-live="polite" className="sr-only">
        {status ? t(status) : ""}
      </div>
      <DesktopOnly>
        <UpdateController />
      </DesktopOnly>
      {isMobile && <MobileTabBar onProjects={() => setDrawer(true)} />}
      <ModalHost />
      <SessionPicker />
    </div>
  );
}

export function AppShell({ systemInfo }: { systemInfo: SystemInfoLine | null }) {
  return (
    <ModalProvider>
      <Layout systemInfo={systemInfo} />
    </ModalProvider>
  );
}
