// The data hooks behind the settings manager's MCP section and presets panel.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../../app/commands";
import type { AllMcpServers, McpServers, McpSource, UnifiedPreset, UnifiedPresetInput } from "./model/mcp";

export interface McpHook {
  servers: AllMcpServers;
  isLoading: boolean;
  error: string | null;
  loadAllMCPServers(): Promise<void>;
  saveMCPServers(source: McpSource, servers: McpServers, projectPath?: string): Promise<void>;
}

export function useMcpServers(projectPath: string | undefined): McpHook {
  const [servers, setServers] = useState<AllMcpServers>({});
  const [isLoading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Answers for a project path the hook has left are dropped.
  const generation = useRef(0);

  const loadAllMCPServers = useCallback(async () => {
    const gen = ++generation.current;
    setLoading(true);
    try {
      const all = await invoke("get_all_mcp_servers", projectPath ? { projectPath } : {});
      if (gen === generation.current) {
        setServers(all ?? {});
        setError(null);
      }
    } catch (e) {
      console.error("Failed to load MCP servers:", e);
      if (gen === generation.current) setError(String(e instanceof Error ? e.message : e));
    } finally {
      if (gen === generation.current) setLoading(false);
    }
  }, [projectPath]);

  const saveMCPServers = useCallback(
    async (source: McpSource, map: McpServers, path: string | undefined = projectPath) => {
      try {
        await invoke("save_mcp_servers", { source, servers: JSON.stringify(map), ...(path ? { projectPath: path } : {}) });
      } catch (e) {
        console.error("Failed to save MCP servers:", e);
        throw e;
      }
      await loadAllMCPServers();
    },
    [projectPath, loadAllMCPServers],
  );

  useEffect(() => {
    void loadAllMCPServers();
  }, [loadAllMCPServers]);

  return { servers, isLoading, error, loadAllMCPServers, saveMCPServers };
}

export interface PresetsHook {
  presets: UnifiedPreset[];
  isLoading: boolean;
  loadPresets(): Promise<void>;
  savePreset(input: UnifiedPresetInput): Promise<UnifiedPreset>;
  getPreset(id: string): Promise<UnifiedPreset | null>;
  deletePreset(id: string): Promise<void>;
  duplicatePreset(id: string, name: string): Promise<UnifiedPreset>;
}

export function useUnifiedPresets(): PresetsHook {
  const [presets, setPresets] = useState<UnifiedPreset[]>([]);
  const [isLoading, setLoading] = useState(false);

  const loadPresets = useCallback(async () => {
    setLoading(true);
    try {
      setPresets((await invoke("load_unified_presets")) ?? []);
    } catch (e) {
      console.error("Failed to load unified presets:", e);
      throw e;
    } finally {
      setLoading(false);
    }
  }, []);

  const savePreset = useCallback(
    async (input: UnifiedPresetInput) => {
      let saved: UnifiedPreset;
      try {
        saved = await invoke("save_unified_preset", { input });
      } catch (e) {
        console.error("Failed to save unified preset:", e);
        throw e;
      }
      await loadPresets().catch(() => undefined);
      return saved;
    },
    [loadPresets],
  );

  const getPreset = useCallback(async (id: string) => {
    try {
      return await invoke("get_unified_preset", { id });
    } catch {
      return null;
    }
  }, []);

  const deletePreset = useCallback(
    async (id: string) => {
      try {
        await invoke("delete_unified_preset", { id });
      } catch (e) {
        console.error("Failed to delete unified preset:", e);
        throw e;
      }
      await loadPresets().catch(() => undefined);
    },
    [loadPresets],
  );

  const duplicatePreset = useCallback(
    async (id: string, name: string) => {
      try {
        const preset = await getPreset(id);
        if (!preset) throw new Error(`Preset not found: ${id}`);
        const input: UnifiedPresetInput = { name, settings: preset.settings, mcpServers: preset.mcpServers };
        if (preset.description !== undefined) input.description = preset.description;
        return await savePreset(input);
      } catch (e) {
        console.error("Failed to duplicate unified preset:", e);
        throw e;
      }
    },
    [getPreset, savePreset],
  );

  useEffect(() => {
    loadPresets().catch(() => undefined);
  }, [loadPresets]);

  return { presets, isLoading, loadPresets, savePreset, getPreset, deletePreset, duplicatePreset };
}
