// Rows and records the front end reads from the back end's answers.
import type { NoticeParams } from "./state";

export interface GitInfo {
  worktree_type?: "main" | "linked" | "not_git" | null;
  main_project_path?: string | null;
}

export interface QuorelProject {
  name: string;
  path: string;
  actual_path: string;
  session_count: number;
  last_modified: string;
  path_status?: string | null;
  git_info?: GitInfo | null;
  provider?: string | null;
  custom_directory_label?: string | null;
}

export interface QuorelSession {
  session_id: string;
  actual_session_id: string;
  file_path: string;
  project_name: string;
  message_count: number;
  first_message_time?: string | null;
  last_message_time?: string | null;
  last_modified: string;
  has_tool_use?: boolean;
  has_errors?: boolean;
  summary?: string | null;
  is_renamed?: boolean;
  provider?: string | null;
  storage_type?: string | null;
  entrypoint?: string | null;
}

export interface SessionPage {
  sessions: QuorelSession[];
  total: number;
  offset: number;
  limit: number;
  nextOffset: number;
  hasMore: boolean;
}

export interface ProviderInfo {
  id: string;
  display_name: string;
  base_path: string;
  is_available: boolean;
}

export interface SessionMetadata {
  customName?: string;
  starred?: boolean;
  tags?: string[];
  notes?: string;
  hasQuorelCodeName?: boolean;
}

export interface ProjectMetadata {
  hidden?: boolean;
}

export interface CustomQuorelPath {
  path: string;
  label?: string;
}

export interface UserSettings {
  hiddenPatterns?: string[];
  worktreeGrouping?: boolean;
  worktreeGroupingUserSet?: boolean;
  groupingMode?: "none" | "directory" | "worktree";
  customQuorelPaths?: CustomQuorelPath[];
  wsl?: { enabled?: boolean; excludedDistros?: string[] };
  discoveredProviderIds?: string[];
  resumeCliArgs?: Record<string, string>;
}

export interface UserMetadata {
  version: number;
  sessions: Record<string, SessionMetadata>;
  projects: Record<string, ProjectMetadata>;
  settings: UserSettings;
}

export const defaultUserMetadata = (): UserMetadata => ({ version: 1, sessions: {}, projects: {}, settings: {} });

export type AppErrorType = "QUOREL_FOLDER_NOT_FOUND" | "DESKTOP_BRIDGE_NOT_AVAILABLE" | "PERMISSION_DENIED" | "UNKNOWN";

export interface AppError {
  type: AppErrorType;
  /** The failure's own text, as the back end or the platform gave it. */
  message: string;
  /** When set, what the page shows: this translation key worded with `params`. */
  key?: string;
  params?: NoticeParams;
}

/** A failure the page words itself: `key` with the back end's text as `error`. */
export function keyedAppError(key: string, error: string): AppError {
  return { type: "UNKNOWN", message: error, key, params: { error } };
}

/** An error thrown by a store action whose message is a translation key. */
export class KeyedError extends Error {
  constructor(readonly key: string) {
    super(key);
  }
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "string") return e;
  return String(e);
}

// The assistant's settings files and MCP server sources, and unified presets.
/** The four scope texts as the back end reads them; null where the file does not exist. */
export interface AllSettings {
  user: string | null;
  project: string | null;
  local: string | null;
  managed: string | null;
}

export type McpSource = "user_quorel_json" | "local_quorel_json" | "user_settings" | "user_mcp" | "project_mcp";
export type McpServers = Record<string, Record<string, unknown>>;

export interface AllMcpServers {
  userQuorelJson?: McpServers | null;
  localQuorelJson?: McpServers | null;
  userSettings?: McpServers | null;
  userMcpFile?: McpServers | null;
  projectMcpFile?: McpServers | null;
}

export interface UnifiedPresetSummary {
  settingsCount: number;
  model?: string;
  mcpServerCount: number;
  hasPermissions: boolean;
  hasHooks: boolean;
}
export interface UnifiedPreset {
  id: string;
  name: string;
  description?: string;
  settings: string;
  mcpServers: string;
  summary: UnifiedPresetSummary;
  createdAt?: string;
  updatedAt?: string;
}
export interface UnifiedPresetInput {
  id?: string;
  name: string;
  description?: string;
  settings: string;
  mcpServers: string;
}
