// The window's frame: header, project list, status line. The full shell with its panes
// and views grows from here.
import { AlertTriangle, FolderGit2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";
import { LANGUAGES, NATIVE_NAMES } from "../i18n";
import { useLanguageStore } from "../i18n/languageStore";
import { formatTimeAgo } from "../lib/format";
import { paletteColor, providerBadge, providerDisplayName } from "../lib/providers";
import { useAppStore } from "../store";
import { statusLineKey } from "../store/selectors";
import type { QuorelProject } from "../store/types";
import { FolderSelector } from "./FolderSelector";
import { Button } from "./ui/controls";
import { LoadingState } from "./ui/loading";

export interface SystemInfoLine {
  app_version: string;
  os_type: string;
  os_version: string;
  arch: string;
}

function ProviderBadge({ provider }: { provider: string | null | undefined }) {
  const { t } = useTranslation();
  const badge = providerBadge(provider);
  return (
    <span
      className="rounded px-1.5 text-px10 font-medium text-[var(--badge-text)] dark:text-[var(--badge-dark)]"
      style={
        {
          background: `color-mix(in oklab, ${paletteColor(badge.base)} 15%, transparent)`,
          "--badge-text": paletteColor(badge.text),
          "--badge-dark": paletteColor(badge.darkText),
        } as React.CSSProperties
      }
    >
      {providerDisplayName(t, provider)}
    </span>
  );
}

function ProjectRow({ project }: { project: QuorelProject }) {
  const { t, i18n } = useTranslation();
  const selected = useAppStore((s) => s.selectedProject?.path === project.path && s.selectedProject?.provider === project.provider);
  return (
    <li>
      <button
        type="button"
        className={`sidebar-item w-full text-left ${selected ? "active" : ""}`}
        onClick={() => void useAppStore.getState().selectProject(project)}
        data-testid="project-row"
      >
        <span className="flex items-center gap-2">
          <FolderGit2 className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
          <span className="truncate text-px13 font-medium">{project.name}</span>
          <ProviderBadge provider={project.provider} />
        </span>
        <span className="mt-0.5 block text-px11 text-muted-foreground">
          {t("project.sessionCount", { count: project.session_count })} · {formatTimeAgo(project.last_modified, t, i18n.language)}
        </span>
      </button>
    </li>
  );
}

function LanguageMenu() {
  const { t } = useTranslation();
  const language = useLanguageStore((s) => s.language);
  return (
    <label className="flex items-center gap-2 text-px12 text-sidebar-foreground">
      <span>{t("common.settings.language.title")}</span>
      <select
        className="rounded border border-sidebar-border bg-sidebar px-1 py-0.5"
        value={language}
        onChange={(e) => void useLanguageStore.getState().setLanguage(e.target.value)}
      >
        {LANGUAGES.map((l) => (
          <option key={l} value={l}>
            {NATIVE_NAMES[l]}
          </option>
        ))}
      </select>
    </label>
  );
}

export function RootView({ systemInfo }: { systemInfo: SystemInfoLine | null }) {
  const { t } = useTranslation();
  const { error, projects, isLoadingProjects, isLoading } = useAppStore(
    useShallow((s) => ({ error: s.error, projects: s.projects, isLoadingProjects: s.isLoadingProjects, isLoading: s.isLoading })),
  );
  const status = useAppStore((s) => statusLineKey(s));
  const visible = projects.filter((p) => !useAppStore.getState().isProjectHidden(p.actual_path));

  return (
    <div className="flex h-full flex-col">
      <div className="min-h-0 flex-1">{body()}</div>
      <footer className="flex items-center justify-between border-t border-border px-3 py-1 text-px11 text-muted-foreground">
        <span data-testid="status-line">{status ? t(status) : ""}</span>
        {systemInfo && (
          <span data-testid="system-info">
            {t("status.version", { version: systemInfo.app_version })} · {systemInfo.os_type} {systemInfo.os_version} · {systemInfo.arch}
          </span>
        )}
      </footer>
    </div>
  );

  function body() {
    if (error?.type === "QUOREL_FOLDER_NOT_FOUND") return <FolderSelector mode="notFound" />;
    if (error) {
      return (
        <div className="flex min-h-full flex-col items-center justify-center gap-3 p-6 text-center" role="alert" data-testid="app-error">
          <AlertTriangle className="h-8 w-8 text-destructive" aria-hidden />
          <h1 className="text-xl">{t("error.appErrorTitle")}</h1>
          <p className="max-w-lg text-sm text-muted-foreground">
            {error.type === "DESKTOP_BRIDGE_NOT_AVAILABLE" ? t("error.desktopBridgeUnavailable") : error.message}
          </p>
          <Button variant="outline" onClick={() => window.location.reload()}>
            {t("common.reload")}
          </Button>
        </div>
      );
    }

    return (
      <div className="flex h-full flex-col">
        <header className="flex items-center justify-between border-b border-sidebar-border bg-sidebar px-4 py-2 text-sidebar-foreground">
          <span className="font-semibold">{t("common.appName")}</span>
          <LanguageMenu />
        </header>
        <div className="flex min-h-0 flex-1">
          <nav className="w-64 shrink-0 overflow-y-auto border-r border-sidebar-border bg-sidebar p-2 scrollbar-thin" aria-label={t("project.listTitle")}>
            <h2 className="px-2 pb-2 text-px12 font-semibold uppercase text-muted-foreground">{t("project.listTitle")}</h2>
            <LoadingState loading={(isLoading || isLoadingProjects) && visible.length === 0} skeletonRows={4} empty={visible.length === 0} emptyComponent={<p className="px-2 text-px12 text-muted-foreground">{t("project.empty")}</p>}>
              <ul className="space-y-0.5" data-testid="project-list">
                {visible.map((p) => (
                  <ProjectRow key={`${p.provider ?? ""}:${p.path}`} project={p} />
                ))}
              </ul>
            </LoadingState>
          </nav>
          <main className="min-w-0 flex-1 bg-background" />
        </div>
      </div>
    );
  }
}
