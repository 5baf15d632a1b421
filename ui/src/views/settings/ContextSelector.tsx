// Chooses the scope and the project whose settings the manager edits, asking first when
// that would drop unsaved edits.
import { AlertTriangle, Lock } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { baseName } from "../../lib/paths";
import { normalizeProviderId, PRIMARY_PROVIDER } from "../../lib/providers";
import { useAppStore } from "../../store";
import { Alert, Badge, Button, Card } from "../../lib/ui/controls";
import { ConfirmDialog } from "../../lib/ui/confirm";
import { Switch, Tooltip } from "../../lib/ui/overlays";
import type { Scope } from "./model/merged";
import {
  projectGroups,
  pushRecent,
  readRecent,
  RECENT_KEY,
  recentProjects,
  type RecentProject,
} from "./model/projects";
import { useSettingsManager } from "./useSettingsManager";

export const USER_WIDE = "__user_wide__";

export const SCOPE_BADGE: Record<Scope, string> = { user: "global", project: "shared", local: "private", managed: "locked" };

function loadRecent(): RecentProject[] {
  try {
    return readRecent(localStorage.getItem(RECENT_KEY));
  } catch {
    return [];
  }
}

/** The projects of the primary provider with a real path, one per path. */
export function useSettingsProjects() {
  const projects = useAppStore((s) => s.projects);
  return useMemo(() => {
    const seen = new Set<string>();
    return projects.filter((p) => {
      if (!p.actual_path || seen.has(p.actual_path) || normalizeProviderId(p.provider) !== PRIMARY_PROVIDER) return false;
      seen.add(p.actual_path);
      return true;
    });
  }, [projects]);
}

/** A native grouped chooser of projects, the value being the project path. */
export function ProjectOptions({ projects, recent, withUserWide }: { projects: ReturnType<typeof useSettingsProjects>; recent?: RecentProject[]; withUserWide?: boolean }) {
  const { t } = useTranslation();
  const groups = useMemo(() => projectGroups(projects), [projects]);
  const recentList = recent ? recentProjects(recent, projects) : [];
  return (
    <>
      {recentList.length > 0 && (
        <optgroup label={t("settingsManager.context.recent")}>
          {recentList.map((p) => (
            <option key={`recent-${p.actual_path}`} value={p.actual_path}>
              {p.name}
            </option>
          ))}
        </optgroup>
      )}
      {groups.map((g) => (
        <optgroup key={g.folder} label={g.label}>
          {g.projects.map((p) => (
            <option key={p.actual_path} value={p.actual_path}>
              {p.name}
            </option>
          ))}
        </optgroup>
      ))}
      {withUserWide && (
        <optgroup label={t("settingsManager.context.global")}>
          <option value={USER_WIDE}>{t("settingsManager.context.userWide")}</option>
        </optgroup>
      )}
    </>
  );
}

export function ContextSelector() {
  const { t } = useTranslation();
  const m = useSettingsManager();
  const projects = useSettingsProjects();
  const [recent, setRecent] = useState<RecentProject[]>(loadRecent);
  const [privateOn, setPrivate] = useState(m.activeScope === "local");
  const [pendingChange, setPendingChange] = useState<(() => void) | null>(null);

  useEffect(() => setPrivate(m.activeScope === "local"), [m.activeScope]);

  const guarded = useCallback(
    (change: () => void) => {
      if (m.hasUnsavedChanges) setPendingChange(() => change);
      else change();
    },
    [m.hasUnsavedChanges],
  );

  const choose = (value: string) => {
    if (value === USER_WIDE) {
      guarded(() => {
        m.setActiveScope("user");
        m.setProjectPath(undefined);
      });
      return;
    }
    const project = projects.find((p) => p.actual_path === value);
    if (!project) return;
    guarded(() => {
      const next = pushRecent(recent, project, Date.now());
      setRecent(next);
      try {
        localStorage.setItem(RECENT_KEY, JSON.stringify(next));
      } catch (e) {
        console.error("Failed to persist recent projects:", e);
      }
      m.setProjectPath(project.actual_path);
      m.setActiveScope(privateOn ? "local" : "project");
    });
  };

  const projectScope = m.activeScope === "project" || m.activeScope === "local";
  const togglePrivate = (on: boolean) => {
    if (!(projectScope && m.projectPath)) {
      setPrivate(on);
      return;
    }
    guarded(() => m.setActiveScope(on ? "local" : "project"));
  };
  const clearProject = () =>
    guarded(() => {
      m.setProjectPath(undefined);
      m.setActiveScope("user");
    });

  const scope = m.activeScope;
  const chooserValue = scope === "user" || !m.projectPath ? USER_WIDE : m.projectPath;

  return (
    <div className="flex flex-col gap-3" data-testid="context-selector">
      <Card className="p-3">
        <div className="flex items-center justify-between gap-2">
          <div className="min-w-0">
            <div className="font-medium" data-testid="active-scope-label">
              {t(`settingsManager.scope.${scope}`)}
            </div>
            {m.projectPath && scope !== "user" && <div className="truncate text-xs text-muted-foreground">{baseName(m.projectPath)}</div>}
          </div>
          <Badge variant={scope === "managed" ? "warning" : scope === "local" ? "accent" : "secondary"}>{t(`settingsManager.scopeBadge.${SCOPE_BADGE[scope]}`)}</Badge>
        </div>
        <p className="mt-1 text-xs text-muted-foreground">{t(`settingsManager.scopeLine.${scope}`)}</p>
      </Card>
      <select
        aria-label={t("settingsManager.context.project")}
        className="h-9 w-full rounded-md border border-border bg-input px-2 text-sm"
        value={chooserValue}
        onChange={(e) => choose(e.target.value)}
        data-testid="settings-project-chooser"
      >
        {chooserValue !== USER_WIDE && !projects.some((p) => p.actual_path === chooserValue) && <option value={chooserValue}>{baseName(chooserValue)}</option>}
        <ProjectOptions projects={projects} recent={recent} withUserWide />
      </select>
      <Tooltip content={t(`settingsManager.scopeLine.${privateOn ? "local" : "project"}`)}>
        <label className="flex items-center gap-2 text-sm">
          <Switch id="private-toggle" checked={privateOn} onCheckedChange={togglePrivate} />
          {privateOn ? t("settingsManager.context.keepPrivate") : t("settingsManager.context.shareWithTeam")}
        </label>
      </Tooltip>
      {projectScope && m.projectPath && (
        <Button variant="ghost" size="sm" onClick={clearProject}>
          {t("settingsManager.context.clearProject")}
        </Button>
      )}
      {m.allSettings?.managed != null && (
        <Alert variant="warning" className="flex items-center gap-2 p-2 text-xs">
          <Lock className="h-4 w-4" aria-hidden />
          {t("settingsManager.scopeLine.managed")}
        </Alert>
      )}
      <ConfirmDialog
        open={pendingChange !== null}
        icon={<AlertTriangle className="h-5 w-5 text-warning" aria-hidden />}
        title={t("settingsManager.unsaved.title")}
        description={t("settingsManager.unsaved.description")}
        confirmLabel={t("settingsManager.unsaved.discard")}
        cancelLabel={t("settingsManager.unsaved.stay")}
        destructive
        onCancel={() => setPendingChange(null)}
        onConfirm={() => {
          const change = pendingChange;
          setPendingChange(null);
          m.setPendingSettings(null);
          change?.();
        }}
      />
    </div>
  );
}
