// The editor of the active scope's settings: visual sections or the JSON text with its own
// undo history, the footer that saves, and the "What's Active?" banner.
import { AlertTriangle, Code, Eye, Redo2, Undo2, Wand2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { Alert, Badge, Button, Card, Textarea } from "../../lib/ui/controls";
import { mergeSettings, pretty, applyChange, type JsonObject } from "./model/merged";
import { EnvVarsSection } from "./sections/EnvVarsSection";
import { GeneralSection } from "./sections/GeneralSection";
import { HooksSection } from "./sections/HooksSection";
import { MCPServersSection } from "./sections/MCPServersSection";
import { PermissionsSection } from "./sections/PermissionsSection";
import { useSettingsManager } from "./useSettingsManager";

/** An edit history of a text: every change drops the entries that could be redone. */
export function useTextHistory(initial: string) {
  const [state, setState] = useState({ entries: [initial], index: 0 });
  const text = state.entries[state.index] ?? "";
  const push = useCallback((next: string) => setState((s) => ({ entries: [...s.entries.slice(0, s.index + 1), next], index: s.index + 1 })), []);
  const reset = useCallback((next: string) => setState({ entries: [next], index: 0 }), []);
  const undo = useCallback(() => setState((s) => ({ ...s, index: Math.max(0, s.index - 1) })), []);
  const redo = useCallback(() => setState((s) => ({ ...s, index: Math.min(s.entries.length - 1, s.index + 1) })), []);
  return { text, push, reset, undo, redo, canUndo: state.index > 0, canRedo: state.index < state.entries.length - 1 };
}

type Parse = { ok: true; value: JsonObject } | { ok: false; message: string };
function parseText(text: string): Parse {
  try {
    const v: unknown = JSON.parse(text);
    if (typeof v !== "object" || v === null || Array.isArray(v)) return { ok: false, message: "expected an object" };
    return { ok: true, value: v as JsonObject };
  } catch (e) {
    return { ok: false, message: e instanceof Error ? e.message : String(e) };
  }
}

type Message = { kind: "success" | "error"; text: string };

export function SettingsEditor() {
  const { t } = useTranslation();
  const m = useSettingsManager();
  const [mode, setMode] = useState<"visual" | "json">("visual");
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const [expanded, setExpanded] = useState<Record<string, boolean>>({ general: true, mcp: true });
  const edited = m.pendingSettings ?? m.currentSettings;
  const history = useTextHistory(pretty(edited));
  const [jsonError, setJsonError] = useState<string | null>(null);
  const messageTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  // A new scope or a reload with nothing pending starts the text afresh.
  useEffect(() => {
    if (m.pendingSettings === null) {
      history.reset(pretty(m.currentSettings));
      setJsonError(null);
    }
  }, [m.currentSettings, m.activeScope]);
  useEffect(() => () => clearTimeout(messageTimer.current), []);

  const show = (msg: Message) => {
    setMessage(msg);
    clearTimeout(messageTimer.current);
    messageTimer.current = setTimeout(() => setMessage(null), 3000);
  };

  const fileExists = m.allSettings?.[m.activeScope] != null;

  const onSectionChange = useCallback(
    (change: JsonObject) => m.setPendingSettings(applyChange(m.pendingSettings ?? m.currentSettings, change)),
    [m],
  );

  const editText = (next: string) => history.push(next);

  const commit = (): JsonObject | null => {
    const p = parseText(history.text);
    if (!p.ok) {
      setJsonError(p.message);
      return null;
    }
    setJsonError(null);
    m.setPendingSettings(p.value);
    return p.value;
  };

  const switchMode = (next: "visual" | "json") => {
    if (next === mode) return;
    if (next === "json") {
      history.reset(pretty(edited));
      setJsonError(null);
    } else if (history.text !== pretty(edited)) {
      if (!commit()) return;
    }
    setMode(next);
  };

  const textDiffers = mode === "json" && history.text !== pretty(m.currentSettings);
  const canSave = (m.hasUnsavedChanges || textDiffers) && !m.isReadOnly && !saving && jsonError === null;

  const save = async () => {
    if (m.isReadOnly) return;
    let toSave: JsonObject | null;
    if (mode === "json") {
      toSave = commit();
      if (!toSave) return;
    } else toSave = m.pendingSettings;
    if (!toSave) return;
    setSaving(true);
    try {
      await m.saveSettings(toSave);
      m.setPendingSettings(null);
      if (mode === "json") history.reset(pretty(toSave));
      show({ kind: "success", text: t("settingsManager.editor.saved") });
    } catch (e) {
      show({ kind: "error", text: t("settingsManager.editor.saveFailed", { error: e instanceof Error ? e.message : String(e) }) });
    } finally {
      setSaving(false);
    }
  };

  const reset = () => {
    m.setPendingSettings(null);
    if (mode === "json") {
      history.reset(pretty(m.currentSettings));
      setJsonError(null);
    }
  };

  const format = () => {
    const p = parseText(history.text);
    if (!p.ok) return;
    const next = pretty(p.value);
    if (next !== history.text) history.push(next);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!(e.ctrlKey || e.metaKey)) return;
    const key = e.key.toLowerCase();
    if (key === "z" && !e.shiftKey) {
      e.preventDefault();
      history.undo();
    } else if (key === "y" || (key === "z" && e.shiftKey)) {
      e.preventDefault();
      history.redo();
    } else if (key === "s") {
      e.preventDefault();
      void save();
    }
  };

  // Undo and redo move the text; the parse state follows it.
  useEffect(() => {
    if (mode !== "json") return;
    const p = parseText(history.text);
    setJsonError(p.ok ? null : p.message);
  }, [history.text, mode]);

  if (!fileExists) {
    return (
      <Card className="p-6 text-center text-sm text-muted-foreground" data-testid="settings-editor">
        <p>{t("settingsManager.editor.noFile")}</p>
        <p className="mt-1 font-medium">{t(`settingsManager.scope.${m.activeScope}`)}</p>
      </Card>
    );
  }

  const sectionProps = (id: string) => ({
    settings: edited,
    readOnly: m.isReadOnly,
    expanded: expanded[id] ?? false,
    onToggle: () => setExpanded((x) => ({ ...x, [id]: !x[id] })),
    onChange: onSectionChange,
  });

  return (
    <div className="flex flex-col gap-4">
      <Card className="flex flex-col" data-testid="settings-editor">
        {mode === "visual" ? (
          <div className="flex flex-col divide-y divide-border">
            <GeneralSection {...sectionProps("general")} />
            <PermissionsSection {...sectionProps("permissions")} />
            <MCPServersSection expanded={expanded.mcp ?? false} onToggle={() => setExpanded((x) => ({ ...x, mcp: !x.mcp }))} />
            <HooksSection {...sectionProps("hooks")} />
            <EnvVarsSection {...sectionProps("env")} />
          </div>
        ) : (
          <div className="flex flex-col gap-2 p-3">
            <div className="flex items-center gap-1">
              <Button variant="ghost" size="sm" onClick={history.undo} disabled={!history.canUndo || m.isReadOnly}>
                <Undo2 className="h-4 w-4" aria-hidden />
                {t("settingsManager.editor.undo")}
              </Button>
              <Button variant="ghost" size="sm" onClick={history.redo} disabled={!history.canRedo || m.isReadOnly}>
                <Redo2 className="h-4 w-4" aria-hidden />
                {t("settingsManager.editor.redo")}
              </Button>
              <Button variant="ghost" size="sm" onClick={format} disabled={m.isReadOnly || jsonError !== null}>
                <Wand2 className="h-4 w-4" aria-hidden />
                {t("settingsManager.editor.format")}
              </Button>
            </div>
            <Textarea
              aria-label={t("settingsManager.editor.json")}
              className="min-h-96 font-mono text-xs"
              spellCheck={false}
              value={history.text}
              readOnly={m.isReadOnly}
              onChange={(e) => editText(e.target.value)}
              onBlur={() => void commit()}
              onKeyDown={onKeyDown}
              data-testid="settings-json"
            />
            {jsonError !== null && (
              <Alert variant="destructive" className="flex items-center gap-2 p-2 text-xs">
                <AlertTriangle className="h-4 w-4" aria-hidden />
                {t("settingsManager.editor.invalidJson", { message: jsonError })}
              </Alert>
            )}
          </div>
        )}
        <div className="flex flex-wrap items-center justify-between gap-2 border-t border-border p-3">
          <div className="inline-flex rounded-md border border-border p-0.5" role="group">
            <Button variant={mode === "visual" ? "secondary" : "ghost"} size="sm" aria-pressed={mode === "visual"} onClick={() => switchMode("visual")}>
              <Eye className="h-4 w-4" aria-hidden />
              {t("settingsManager.editor.visual")}
            </Button>
            <Button variant={mode === "json" ? "secondary" : "ghost"} size="sm" aria-pressed={mode === "json"} onClick={() => switchMode("json")}>
              <Code className="h-4 w-4" aria-hidden />
              {t("settingsManager.editor.json")}
            </Button>
          </div>
          <div className="flex items-center gap-2">
            {message && (
              <span role="status" className={message.kind === "success" ? "text-xs text-success" : "text-xs text-destructive"}>
                {message.text}
              </span>
            )}
            <Button variant="outline" size="sm" onClick={reset} disabled={!m.hasUnsavedChanges || m.isReadOnly}>
              {t("settingsManager.editor.reset")}
            </Button>
            <Button size="sm" onClick={() => void save()} disabled={!canSave}>
              {saving ? t("settingsManager.editor.saving") : t("settingsManager.editor.save")}
            </Button>
          </div>
        </div>
      </Card>
      <ActiveBanner />
    </div>
  );
}

function ActiveBanner() {
  const { t } = useTranslation();
  const { allSettings } = useSettingsManager();
  const merged = useMemo(() => mergeSettings(allSettings ?? {}), [allSettings]);
  const servers = Object.values(merged.mcpServers);
  const permissionCount = merged.permissions.allow.length + merged.permissions.deny.length + merged.permissions.ask.length;
  const envCount = Object.keys(merged.env).length;
  const model = typeof merged.model.value === "string" ? merged.model.value : null;
  if (!model && servers.length === 0 && permissionCount === 0 && envCount === 0) return null;
  return (
    <Card className="flex flex-wrap items-center gap-2 p-3" data-testid="whats-active">
      <span className="text-sm font-medium">{t("settingsManager.banner.title")}</span>
      {model && <Badge variant="accent">{model}</Badge>}
      {servers.length > 0 && (
        <Badge variant="secondary">
          {t("settingsManager.banner.mcp", { count: servers.length })}
          {servers.some((s) => s.alternatives.length > 0) && <AlertTriangle className="ml-1 h-3 w-3 text-warning" aria-label={t("settingsManager.banner.conflict")} />}
        </Badge>
      )}
      {permissionCount > 0 && <Badge variant="secondary">{t("settingsManager.banner.permissions", { count: permissionCount })}</Badge>}
      {envCount > 0 && <Badge variant="secondary">{t("settingsManager.banner.env", { count: envCount })}</Badge>}
    </Card>
  );
}
