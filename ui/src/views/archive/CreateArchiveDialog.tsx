// Creating an archive: pick a primary-provider project, then name it and choose its sessions.
import { ArrowLeft } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { toastNotifier } from "../../app/Notices";
import { PRIMARY_PROVIDER, supportsArchiveCreation } from "../../lib/providers";
import { useAppStore } from "../../store";
import { client } from "../../store/client";
import { errorText } from "../../store/types";
import type { QuorelProject, QuorelSession } from "../../api/types";
import { Alert, Button, Input, Label, Textarea } from "../../lib/ui/controls";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle, Switch } from "../../lib/ui/overlays";
import { isMainSessionFile, localDate, sessionTitle } from "./model";
import { toast } from "sonner";

export function CreateArchiveDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const projects = useAppStore((s) => s.projects);
  const excludeSidechain = useAppStore((s) => s.excludeSidechain);
  const creating = useAppStore((s) => s.archive.isCreatingArchive);
  const [filter, setFilter] = useState("");
  const [project, setProject] = useState<QuorelProject | null>(null);
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [sessions, setSessions] = useState<QuorelSession[] | null>(null);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [includeSubagents, setIncludeSubagents] = useState(true);
  const [problem, setProblem] = useState<string | null>(null);

  const reset = () => {
    setFilter("");
    setProject(null);
    setName("");
    setDescription("");
    setSessions(null);
    setChosen(new Set());
    setIncludeSubagents(true);
    setProblem(null);
  };
  const close = () => {
    reset();
    onClose();
  };

  const shown = useMemo(() => {
    const q = filter.trim().toLowerCase();
    return projects.filter((p) => q === "" || p.name.toLowerCase().includes(q) || p.actual_path.toLowerCase().includes(q));
  }, [projects, filter]);

  useEffect(() => {
    if (!project) return;
    let live = true;
    const provider = project.provider ?? PRIMARY_PROVIDER;
    const load =
      provider === PRIMARY_PROVIDER
        ? client().api("load_project_sessions", { projectPath: project.path, excludeSidechain })
        : client().api("load_provider_sessions", { provider, projectPath: project.path, excludeSidechain });
    load
      .then((rows) => {
        if (!live) return;
        const main = rows.filter((s) => isMainSessionFile(s.file_path));
        setSessions(main);
        setChosen(new Set(main.map((s) => s.file_path)));
      })
      .catch((e: unknown) => {
        if (!live) return;
        setSessions([]);
        toast.error(errorText(e));
      });
    return () => {
      live = false;
    };
  }, [project, excludeSidechain]);

  const pick = (p: QuorelProject) => {
    setProject(p);
    setName(t("archive.create.defaultName", { name: p.name, date: localDate() }));
    setSessions(null);
  };

  const submit = async () => {
    if (!project) return;
    if (name.trim() === "") return setProblem(t("archive.create.nameRequired"));
    if (chosen.size === 0) return setProblem(t("archive.create.selectOne"));
    setProblem(null);
    const trimmed = name.trim();
    try {
      await useAppStore.getState().createArchive({
        name: trimmed,
        description: description.trim() === "" ? null : description.trim(),
        sessionFilePaths: [...chosen],
        sourceProvider: project.provider ?? PRIMARY_PROVIDER,
        sourceProjectPath: project.actual_path,
        sourceProjectName: project.name,
        includeSubagents,
      });
      toastNotifier.success("archive.created", { name: trimmed });
      close();
      void useAppStore.getState().loadDiskUsage();
    } catch (e) {
      console.error("Failed to create archive:", e);
      toastNotifier.error("archive.createFailed");
    }
  };

  const toggle = (path: string) =>
    setChosen((prev) => {
      const next = new Set(prev);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });
  const all = sessions !== null && sessions.length > 0 && chosen.size === sessions.length;

  return (
    <Dialog open={open} onOpenChange={(o) => !o && close()}>
      {open && (
        <DialogContent className="max-w-xl" data-testid="create-archive">
          {!project ? (
            <>
              <DialogHeader>
                <DialogTitle>{t("archive.create.selectProject")}</DialogTitle>
              </DialogHeader>
              <Input value={filter} onChange={(e) => setFilter(e.target.value)} placeholder={t("archive.create.searchProjects")} aria-label={t("archive.create.searchProjects")} />
              <ul className="max-h-80 space-y-1 overflow-auto">
                {shown.length === 0 && <li className="text-sm text-muted-foreground">{t("archive.create.noProjects")}</li>}
                {shown.map((p) => {
                  const ok = supportsArchiveCreation(p.provider ?? PRIMARY_PROVIDER);
                  return (
                    <li key={`${p.provider ?? PRIMARY_PROVIDER}:${p.path}`}>
                      <button
                        type="button"
                        disabled={!ok}
                        onClick={() => pick(p)}
                        className="w-full rounded-md border border-border p-2 text-left text-sm hover:bg-muted disabled:cursor-not-allowed disabled:opacity-50"
                      >
                        <div className="font-medium">{p.name}</div>
                        <div className="truncate text-px12 text-muted-foreground">
                          {ok ? (
                            <>
                              {p.actual_path} · {t("archive.browse.sessions", { count: p.session_count })}
                            </>
                          ) : (
                            <>
                              {p.provider} — {t("archive.create.notSupported")}
                            </>
                          )}
                        </div>
                      </button>
                    </li>
                  );
                })}
              </ul>
            </>
          ) : (
            <>
              <DialogHeader>
                <DialogTitle className="flex items-center gap-2">
                  <Button size="icon-sm" variant="ghost" aria-label={t("archive.create.back")} onClick={() => setProject(null)}>
                    <ArrowLeft className="h-4 w-4" aria-hidden />
                  </Button>
                  {project.name}
                </DialogTitle>
              </DialogHeader>
              <div className="space-y-1">
                <Label htmlFor="archive-name">{t("archive.browse.archiveName")}</Label>
                <Input id="archive-name" value={name} onChange={(e) => setName(e.target.value)} placeholder={t("archive.create.namePlaceholder")} />
              </div>
              <div className="space-y-1">
                <Label htmlFor="archive-description">{t("archive.create.description")}</Label>
                <Textarea id="archive-description" value={description} onChange={(e) => setDescription(e.target.value)} placeholder={t("archive.create.descriptionPlaceholder")} />
              </div>
              <div className="flex items-center gap-2">
                <Label>{t("archive.create.selectSessions")}</Label>
                <span className="text-px12 text-muted-foreground">{t("archive.create.selected", { count: chosen.size })}</span>
                <Button
                  size="sm"
                  variant="ghost"
                  className="ml-auto"
                  disabled={!sessions || sessions.length === 0}
                  onClick={() => setChosen(all ? new Set() : new Set((sessions ?? []).map((s) => s.file_path)))}
                >
                  {all ? t("archive.create.deselectAll") : t("archive.create.selectAll")}
                </Button>
              </div>
              <ul className="max-h-60 space-y-1 overflow-auto">
                {sessions === null ? (
                  <li className="text-sm text-muted-foreground">{t("archive.loading")}</li>
                ) : sessions.length === 0 ? (
                  <li className="text-sm text-muted-foreground">{t("archive.create.noSessions")}</li>
                ) : (
                  sessions.map((s) => (
                    <li key={s.file_path}>
                      <label className="flex items-center gap-2 text-sm">
                        <input type="checkbox" checked={chosen.has(s.file_path)} onChange={() => toggle(s.file_path)} />
                        <span className="min-w-0 flex-1 truncate">{sessionTitle(s, t("archive.overview.session"))}</span>
                        <span className="text-px12 text-muted-foreground">{t("archive.browse.messages", { count: s.message_count })}</span>
                      </label>
                    </li>
                  ))
                )}
              </ul>
              <label className="flex items-start gap-2 text-sm">
                <Switch checked={includeSubagents} onCheckedChange={setIncludeSubagents} />
                <span>
                  <span className="block">{t("archive.create.includeSubagents")}</span>
                  <span className="block text-px12 text-muted-foreground">{t("archive.create.includeSubagentsText")}</span>
                </span>
              </label>
              {problem && <Alert variant="destructive">{problem}</Alert>}
              <DialogFooter>
                <Button variant="accent" disabled={creating || name.trim() === "" || chosen.size === 0} onClick={() => void submit()}>
                  {creating ? t("archive.create.creating") : t("archive.create.button")}
                </Button>
              </DialogFooter>
            </>
          )}
        </DialogContent>
      )}
    </Dialog>
  );
}
