// The overview: retention and expiry settings, the full backup, disk usage and the sessions
// that will expire soon, each archivable in one click.
import { AlertTriangle, Archive, HardDrive, Settings } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { toastNotifier } from "../../app/Notices";
import { PRIMARY_PROVIDER, supportsArchiveCreation } from "../../lib/providers";
import { useAppStore } from "../../store";
import { client } from "../../store/client";
import type { ExpiringSession, QuorelProject } from "../../api/types";
import {
  Alert,
  AlertDescription,
  AlertTitle,
  Badge,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Label,
} from "../../lib/ui/controls";
import { ConfirmDialog } from "../../lib/ui/confirm";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Switch } from "../../lib/ui/overlays";
import { runFullBackup } from "./backup";
import { ExpirySettingsDialog } from "./ExpirySettingsDialog";
import {
  cleanupPeriodOf,
  DEFAULT_CLEANUP_DAYS,
  formatBytes,
  localDate,
  readStoredThreshold,
  sessionTitle,
  splitExpiring,
} from "./model";

const projectKey = (p: QuorelProject) => `${p.provider ?? PRIMARY_PROVIDER}:${p.path}`;

export function ArchiveOverview() {
  const { t } = useTranslation();
  const projects = useAppStore((s) => s.projects);
  const selected = useAppStore((s) => s.selectedProject);
  const archive = useAppStore((s) => s.archive);
  const store = useAppStore.getState;

  const archivable = useMemo(() => projects.filter((p) => supportsArchiveCreation(p.provider ?? PRIMARY_PROVIDER)), [projects]);
  const [projectId, setProjectId] = useState<string | null>(() =>
    selected && supportsArchiveCreation(selected.provider ?? PRIMARY_PROVIDER) ? projectKey(selected) : null,
  );
  const project = archivable.find((p) => projectKey(p) === projectId) ?? null;
  const [threshold, setThreshold] = useState(readStoredThreshold);
  const [cleanup, setCleanup] = useState(DEFAULT_CLEANUP_DAYS);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [includeSubagents, setIncludeSubagents] = useState(true);
  const [confirmBackup, setConfirmBackup] = useState(false);
  const [progress, setProgress] = useState<{ current: number; total: number } | null>(null);
  const [creating, setCreating] = useState(false);
  const backingUp = progress !== null;
  const busy = backingUp || creating;

  useEffect(() => {
    void store().loadDiskUsage();
    void store().loadArchives();
    void client()
      .api("get_settings_by_scope", { scope: "user" })
      .then((text) => {
        const days = cleanupPeriodOf(text);
        if (days !== null) setCleanup(days);
      })
      .catch((e: unknown) => console.error("Failed to read user settings:", e));
  }, [store]);

  const reloadExpiring = useCallback(() => {
    if (project) void store().loadExpiringSessions(project.path, threshold);
  }, [project, threshold, store]);
  useEffect(reloadExpiring, [reloadExpiring]);

  const create = async (name: string, files: string[], withSubagents: boolean) => {
    if (!project) return;
    setCreating(true);
    try {
      await store().createArchive({
        name,
        description: null,
        sessionFilePaths: files,
        sourceProvider: project.provider ?? PRIMARY_PROVIDER,
        sourceProjectPath: project.actual_path,
        sourceProjectName: project.name,
        includeSubagents: withSubagents,
      });
      toastNotifier.success("archive.created", { name });
      reloadExpiring();
      void store().loadDiskUsage();
    } catch (e) {
      console.error("Failed to create archive:", e);
      toastNotifier.error("archive.createFailed");
    } finally {
      setCreating(false);
    }
  };

  const archiveAll = (withSubagents: boolean) =>
    void create(
      t("archive.overview.expiringArchiveName", { date: localDate() }),
      archive.expiringSessions.map((r) => r.session.file_path),
      withSubagents,
    );
  const archiveOne = (row: ExpiringSession, withSubagents: boolean) =>
    void create(row.session.summary || t("archive.overview.session"), [row.session.file_path], withSubagents);

  const fullBackup = async () => {
    setConfirmBackup(false);
    if (store().isServerReadOnly) {
      toastNotifier.error("archive.backup.failed");
      return;
    }
    const date = localDate();
    setProgress({ current: 0, total: archivable.length });
    try {
      const outcome = await runFullBackup(archivable, {
        includeSubagents,
        archiveName: (p) => t("archive.backup.archiveName", { project: p.name, date }),
        onProgress: (current, total) => setProgress({ current, total }),
      });
      if (outcome.projects === 0 && outcome.failed === 0) toast.info(t("archive.backup.nothing"));
      else {
        const projects = t("archive.backup.projects", { count: outcome.projects });
        if (outcome.failed > 0) toastNotifier.warning("archive.backup.partial", { projects, failed: outcome.failed });
        else toastNotifier.success("archive.backup.done", { sessions: t("archive.browse.sessions", { count: outcome.sessions }), projects });
      }
    } finally {
      setProgress(null);
      void store().loadArchives();
      void store().loadDiskUsage();
    }
  };

  const { main, withSubagents } = splitExpiring(archive.expiringSessions);
  const archiveCount = archive.manifest?.archives.length ?? 0;
  const row = (r: ExpiringSession, second: boolean) => (
    <li key={r.session.file_path} className="flex items-center gap-2 rounded-md border border-border p-2 text-sm" data-testid="expiring-row">
      <div className="min-w-0 flex-1">
        <div className="truncate font-medium">{sessionTitle(r.session, t("archive.overview.session"))}</div>
        <div className="flex flex-wrap items-center gap-2 text-px12 text-muted-foreground">
          <Badge variant="warning" size="sm">
            {t("archive.overview.daysRemaining", { days: r.daysRemaining })}
          </Badge>
          <span>{formatBytes(r.fileSizeBytes)}</span>
          {second && <span>{t("archive.overview.subagentCount", { count: r.subagentCount })}</span>}
        </div>
      </div>
      {second ? (
        <>
          <Button size="sm" variant="outline" disabled={busy} onClick={() => archiveOne(r, false)}>
            {t("archive.overview.mainOnly")}
          </Button>
          <Button size="sm" variant="outline" disabled={busy} onClick={() => archiveOne(r, true)}>
            {t("archive.overview.withSubagents")}
          </Button>
        </>
      ) : (
        <Button size="sm" variant="outline" disabled={busy} onClick={() => archiveOne(r, false)}>
          {t("archive.overview.archive")}
        </Button>
      )}
    </li>
  );

  return (
    <div className="space-y-4" data-testid="archive-overview">
      <div className="flex flex-wrap items-center gap-2">
        <Label htmlFor="archive-project">{t("archive.overview.project")}</Label>
        <Select value={projectId ?? undefined} onValueChange={setProjectId}>
          <SelectTrigger id="archive-project" className="w-80" aria-label={t("archive.overview.selectProject")}>
            <SelectValue placeholder={t("archive.overview.selectProject")} />
          </SelectTrigger>
          <SelectContent>
            {projects.map((p) => {
              const ok = supportsArchiveCreation(p.provider ?? PRIMARY_PROVIDER);
              return (
                <SelectItem key={projectKey(p)} value={projectKey(p)} disabled={!ok}>
                  {ok ? p.name : `${p.name} (${p.provider})`}
                </SelectItem>
              );
            })}
          </SelectContent>
        </Select>
        {archiveCount > 0 && (
          <Button variant="outline" size="sm" className="ml-auto" onClick={() => store().setArchiveActiveTab("browse")}>
            <Archive className="h-4 w-4" aria-hidden />
            {t("archive.overview.archivesButton")} ({archiveCount})
          </Button>
        )}
      </div>

      <Alert variant="warning">
        <AlertTriangle className="h-4 w-4" aria-hidden />
        <AlertTitle className="flex items-center justify-between">
          {t("archive.overview.autoCleanup")}
          <Button size="sm" variant="outline" onClick={() => setSettingsOpen(true)}>
            <Settings className="h-4 w-4" aria-hidden />
            {t("archive.overview.settings")}
          </Button>
        </AlertTitle>
        <AlertDescription>
          <p>{t("archive.overview.retentionText", { days: cleanup })}</p>
          <p className="mt-1 text-px12">
            {t("archive.overview.retentionPeriod", { days: cleanup })} · {t("archive.overview.withinDays", { days: threshold })}
          </p>
        </AlertDescription>
      </Alert>

      <ExpirySettingsDialog
        open={settingsOpen}
        cleanupDays={cleanup}
        thresholdDays={threshold}
        onClose={() => setSettingsOpen(false)}
        onApplied={(c, th) => {
          setCleanup(c);
          setSettingsOpen(false);
          if (th === threshold) reloadExpiring();
          else setThreshold(th);
        }}
      />

      <Card>
        <CardHeader>
          <CardTitle>{t("archive.backup.title")}</CardTitle>
          <CardDescription>{t("archive.backup.description")}</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-wrap items-center gap-3">
          {archivable.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t("archive.backup.noProjects")}</p>
          ) : (
            <>
              <label className="flex items-center gap-2 text-sm">
                <Switch checked={includeSubagents} onCheckedChange={setIncludeSubagents} disabled={busy} />
                {t("archive.backup.includeSubagents")}
              </label>
              <Button variant="accent" disabled={busy} onClick={() => setConfirmBackup(true)}>
                {progress ? t("archive.backup.progress", progress) : t("archive.backup.button")}
              </Button>
            </>
          )}
        </CardContent>
      </Card>
      <ConfirmDialog
        open={confirmBackup}
        title={t("archive.backup.confirmTitle")}
        description={t("archive.backup.confirmText", { count: archivable.length })}
        confirmLabel={t("archive.backup.confirm")}
        onConfirm={() => void fullBackup()}
        onCancel={() => setConfirmBackup(false)}
      />

      <Card>
        <CardHeader>
          <CardTitle className="flex items-center gap-2">
            <HardDrive className="h-4 w-4" aria-hidden />
            {t("archive.disk.title")}
          </CardTitle>
        </CardHeader>
        <CardContent className="flex flex-wrap gap-2" data-testid="disk-usage">
          {archive.isLoadingDiskUsage && !archive.diskUsage ? (
            <span className="text-sm text-muted-foreground">{t("archive.loading")}</span>
          ) : archive.diskUsage ? (
            <>
              <Badge variant="outline">
                {t("archive.disk.archives")}: {archive.diskUsage.archiveCount}
              </Badge>
              <Badge variant="outline">
                {t("archive.disk.sessions")}: {archive.diskUsage.sessionCount}
              </Badge>
              <Badge variant="outline">
                {t("archive.disk.totalSize")}: {formatBytes(archive.diskUsage.totalBytes)}
              </Badge>
            </>
          ) : (
            <span className="text-sm text-destructive">{t("archive.disk.failed")}</span>
          )}
        </CardContent>
      </Card>

      <Card>
        <CardHeader className="flex-row flex-wrap items-center gap-2">
          <CardTitle>{t("archive.overview.expiringTitle")}</CardTitle>
          <Badge variant="warning">{t("archive.overview.withinDays", { days: threshold })}</Badge>
          <div className="ml-auto flex gap-2">
            <Button size="sm" variant="outline" disabled={busy || archive.expiringSessions.length === 0} onClick={() => archiveAll(false)}>
              {t("archive.overview.archiveAll")}
            </Button>
            <Button size="sm" variant="outline" disabled={busy || withSubagents.length === 0} onClick={() => archiveAll(true)}>
              {t("archive.overview.archiveAllSubagents")}
            </Button>
          </div>
        </CardHeader>
        <CardContent>
          {archive.expiringError && (
            <Alert variant="destructive" className="mb-3">
              <AlertTitle>{t("archive.overview.expiringFailed")}</AlertTitle>
              <AlertDescription>{archive.expiringError}</AlertDescription>
            </Alert>
          )}
          {!project ? (
            <p className="text-sm text-muted-foreground">{t("archive.overview.noProject")}</p>
          ) : archive.isLoadingExpiring ? (
            <p className="text-sm text-muted-foreground">{t("archive.loading")}</p>
          ) : archive.expiringSessions.length === 0 ? (
            <div className="text-sm">
              <p className="font-medium">{t("archive.overview.noneExpiring")}</p>
              <p className="text-muted-foreground">{t("archive.overview.noneExpiringText")}</p>
            </div>
          ) : (
            <div className="grid gap-4 md:grid-cols-2">
              <section>
                <h4 className="mb-2 text-sm font-medium">{t("archive.overview.mainSessions", { count: main.length })}</h4>
                {main.length === 0 ? <p className="text-sm text-muted-foreground">{t("archive.overview.noMain")}</p> : <ul className="space-y-2">{main.map((r) => row(r, false))}</ul>}
              </section>
              <section>
                <h4 className="mb-2 text-sm font-medium">{t("archive.overview.withSubagentsTitle", { count: withSubagents.length })}</h4>
                {withSubagents.length === 0 ? (
                  <p className="text-sm text-muted-foreground">{t("archive.overview.noWithSubagents")}</p>
                ) : (
                  <ul className="space-y-2">{withSubagents.map((r) => row(r, true))}</ul>
                )}
              </section>
            </div>
          )}
        </CardContent>
      </Card>
    </div>
  );
}
