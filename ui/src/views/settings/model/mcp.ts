// The five places the assistant reads MCP servers from, and unified presets built over them.
import type {
  AllMcpServers,
  AllSettings,
  McpServers,
  McpSource,
  UnifiedPreset,
  UnifiedPresetInput,
} from "../../../api/types";
import { isObject, mergeSettings, type JsonObject, type Scope } from "./merged";

export type { AllMcpServers, McpServers, McpSource, UnifiedPreset, UnifiedPresetInput };

export const MCP_SOURCES: readonly { source: McpSource; key: keyof AllMcpServers; scope: Exclude<Scope, "managed"> }[] = [
  { source: "user_quorel_json", key: "userQuorelJson", scope: "user" },
  { source: "local_quorel_json", key: "localQuorelJson", scope: "local" },
  { source: "user_settings", key: "userSettings", scope: "user" },
  { source: "user_mcp", key: "userMcpFile", scope: "user" },
  { source: "project_mcp", key: "projectMcpFile", scope: "project" },
];

export const serversOf = (all: AllMcpServers | null | undefined, key: keyof AllMcpServers): McpServers => {
  const map = all?.[key];
  return isObject(map) ? (map as McpServers) : {};
};

export const keyOfSource = (source: McpSource) => MCP_SOURCES.find((s) => s.source === source)!.key;

/** Where new servers and applied presets go for a scope; the managed scope counts as user. */
export function saveLocation(scope: Scope): McpSource {
  return scope === "project" ? "project_mcp" : scope === "local" ? "local_quorel_json" : "user_quorel_json";
}

export interface ServerRow {
  name: string;
  source: McpSource;
  scope: Exclude<Scope, "managed">;
  config: JsonObject;
}

/** One row per server and source, by name: a name in two sources is listed twice. */
export function serverRows(all: AllMcpServers | null | undefined): ServerRow[] {
  const rows = MCP_SOURCES.flatMap(({ source, key, scope }) => Object.entries(serversOf(all, key)).map(([name, config]) => ({ name, source, scope, config })));
  return rows.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

export const commandLine = (config: JsonObject) =>
  [typeof config.command === "string" ? config.command : "", ...(Array.isArray(config.args) ? config.args.map(String) : [])].join(" ").trim();
/** Another preset already carries this name, ignoring case and the edges' spaces. */
export function isDuplicateName(name: string, presets: readonly UnifiedPreset[], editingId?: string): boolean {
  const wanted = name.trim().toLowerCase();
  return wanted !== "" && presets.some((p) => p.id !== editingId && p.name.trim().toLowerCase() === wanted);
}

export function presetInput(name: string, description: string, settings: unknown, servers: unknown, id?: string): UnifiedPresetInput {
  const input: UnifiedPresetInput = { name: name.trim(), settings: JSON.stringify(settings), mcpServers: JSON.stringify(servers) };
  if (id !== undefined) input.id = id;
  if (description.trim() !== "") input.description = description.trim();
  return input;
}

/** What "Save Current Configuration" keeps: the merged settings and the active scope's servers. */
export function currentConfiguration(all: AllSettings | null, mcp: AllMcpServers | null, scope: Scope) {
  const settings = mergeSettings(all ?? {}).effective;
  const key = scope === "user" ? "userQuorelJson" : scope === "project" ? "projectMcpFile" : scope === "local" ? "localQuorelJson" : null;
  return { settings, mcpServers: key ? serversOf(mcp, key) : {} };
}

/** Every server of the backup, later sources replacing earlier names. */
export function backupServers(mcp: AllMcpServers | null): McpServers {
  return { ...serversOf(mcp, "userQuorelJson"), ...serversOf(mcp, "projectMcpFile"), ...serversOf(mcp, "localQuorelJson") };
}

export type ApplyPlan =
  | { ok: true; settings: JsonObject | null; servers: McpServers | null }
  | { ok: false; part: "settings" | "mcpServers"; message: string };

/** What applying a preset writes: each part replaces its target only when it is non-empty. */
export function applyPlan(preset: Pick<UnifiedPreset, "settings" | "mcpServers">): ApplyPlan {
  const parse = (text: string): { v?: unknown; error?: string } => {
    try {
      return { v: JSON.parse(text) };
    } catch (e) {
      return { error: e instanceof Error ? e.message : String(e) };
    }
  };
  const s = parse(preset.settings);
  if (s.error !== undefined) return { ok: false, part: "settings", message: s.error };
  const m = parse(preset.mcpServers);
  if (m.error !== undefined) return { ok: false, part: "mcpServers", message: m.error };
  const settings = isObject(s.v) && Object.keys(s.v).length > 0 ? s.v : null;
  const servers = isObject(m.v) && Object.keys(m.v).length > 0 ? (m.v as McpServers) : null;
  return { ok: true, settings, servers };
}

/** The edit text of a preset parsed back; the failing parts named when it does not parse. */
export function parsePresetTexts(preset: Pick<UnifiedPreset, "settings" | "mcpServers">): { value: { settings: unknown; mcpServers: unknown } } | { errors: string[] } {
  const errors: string[] = [];
  const value = { settings: {} as unknown, mcpServers: {} as unknown };
  for (const part of ["settings", "mcpServers"] as const) {
    try {
      value[part] = JSON.parse(preset[part]);
    } catch (e) {
      errors.push(`${part}: ${e instanceof Error ? e.message : String(e)}`);
    }
  }
  return errors.length > 0 ? { errors } : { value };
}
