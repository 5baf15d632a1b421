// Finds configuration mistakes globally and in every project, shows the files involved,
// explains the layout, and backs everything up as one preset.
import {
  AlertCircle,
  AlertTriangle,
  ArrowLeft,
  CheckCircle2,
  ChevronDown,
  Info,
  Loader2,
  RefreshCw,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { invoke } from "../../app/commands";
import { formatDateTime } from "../../lib/format";
import { baseName } from "../../lib/paths";
import { useAppStore } from "../../store";
import { Alert, Badge, Button, Card } from "../../lib/ui/controls";
import {
  Collapsible,
  CollapsibleContent,
  CollapsibleTrigger,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
} from "../../lib/ui/overlays";
import {
  analyzeFile,
  analyzeSettings,
  sortBySeverity,
  worstSeverity,
  type FileAnalysis,
  type Issue,
  type Severity,
} from "./model/analyzer";
import { backupServers, serversOf } from "./model/mcp";
import { mergeSettings } from "./model/merged";
import { useSettingsManager } from "./useSettingsManager";

/** The assistant's online settings reference. */
export const SETTINGS_REFERENCE_URL = "https://docs.quorel.dev/settings";

export interface ProjectDiagnosis {
  projectName: string;
  projectPath: string;
  files: FileAnalysis[];
  issues: Issue[];
  worstSeverity: Severity | null;
}

const SEVERITY_RANK = (s: Severity | null) => (s === "error" ? 0 : s === "warning" ? 1 : s === "info" ? 2 : 3);

/** Diagnoses the projects one after another; `isCurrent` going false abandons the scan. */
export async function scanProjectSettings(quorelPath: string, isCurrent: () => boolean): Promise<{ scanned: number; projects: ProjectDiagnosis[] } | null> {
  const projects = await invoke("scan_projects", { quorelPath });
  const kept: ProjectDiagnosis[] = [];
  for (const p of projects) {
    if (!isCurrent()) return null;
    let all;
    try {
      all = await invoke("get_all_settings", { projectPath: p.actual_path });
    } catch {
      continue;
    }
    const label = baseName(p.actual_path) || p.name;
    const files = [
      all.project !== null ? analyzeFile(all.project, ".quorel/settings.json", "project", label) : null,
      all.local !== null ? analyzeFile(all.local, ".quorel/settings.local.json", "local", label) : null,
    ].filter((f): f is FileAnalysis => f !== null);
    const issues = analyzeSettings({ user: null, project: all.project, local: all.local, managed: null });
    if (files.some((f) => f.exists) || issues.length > 0) kept.push({ projectName: label, projectPath: p.actual_path, files, issues, worstSeverity: worstSeverity(issues) });
  }
  if (!isCurrent()) return null;
  const ordered = kept.map((d, i) => ({ d, i })).sort((a, b) => SEVERITY_RANK(a.d.worstSeverity) - SEVERITY_RANK(b.d.worstSeverity) || a.i - b.i);
  return { scanned: projects.length, projects: ordered.map((x) => x.d) };
}

const SCOPE_KEY: Record<string, string> = { global: "global", user: "user", project: "project", local: "local", managed: "managed" };

function SeverityIcon({ severity }: { severity: Severity }) {
  if (severity === "error") return <AlertCircle className="h-4 w-4 shrink-0 text-destructive" aria-hidden />;
  if (severity === "warning") return <AlertTriangle className="h-4 w-4 shrink-0 text-warning" aria-hidden />;
  return <Info className="h-4 w-4 shrink-0 text-info" aria-hidden />;
}

function IssueCard({ issue }: { issue: Issue }) {
  const { t } = useTranslation();
  return (
    <Card className="flex gap-2 p-3" data-testid="issue-card">
      <SeverityIcon severity={issue.severity} />
      <div className="flex min-w-0 flex-col gap-1">
        <div className="text-sm font-medium">{t(issue.titleKey, issue.descriptionParams)}</div>
        <div className="text-xs text-muted-foreground">{t(issue.descriptionKey, issue.descriptionParams)}</div>
        <div className="flex flex-wrap gap-1">
          {issue.affectedScopes.map((s) => (
            <Badge key={s} variant="outline" size="sm">
              {t(`settingsManager.scope.${SCOPE_KEY[s]}`)}
            </Badge>
          ))}
        </div>
        <div className="text-xs">{t(issue.recommendationKey, issue.descriptionParams)}</div>
      </div>
    </Card>
  );
}

function FileCard({ file }: { file: FileAnalysis }) {
  const { t } = useTranslation();
  return (
    <Card className={`flex flex-col gap-1 p-3 ${!file.exists ? "opacity-50" : ""} ${file.mcpCount > 0 ? "border-warning" : ""}`} data-testid="file-card">
      <div className="flex items-center gap-2">
        <Badge variant="outline" size="sm">
          {t(`settingsManager.scope.${SCOPE_KEY[file.scope]}`)}
        </Badge>
        <span className="truncate font-mono text-xs">{file.path}</span>
        {file.projectLabel && <span className="text-xs text-muted-foreground">{file.projectLabel}</span>}
      </div>
      {!file.exists ? (
        <span className="text-xs text-muted-foreground">{t("settingsManager.diagnostics.fileNotFound")}</span>
      ) : (
        <div className="flex flex-wrap gap-1">
          {file.settingsCount > 0 && <Badge variant="secondary" size="sm">{t("settingsManager.presets.settingsCount", { count: file.settingsCount })}</Badge>}
          {file.mcpCount > 0 && <Badge variant="warning" size="sm">{t("settingsManager.diagnostics.mcpCount", { count: file.mcpCount })}</Badge>}
          {file.model && <Badge variant="accent" size="sm">{file.model}</Badge>}
          {file.hasPermissions && <Badge variant="secondary" size="sm">{t("settingsManager.presets.permissions")}</Badge>}
          {file.hasHooks && <Badge variant="secondary" size="sm">{t("settingsManager.presets.hooks")}</Badge>}
        </div>
      )}
    </Card>
  );
}

const hasContent = (f: FileAnalysis) => f.settingsCount > 0 || f.mcpCount > 0 || f.hasPermissions || f.hasHooks || f.hasEnv || f.model !== undefined;

export function DiagnosticsPanel() {
  const { t, i18n } = useTranslation();
  const m = useSettingsManager();
  const quorelPath = useAppStore((s) => s.quorelPath);
  const [scan, setScan] = useState<{ scanned: number; projects: ProjectDiagnosis[] }>({ scanned: 0, projects: [] });
  const [scanning, setScanning] = useState(false);
  const scanId = useRef(0);
  const [backup, setBackup] = useState<{ state: "idle" | "saving" | "done" | "failed"; error?: string }>({ state: "idle" });
  const backupTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  const runScan = useCallback(async () => {
    const id = ++scanId.current;
    if (!quorelPath) {
      setScan({ scanned: 0, projects: [] });
      return;
    }
    setScanning(true);
    try {
      const result = await scanProjectSettings(quorelPath, () => id === scanId.current);
      if (result && id === scanId.current) setScan(result);
    } catch (e) {
      console.error("Failed to scan projects for diagnostics:", e);
    } finally {
      if (id === scanId.current) setScanning(false);
    }
  }, [quorelPath]);

  useEffect(() => {
    void runScan();
    return () => {
      // Leaving the panel abandons a running scan.
      scanId.current++;
    };
  }, [runScan]);
  useEffect(() => () => clearTimeout(backupTimer.current), []);

  const all = m.allSettings;
  const globalIssues = useMemo(() => analyzeSettings({ user: all?.user ?? null, managed: all?.managed ?? null, project: null, local: null }), [all]);
  const globalFiles: FileAnalysis[] = useMemo(
    () => [
      { path: "~/.quorel.json", scope: "global", exists: true, settingsCount: 0, mcpCount: Object.keys(serversOf(m.mcp.servers, "userQuorelJson")).length, hasPermissions: false, hasHooks: false, hasEnv: false },
      analyzeFile(all?.user ?? null, "~/.quorel/settings.json", "user"),
    ],
    [all, m.mcp.servers],
  );
  const projectIssues = scan.projects.filter((p) => p.issues.length > 0);
  const allIssues = [...globalIssues, ...scan.projects.flatMap((p) => p.issues)];
  const counts = { error: 0, warning: 0, info: 0 };
  for (const i of allIssues) counts[i.severity]++;
  const total = allIssues.length;
  const cleanProjects = scan.scanned - projectIssues.length;
  const hasMcpInSettings = allIssues.some((i) => i.type === "mcp_in_settings");
  const cardFiles = [...globalFiles, ...scan.projects.flatMap((p) => p.files)];
  const canBackup = cardFiles.some((f) => f.settingsCount > 0 || f.mcpCount > 0);

  const createBackup = async () => {
    setBackup({ state: "saving" });
    clearTimeout(backupTimer.current);
    try {
      await m.presets.savePreset({
        name: t("settingsManager.diagnostics.backupName", { date: formatDateTime(new Date(), i18n.language, { year: "numeric", month: "numeric", day: "numeric" }) }),
        description: t("settingsManager.diagnostics.backupDescription"),
        settings: JSON.stringify(mergeSettings(all ?? {}).effective),
        mcpServers: JSON.stringify(backupServers(m.mcp.servers)),
      });
      setBackup({ state: "done" });
    } catch (e) {
      setBackup({ state: "failed", error: e instanceof Error ? e.message : String(e) });
    }
    backupTimer.current = setTimeout(() => setBackup({ state: "idle" }), 3000);
  };

  const noIssues = !scanning && total === 0;

  return (
    <Card className="flex flex-col gap-4 p-4" data-testid="settings-diagnostics">
      <div className="flex items-center gap-2">
        <Button variant="ghost" size="sm" onClick={() => m.setActivePanel("editor")}>
          <ArrowLeft className="h-4 w-4" aria-hidden />
          {t("settingsManager.diagnostics.back")}
        </Button>
        <h2 className="text-lg font-semibold">{t("settingsManager.diagnostics.button")}</h2>
      </div>
      <div className="flex flex-wrap items-center gap-2 text-sm">
        {scanning ? (
          <Loader2 className="h-4 w-4 animate-spin" aria-hidden />
        ) : total === 0 ? (
          <CheckCircle2 className="h-4 w-4 text-success" aria-hidden />
        ) : counts.error > 0 ? (
          <AlertCircle className="h-4 w-4 text-destructive" aria-hidden />
        ) : (
          <AlertTriangle className="h-4 w-4 text-warning" aria-hidden />
        )}
        {counts.error > 0 && <Badge variant="destructive">{t("settingsManager.diagnostics.errors", { count: counts.error })}</Badge>}
        {counts.warning > 0 && <Badge variant="warning">{t("settingsManager.diagnostics.warnings", { count: counts.warning })}</Badge>}
        {counts.info > 0 && <Badge variant="info">{t("settingsManager.diagnostics.infos", { count: counts.info })}</Badge>}
        {noIssues && <span>{t("settingsManager.diagnostics.noIssues")}</span>}
        <span className="text-muted-foreground" data-testid="scanned-count">
          {t("settingsManager.diagnostics.scanned", { count: scan.scanned })}
        </span>
        <Button variant="outline" size="sm" className="ml-auto" disabled={scanning} onClick={() => void runScan()}>
          <RefreshCw className="h-4 w-4" aria-hidden />
          {t("settingsManager.diagnostics.rescan")}
        </Button>
      </div>
      <Tabs defaultValue="issues">
        <TabsList>
          <TabsTrigger value="issues">
            {t("settingsManager.diagnostics.issuesTab")}
            {total > 0 && (
              <Badge variant={counts.error > 0 ? "destructive" : "warning"} size="sm" className="ml-1">
                {total}
              </Badge>
            )}
          </TabsTrigger>
          <TabsTrigger value="files">{t("settingsManager.diagnostics.filesTab")}</TabsTrigger>
          <TabsTrigger value="guide">{t("settingsManager.diagnostics.guideTab")}</TabsTrigger>
        </TabsList>
        <TabsContent value="issues" className="mt-3 flex flex-col gap-3">
          <h3 className="text-sm font-semibold">{t("settingsManager.diagnostics.global")}</h3>
          {globalIssues.map((i) => (
            <IssueCard key={i.id} issue={i} />
          ))}
          {projectIssues.map((p) => (
            <ProjectGroup key={p.projectPath} diagnosis={p} />
          ))}
          {!scanning && cleanProjects > 0 && <p className="text-xs text-muted-foreground">{t("settingsManager.diagnostics.cleanProjects", { count: cleanProjects })}</p>}
          {noIssues && <p className="text-sm text-muted-foreground">{t("settingsManager.diagnostics.noIssues")}</p>}
          {scanning && <p className="text-xs text-muted-foreground">{t("settingsManager.common.loading")}</p>}
        </TabsContent>
        <TabsContent value="files" className="mt-3 flex flex-col gap-3">
          <h3 className="text-sm font-semibold">{t("settingsManager.diagnostics.global")}</h3>
          {globalFiles.map((f) => (
            <FileCard key={f.path} file={f} />
          ))}
          {scan.projects.flatMap((p) => p.files.filter(hasContent).map((f) => <FileCard key={`${p.projectPath}:${f.path}`} file={f} />))}
          <div className="flex flex-col gap-1 border-t border-border pt-3">
            <Button size="sm" className="self-start" disabled={!canBackup || backup.state === "saving"} onClick={() => void createBackup()}>
              {backup.state === "saving" ? t("settingsManager.common.loading") : backup.state === "done" ? t("settingsManager.diagnostics.backupDone") : t("settingsManager.diagnostics.backup")}
            </Button>
            {backup.state === "failed" && <Alert variant="destructive">{t("settingsManager.diagnostics.backupFailed", { error: backup.error })}</Alert>}
            <p className="text-xs text-muted-foreground">{t("settingsManager.diagnostics.backupHint")}</p>
          </div>
        </TabsContent>
        <TabsContent value="guide" className="mt-3">
          <Guide hasIssues={total > 0} hasMcpInSettings={hasMcpInSettings} />
        </TabsContent>
      </Tabs>
    </Card>
  );
}

function ProjectGroup({ diagnosis }: { diagnosis: ProjectDiagnosis }) {
  const [open, setOpen] = useState(diagnosis.worstSeverity === "error");
  const by = (s: Severity) => diagnosis.issues.filter((i) => i.severity === s).length;
  return (
    <Collapsible open={open} onOpenChange={setOpen} className="rounded-lg border border-border">
      <CollapsibleTrigger className="flex w-full items-center gap-2 px-3 py-2 text-sm font-medium">
        <ChevronDown className={`h-4 w-4 transition-transform ${open ? "" : "-rotate-90"}`} aria-hidden />
        {diagnosis.projectName}
        <span className="ml-auto flex gap-1">
          {by("error") > 0 && <Badge variant="destructive" size="sm">{by("error")}</Badge>}
          {by("warning") > 0 && <Badge variant="warning" size="sm">{by("warning")}</Badge>}
          {by("info") > 0 && <Badge variant="info" size="sm">{by("info")}</Badge>}
        </span>
      </CollapsibleTrigger>
      <CollapsibleContent className="flex flex-col gap-2 px-3 pb-3">
        {sortBySeverity(diagnosis.issues).map((i) => (
          <IssueCard key={i.id} issue={i} />
        ))}
      </CollapsibleContent>
    </Collapsible>
  );
}

function Guide({ hasIssues, hasMcpInSettings }: { hasIssues: boolean; hasMcpInSettings: boolean }) {
  const { t } = useTranslation();
  const g = (k: string) => t(`settingsManager.analyzer.${k}`);
  const tree: [string, string, number][] = [
    ["~/.quorel/", "", 0],
    ["settings.json", g("tree.defaults"), 1],
    ["~/.quorel.json", g("tree.globalMcp"), 0],
    ["your-project/", "", 0],
    [".mcp.json", g("tree.projectMcp"), 1],
    [".quorel/settings.json", g("tree.team"), 1],
    [".quorel/settings.local.json", g("tree.gitignore"), 1],
  ];
  return (
    <div className="flex flex-col gap-4 text-sm" data-testid="settings-guide">
      <section className="flex flex-col gap-1">
        <h3 className="font-semibold">{g("whyComplex.title")}</h3>
        {[1, 2, 3].map((n) => (
          <p key={n} className="text-muted-foreground">
            {g(`whyComplex.reason${n}`)}
          </p>
        ))}
      </section>
      <section className="flex flex-col gap-1">
        <h3 className="font-semibold">{g("structure.title")}</h3>
        <p className={hasIssues ? "text-warning" : "text-success"}>{hasIssues ? g("structure.differs") : g("structure.matches")}</p>
        <pre className="rounded-md bg-muted p-2 font-mono text-xs">
          {tree.map(([name, note, depth]) => `${"  ".repeat(depth)}${name}${note ? `  # ${note}` : ""}`).join("\n")}
        </pre>
      </section>
      <section className="flex flex-col gap-1">
        <h3 className="font-semibold">{g("priority.title")}</h3>
        <div className="flex flex-wrap items-center gap-1">
          {(["local", "project", "user", "global"] as const).map((s, i) => (
            <span key={s} className="flex items-center gap-1">
              {i > 0 && <span aria-hidden>›</span>}
              <Badge variant="outline">{t(`settingsManager.scope.${s}`)}</Badge>
            </span>
          ))}
        </div>
        <p className="text-muted-foreground">{g("priority.note")}</p>
      </section>
      {hasMcpInSettings && <Alert variant="destructive">{g("mcpAlert")}</Alert>}
      <section className="flex flex-col gap-1">
        <h3 className="font-semibold">{g("locations.title")}</h3>
        <p>
          <code className="font-mono">~/.quorel.json</code> — {g("locations.global")}
        </p>
        <p>
          <code className="font-mono">.mcp.json</code> — {g("locations.project")}
        </p>
        <Alert variant="warning">{g("locations.important")}</Alert>
      </section>
      <section className="flex flex-col gap-1">
        <h3 className="font-semibold">{g("perProject.title")}</h3>
        <pre className="rounded-md bg-muted p-2 font-mono text-xs">{`# ${g("perProject.comment")}\nln -s ~/.quorel/project-configs/my-project .quorel`}</pre>
      </section>
      <section className="flex flex-col gap-1">
        <h3 className="font-semibold">{g("presets.title")}</h3>
        <p className="text-muted-foreground">{g("presets.body")}</p>
      </section>
      <a href={SETTINGS_REFERENCE_URL} target="_blank" rel="noreferrer" className="text-accent underline-offset-2 hover:underline">
        {g("docsLink")}
      </a>
    </div>
  );
}
