// Rows and records the front end reads from the back end's answers.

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

/** A message as the back end sends it; the viewer reads the rest of its keys. */
export interface QuorelMessage {
  uuid: string;
  type: string;
  timestamp?: string;
  isSidechain?: boolean;
  parentToolUseID?: string | null;
  data?: { type?: string; agentId?: string; [key: string]: unknown } | null;
  [key: string]: unknown;
}

export interface MessagePage {
  messages: QuorelMessage[];
  total_count: number;
  has_more: boolean;
  next_offset: number;
}

export interface SubagentSession {
  agent_id: string;
  file_path: string;
  tool_use_id?: string | null;
  message_count: number;
  first_message_time?: string | null;
  last_message_time?: string | null;
  summary?: string | null;
}

export interface BoardGitCommit {
  hash: string;
  message: string;
  /** Seconds since the epoch. */
  timestamp: number;
  [field: string]: unknown;
}

export interface ArchiveEntry {
  id: string;
  name: string;
  description?: string | null;
  createdAt: string;
  sourceProvider?: string;
  sourceProjectPath?: string;
  sourceProjectName?: string;
  sessionCount: number;
  totalSizeBytes: number;
  includeSubagents?: boolean;
}

export interface ArchiveManifest {
  version: number;
  archives: ArchiveEntry[];
}

export interface ArchivedSubagent {
  fileName: string;
  messageCount: number;
  sizeBytes: number;
}

export interface ArchivedSession {
  sessionId: string;
  fileName: string;
  summary?: string | null;
  messageCount: number;
  sizeBytes: number;
  subagentCount: number;
  subagents: ArchivedSubagent[];
}

export interface ArchiveStorageStats {
  totalBytes: number;
  archiveCount: number;
  sessionCount: number;
}

export interface ExpiringSession {
  session: QuorelSession;
  daysRemaining: number;
  fileSizeBytes: number;
  subagentCount: number;
}

// A type, not an interface: command arguments are plain records.
export type CreateArchiveRequest = {
  name: string;
  description: string | null;
  sessionFilePaths: string[];
  sourceProvider: string;
  sourceProjectPath: string;
  sourceProjectName: string;
  includeSubagents: boolean;
};

export interface SystemInfo {
  app_version: string;
  os_type: string;
  os_version: string;
  arch: string;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** A newer version as the shell's update service reports it; `rid` names it in later calls. */
export interface ShellUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: Record<string, unknown> | null;
}

export interface SearchFilters {
  projects?: string[];
  messageType?: "user" | "assistant";
}

export interface SessionHint {
  kind: string;
  value: string;
}

export interface FeedbackData {
  subject: string;
  body: string;
  include_system_info: boolean;
  feedback_type: "bug" | "feature" | "improvement" | "other";
}
