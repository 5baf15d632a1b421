// The state every panel of the settings manager shares: the scope texts, the active scope
// and project, the pending edits and the MCP sources.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke } from "../../app/commands";
import { useAppStore } from "../../store";
import { useMcpServers, useUnifiedPresets, type McpHook, type PresetsHook } from "./hooks";
import { parseSettings, pretty, type AllSettings, type JsonObject, type Scope } from "./model/merged";

export type Panel = "editor" | "diagnostics";

export interface SettingsManagerValue {
  allSettings: AllSettings | null;
  isLoading: boolean;
  loadError: string | null;
  activeScope: Scope;
  setActiveScope(scope: Scope): void;
  currentSettings: JsonObject;
  isReadOnly: boolean;
  projectPath: string | undefined;
  setProjectPath(path: string | undefined): void;
  activePanel: Panel;
  setActivePanel(panel: Panel): void;
  pendingSettings: JsonObject | null;
  setPendingSettings(settings: JsonObject | null): void;
  hasUnsavedChanges: boolean;
  mcp: McpHook;
  presets: PresetsHook;
  loadSettings(): Promise<void>;
  saveSettings(settings: JsonObject, scope?: Scope, projectPath?: string): Promise<void>;
}

const Context = createContext<SettingsManagerValue | null>(null);

export function useSettingsManager(): SettingsManagerValue {
  const value = useContext(Context);
  if (!value) throw new Error("useSettingsManager must be used within UnifiedSettingsManager");
  return value;
}

export function SettingsManagerProvider({ children }: { children: ReactNode }) {
  const selectedPath = useAppStore((s) => s.selectedProject?.actual_path);
  const serverReadOnly = useAppStore((s) => s.isServerReadOnly);
  const [allSettings, setAll] = useState<AllSettings | null>(null);
  const [isLoading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [activeScope, setScope] = useState<Scope>("user");
  const [projectPath, setProjectPath] = useState<string | undefined>(selectedPath || undefined);
  const [activePanel, setActivePanel] = useState<Panel>("editor");
  const [pendingSettings, setPendingSettings] = useState<JsonObject | null>(null);
  const generation = useRef(0);

  // The chosen project follows the one selected in the explorer.
  useEffect(() => setProjectPath(selectedPath || undefined), [selectedPath]);

  const loadSettings = useCallback(async () => {
    const gen = ++generation.current;
    try {
      const all = await invoke("get_all_settings", projectPath ? { projectPath } : {});
      if (gen !== generation.current) return;
      setAll(all);
      setLoadError(null);
    } catch (e) {
      if (gen === generation.current) setLoadError(e instanceof Error ? e.message : String(e));
    } finally {
      if (gen === generation.current) setLoading(false);
    }
  }, [projectPath]);

  useEffect(() => {
    void loadSettings();
  }, [loadSettings]);

  const setActiveScope = useCallback((scope: Scope) => {
    setScope(scope);
    setPendingSettings(null);
  }, []);

  const saveSettings = useCallback(
    async (settings: JsonObject, scope: Scope = activeScope, path: string | undefined = projectPath) => {
      try {
        if (scope !== "user" && !path) throw new Error("Project path is required for non-user scope settings");
        await invoke("save_settings", { scope, content: JSON.stringify(settings, null, 2), ...(scope !== "user" ? { projectPath: path } : {}) });
      } catch (e) {
        console.error("Failed to save settings:", e);
        throw e;
      }
      await loadSettings();
    },
    [activeScope, projectPath, loadSettings],
  );

  const mcp = useMcpServers(projectPath);
  const presets = useUnifiedPresets();
  const currentSettings = useMemo(() => parseSettings(allSettings?.[activeScope]) ?? {}, [allSettings, activeScope]);
  const hasUnsavedChanges = pendingSettings !== null && pretty(pendingSettings) !== pretty(currentSettings);
  const isReadOnly = serverReadOnly || activeScope === "managed";

  const value: SettingsManagerValue = {
    allSettings,
    isLoading,
    loadError,
    activeScope,
    setActiveScope,
    currentSettings,
    isReadOnly,
    projectPath,
    setProjectPath,
    activePanel,
    setActivePanel,
    pendingSettings,
    setPendingSettings,
    hasUnsavedChanges,
    mcp,
    presets,
    loadSettings,
    saveSettings,
  };
  return <Context.Provider value={value}>{children}</Context.Provider>;
}
