// Named snapshots of settings and MCP servers: save the current configuration, edit,
// duplicate, delete, and apply one to a scope (applying replaces, it does not merge).
import { MoreHorizontal, Plus } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../lib/ui/confirm";
import { Alert, Badge, Button, Card, Input, Label, Textarea } from "../../lib/ui/controls";
import {
  Collapsible,
  CollapsibleContent,
  CollapsibleTrigger,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from "../../lib/ui/overlays";
import { ProjectOptions, useSettingsProjects } from "./ContextSelector";
import {
  applyPlan,
  currentConfiguration,
  isDuplicateName,
  parsePresetTexts,
  presetInput,
  saveLocation,
  type UnifiedPreset,
} from "./model/mcp";
import { isObject, pretty, type Scope } from "./model/merged";
import { maskServers, maskSettings } from "./model/sensitive";
import { useSettingsManager } from "./useSettingsManager";

const detail = (e: unknown) => (e instanceof Error ? e.message : String(e));
type Target = "user" | "project" | "local";
const asTarget = (scope: Scope): Target => (scope === "managed" ? "user" : scope);

type Dialogs =
  | { kind: "create" }
  | { kind: "edit"; preset: UnifiedPreset }
  | { kind: "duplicate"; preset: UnifiedPreset }
  | { kind: "delete"; preset: UnifiedPreset }
  | { kind: "apply"; preset: UnifiedPreset }
  | null;

export function PresetsPanel() {
  const { t } = useTranslation();
  const m = useSettingsManager();
  const presetsHook = m.presets;
  const [dialog, setDialog] = useState<Dialogs>(null);
  const current = useMemo(() => currentConfiguration(m.allSettings, m.mcp.servers, m.activeScope), [m.allSettings, m.mcp.servers, m.activeScope]);
  const hasCurrent = Object.keys(current.settings).length > 0 || Object.keys(current.mcpServers).length > 0;

  /** Writes a preset over a scope; the error text when it cannot. */
  const apply = async (preset: UnifiedPreset, scope: Target, projectPath: string | undefined): Promise<string | null> => {
    const plan = applyPlan(preset);
    if (!plan.ok) {
      const which = plan.part === "settings" ? "Failed to parse preset settings for" : "Failed to parse preset MCP servers for";
      console.error(`${which} "${preset.name}": ${plan.message}`);
      return t(plan.part === "settings" ? "settingsManager.presets.parseSettingsFailed" : "settingsManager.presets.parseServersFailed");
    }
    try {
      if (plan.settings) await m.saveSettings(plan.settings, scope, projectPath);
      if (plan.servers) await m.mcp.saveMCPServers(saveLocation(scope), plan.servers, projectPath);
      return null;
    } catch (e) {
      console.error("Failed to apply preset:", e);
      return t("settingsManager.presets.applyFailed", { detail: detail(e) });
    }
  };

  return (
    <div className="flex flex-col gap-2" data-testid="presets-panel">
      {presetsHook.presets.length === 0 && <p className="text-xs text-muted-foreground">{t("settingsManager.presets.none")}</p>}
      {presetsHook.presets.map((preset) => (
        <Card key={preset.id} className="group flex flex-col gap-1 p-2" data-testid="preset-item">
          <div className="flex items-center justify-between gap-1">
            <span className="truncate text-sm font-medium">{preset.name}</span>
            {!m.isReadOnly && (
              <DropdownMenu>
                <DropdownMenuTrigger asChild>
                  <Button variant="ghost" size="icon-sm" aria-label={t("settingsManager.presets.more")}>
                    <MoreHorizontal className="h-4 w-4" aria-hidden />
                  </Button>
                </DropdownMenuTrigger>
                <DropdownMenuContent align="end">
                  <DropdownMenuItem onSelect={() => setDialog({ kind: "edit", preset })}>{t("settingsManager.common.edit")}</DropdownMenuItem>
                  <DropdownMenuItem onSelect={() => setDialog({ kind: "duplicate", preset })}>{t("settingsManager.presets.duplicate")}</DropdownMenuItem>
                  <DropdownMenuItem onSelect={() => setDialog({ kind: "delete", preset })}>{t("settingsManager.common.delete")}</DropdownMenuItem>
                </DropdownMenuContent>
              </DropdownMenu>
            )}
          </div>
          <div className="flex flex-wrap gap-1">
            {preset.summary.model && <Badge variant="accent" size="sm">{preset.summary.model}</Badge>}
            {preset.summary.mcpServerCount > 0 && <Badge variant="secondary" size="sm">{t("settingsManager.presets.mcpBadge", { count: preset.summary.mcpServerCount })}</Badge>}
          </div>
          {preset.description && <p className="text-xs text-muted-foreground">{preset.description}</p>}
          <div className="flex gap-1 opacity-0 transition-opacity focus-within:opacity-100 group-hover:opacity-100">
            <Button size="sm" variant="outline" onClick={() => void apply(preset, asTarget(m.activeScope), m.projectPath)}>
              {t("settingsManager.presets.applyHere")}
            </Button>
            <Button size="sm" variant="ghost" onClick={() => setDialog({ kind: "apply", preset })}>
              {t("settingsManager.presets.applyTo")}
            </Button>
          </div>
        </Card>
      ))}
      {!m.isReadOnly && hasCurrent && (
        <Button size="sm" variant="outline" onClick={() => setDialog({ kind: "create" })}>
          <Plus className="h-4 w-4" aria-hidden />
          {t("settingsManager.presets.saveCurrent")}
        </Button>
      )}
      {dialog && (dialog.kind === "create" || dialog.kind === "edit" || dialog.kind === "duplicate") && (
        <PresetForm
          key={dialog.kind + ("preset" in dialog ? dialog.preset.id : "")}
          mode={dialog.kind}
          preset={"preset" in dialog ? dialog.preset : undefined}
          presets={presetsHook.presets}
          current={current}
          onClose={() => setDialog(null)}
          onSave={async (name, description, json) => {
            if (dialog.kind === "create") {
              await presetsHook.savePreset(presetInput(name, description, current.settings, current.mcpServers));
            } else if (dialog.kind === "duplicate") {
              await presetsHook.duplicatePreset(dialog.preset.id, name.trim());
            } else {
              const p = dialog.preset;
              if (json.trim() === "") {
                await presetsHook.savePreset({ ...presetInput(name, description, {}, {}, p.id), settings: p.settings, mcpServers: p.mcpServers });
              } else {
                let parsed: unknown;
                try {
                  parsed = JSON.parse(json);
                } catch {
                  throw new Error(t("settingsManager.presets.invalidJson"));
                }
                const o = isObject(parsed) ? parsed : {};
                await presetsHook.savePreset(presetInput(name, description, o.settings ?? {}, o.mcpServers ?? {}, p.id));
              }
            }
          }}
        />
      )}
      {dialog?.kind === "delete" && <DeleteDialog preset={dialog.preset} onDelete={() => presetsHook.deletePreset(dialog.preset.id)} onClose={() => setDialog(null)} />}
      <Dialog open={dialog?.kind === "apply"} onOpenChange={(open) => !open && setDialog(null)}>
        {dialog?.kind === "apply" && <ApplyDialog preset={dialog.preset} apply={apply} onClose={() => setDialog(null)} />}
      </Dialog>
    </div>
  );
}

function PresetForm({
  mode,
  preset,
  presets,
  current,
  onClose,
  onSave,
}: {
  mode: "create" | "edit" | "duplicate";
  preset?: UnifiedPreset;
  presets: UnifiedPreset[];
  current: { settings: Record<string, unknown>; mcpServers: Record<string, unknown> };
  onClose(): void;
  onSave(name: string, description: string, json: string): Promise<void>;
}) {
  const { t } = useTranslation();
  const [name, setName] = useState(mode === "duplicate" ? `${preset?.name ?? ""} (Copy)` : (preset?.name ?? ""));
  const [description, setDescription] = useState(mode === "edit" ? (preset?.description ?? "") : "");
  const [duplicate, setDuplicate] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The stored texts as one editable object; texts that do not parse are reported and block saving.
  const initial = useMemo(() => (mode === "edit" && preset ? parsePresetTexts(preset) : null), [mode, preset]);
  const [json, setJson] = useState(initial && "value" in initial ? pretty(initial.value) : "");
  const jsonError = initial && "errors" in initial ? initial.errors.join("; ") : null;

  const editingId = mode === "edit" ? preset?.id : undefined;
  const check = () => {
    const dup = isDuplicateName(name, presets, editingId);
    setDuplicate(dup);
    return dup;
  };
  const failKey = mode === "create" ? "saveFailed" : mode === "edit" ? "updateFailed" : "duplicateFailed";
  const submit = async () => {
    if (check() || name.trim() === "" || jsonError) return;
    setBusy(true);
    try {
      await onSave(name, description, json);
      onClose();
    } catch (e) {
      setError(t(`settingsManager.presets.${failKey}`, { detail: detail(e) }));
    } finally {
      setBusy(false);
    }
  };
  const settingsCount = Object.keys(current.settings).length;
  const serverCount = Object.keys(current.mcpServers).length;

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className={mode === "edit" ? "sm:max-w-3xl" : undefined}>
        <DialogHeader>
          <DialogTitle>{t(`settingsManager.presets.${mode === "create" ? "createTitle" : mode === "edit" ? "editTitle" : "duplicate"}`)}</DialogTitle>
          <DialogDescription>{mode === "create" ? t("settingsManager.presets.createDescription") : preset?.name}</DialogDescription>
        </DialogHeader>
        {mode === "create" && (
          <div className="flex flex-col gap-1">
            <Label>{t("settingsManager.presets.included")}</Label>
            <div className="flex flex-wrap gap-1">
              <Badge variant="secondary">{t("settingsManager.presets.settingsCount", { count: settingsCount })}</Badge>
              <Badge variant="secondary">{t("settingsManager.presets.serverCount", { count: serverCount })}</Badge>
              {current.settings.permissions !== undefined && <Badge variant="secondary">{t("settingsManager.presets.permissions")}</Badge>}
            </div>
          </div>
        )}
        <div className={mode === "edit" ? "grid gap-4 sm:grid-cols-2" : "flex flex-col gap-3"}>
          <div className="flex flex-col gap-3">
            <div className="flex flex-col gap-1">
              <Label htmlFor="preset-name">{t("settingsManager.presets.name")}</Label>
              <Input
                id="preset-name"
                value={name}
                placeholder={t("settingsManager.presets.namePlaceholder")}
                variant={duplicate ? "error" : "default"}
                onChange={(e) => {
                  setName(e.target.value);
                  setDuplicate(false);
                }}
                onBlur={check}
              />
              {duplicate && <p className="text-xs text-destructive">{t("settingsManager.presets.duplicateName")}</p>}
            </div>
            {mode !== "duplicate" && (
              <div className="flex flex-col gap-1">
                <Label htmlFor="preset-description">{t("settingsManager.presets.description")}</Label>
                <Textarea id="preset-description" value={description} placeholder={t("settingsManager.presets.descriptionPlaceholder")} onChange={(e) => setDescription(e.target.value)} />
              </div>
            )}
          </div>
          {mode === "edit" && (
            <div className="flex flex-col gap-1">
              <Textarea aria-label={t("settingsManager.presets.rawJson")} className="min-h-64 font-mono text-xs" value={json} spellCheck={false} onChange={(e) => setJson(e.target.value)} />
              {jsonError && <p className="text-xs text-destructive">{t("settingsManager.presets.parseError", { detail: jsonError })}</p>}
            </div>
          )}
        </div>
        {mode === "create" && (
          <Collapsible>
            <CollapsibleTrigger className="text-xs text-accent underline-offset-2 hover:underline">{t("settingsManager.presets.viewRaw")}</CollapsibleTrigger>
            <CollapsibleContent>
              <pre className="mt-2 max-h-64 overflow-auto rounded-md bg-muted p-2 text-xs">{pretty({ settings: maskSettings(current.settings), mcpServers: maskServers(current.mcpServers) })}</pre>
            </CollapsibleContent>
          </Collapsible>
        )}
        {error && <Alert variant="destructive">{error}</Alert>}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t("settingsManager.common.cancel")}
          </Button>
          <Button disabled={busy || name.trim() === "" || duplicate || jsonError !== null} onClick={() => void submit()}>
            {t("settingsManager.common.save")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function DeleteDialog({ preset, onDelete, onClose }: { preset: UnifiedPreset; onDelete(): Promise<void>; onClose(): void }) {
  const { t } = useTranslation();
  const [error, setError] = useState<string | null>(null);
  return (
    <ConfirmDialog
      open
      title={t("settingsManager.presets.deleteTitle")}
      description={t("settingsManager.presets.deleteConfirm", { name: preset.name })}
      confirmLabel={t("settingsManager.common.delete")}
      cancelLabel={t("settingsManager.common.cancel")}
      destructive
      onCancel={onClose}
      onConfirm={() => void onDelete().then(onClose, (e: unknown) => setError(t("settingsManager.presets.deleteFailed", { detail: detail(e) })))}
    >
      {error && <Alert variant="destructive">{error}</Alert>}
    </ConfirmDialog>
  );
}

function ApplyDialog({ preset, apply, onClose }: { preset: UnifiedPreset; apply(p: UnifiedPreset, scope: Target, path: string | undefined): Promise<string | null>; onClose(): void }) {
  const { t } = useTranslation();
  const m = useSettingsManager();
  const projects = useSettingsProjects();
  const [scope, setScope] = useState<Target>(asTarget(m.activeScope));
  const [project, setProject] = useState<string | undefined>(scope === "user" ? undefined : m.projectPath);
  const [state, setState] = useState<"idle" | "applying" | "done">("idle");
  const [error, setError] = useState<string | null>(null);
  const s = preset.summary;

  const run = async () => {
    setState("applying");
    setError(null);
    const failure = await apply(preset, scope, scope === "user" ? undefined : project);
    if (failure) {
      setError(failure);
      setState("idle");
      return;
    }
    setState("done");
    setTimeout(onClose, 1000);
  };

  return (
    <DialogContent>
      <DialogHeader>
        <DialogTitle>{t("settingsManager.presets.applyTitle")}</DialogTitle>
        <DialogDescription>{t("settingsManager.presets.applyDescription", { name: preset.name })}</DialogDescription>
      </DialogHeader>
      <div className="flex flex-col gap-1">
        <Label>{t("settingsManager.presets.included")}</Label>
        <div className="flex flex-wrap gap-1">
          <Badge variant="secondary">{t("settingsManager.presets.settingsCount", { count: s.settingsCount })}</Badge>
          {s.model && <Badge variant="accent">{s.model}</Badge>}
          <Badge variant="secondary">{t("settingsManager.presets.serverCount", { count: s.mcpServerCount })}</Badge>
          {s.hasPermissions && <Badge variant="secondary">{t("settingsManager.presets.permissions")}</Badge>}
          {s.hasHooks && <Badge variant="secondary">{t("settingsManager.presets.hooks")}</Badge>}
        </div>
      </div>
      <fieldset className="flex flex-col gap-1">
        <legend className="text-sm font-medium">{t("settingsManager.presets.targetScope")}</legend>
        <div className="flex gap-3">
          {(["user", "project", "local"] as const).map((x) => (
            <label key={x} className="flex items-center gap-1 text-sm">
              <input
                type="radio"
                name="apply-scope"
                checked={scope === x}
                onChange={() => {
                  setScope(x);
                  setProject(x === "user" ? undefined : m.projectPath);
                }}
              />
              {t(`settingsManager.scope.${x}`)}
            </label>
          ))}
        </div>
      </fieldset>
      {scope !== "user" && (
        <div className="flex flex-col gap-1">
          <Label htmlFor="apply-project">{t("settingsManager.presets.targetProject")}</Label>
          <select id="apply-project" className="h-9 rounded-md border border-border bg-input px-2 text-sm" value={project ?? ""} onChange={(e) => setProject(e.target.value || undefined)}>
            <option value="">{t("settingsManager.presets.selectProject")}</option>
            <ProjectOptions projects={projects} />
          </select>
        </div>
      )}
      {error && <Alert variant="destructive">{error}</Alert>}
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>
          {t("settingsManager.common.cancel")}
        </Button>
        <Button disabled={state !== "idle" || (scope !== "user" && !project)} onClick={() => void run()}>
          {state === "applying" ? t("settingsManager.presets.applying") : state === "done" ? t("settingsManager.presets.applied", { name: preset.name }) : t("settingsManager.presets.apply")}
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}
