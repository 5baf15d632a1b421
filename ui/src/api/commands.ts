// Every command the page calls, with its arguments and its answer. The client only takes
// names from this map, and a test holds the map against the back end's command table, so a
// call to a command the program does not have fails before it ships. Types only: the store
// and the app both speak through it, and it imports nothing but the records.
import type {
  AllMcpServers,
  AllSettings,
  ArchivedSession,
  ArchiveEntry,
  ArchiveManifest,
  ArchiveStorageStats,
  BoardGitCommit,
  CreateArchiveRequest,
  CustomQuorelPath,
  ExpiringSession,
  FeedbackData,
  FileFilter,
  McpSource,
  MessagePage,
  ProjectMetadata,
  ProviderInfo,
  QuorelMessage,
  QuorelProject,
  QuorelSession,
  SearchFilters,
  SessionHint,
  SessionMetadata,
  SessionPage,
  ShellUpdate,
  SubagentSession,
  SystemInfo,
  UnifiedPreset,
  UnifiedPresetInput,
  UserMetadata,
  UserSettings,
} from "./types";
import type {
  GlobalStatsSummary,
  ProjectStatsSummary,
  SessionComparison,
  SessionTokenStats,
  StatsMode,
  TokenStatsPage,
} from "./stats";
import type { RecentEditsGrouping, RecentEditsPage } from "./recentEdits";

/** One command: what it takes and what it answers. The value itself is never read. */
export interface Command<Args, Result> {
  args: Args;
  result: Result;
}

const command = <Args = undefined, Result = void>() => ({}) as Command<Args, Result>;

type DialogOptions = { title?: string; defaultPath?: string; filters?: FileFilter[] };

type Paging = { offset: number; limit: number; excludeSidechain: boolean };
type StatsRange = { statsMode: StatsMode; startDate?: string; endDate?: string };

export const COMMANDS = {
  // Application shell
  get_system_info: command<undefined, SystemInfo>(),
  start_file_watcher: command<{ quorelFolderPath: string; customQuorelPaths: CustomQuorelPath[] }>(),
  // Answered by the browser-mode server itself: whether it refuses writes.
  get_server_config: command<undefined, { readOnly?: unknown }>(),
  // Projects, sessions and messages
  get_quorel_folder_path: command<undefined, string>(),
  detect_quorel_config_dir: command<undefined, string | null>(),
  validate_quorel_folder: command<{ path: string }, boolean>(),
  scan_projects: command<{ quorelPath: string }, QuorelProject[]>(),
  detect_providers: command<undefined, ProviderInfo[]>(),
  scan_all_projects: command<
    {
      activeProviders: string[];
      quorelPath?: string;
      customQuorelPaths?: CustomQuorelPath[];
      wslEnabled?: boolean;
      wslExcludedDistros?: string[];
    },
    QuorelProject[]
  >(),
  load_provider_sessions_page: command<{ provider: string; projectPath: string } & Paging, SessionPage>(),
  load_provider_session_by_path: command<
    { provider: string; projectPath: string; filePath: string; excludeSidechain: boolean },
    QuorelSession | null
  >(),
  get_git_log: command<{ actualPath: string; limit: number }, BoardGitCommit[]>(),
  load_provider_messages: command<{ provider: string; sessionPath: string }, QuorelMessage[]>(),
  load_provider_messages_paginated: command<{ provider: string; sessionPath: string } & Paging, MessagePage>(),
  get_provider_message_offset: command<
    { provider: string; sessionPath: string; messageUuid: string; excludeSidechain: boolean },
    number | null
  >(),
  load_project_sessions: command<{ projectPath: string; excludeSidechain: boolean }, QuorelSession[]>(),
  load_provider_sessions: command<{ provider: string; projectPath: string; excludeSidechain: boolean }, QuorelSession[]>(),
  search_messages: command<
    { quorelPath: string; query: string; filters: SearchFilters; limit: number },
    QuorelMessage[]
  >(),
  search_all_providers: command<
    {
      quorelPath?: string;
      query: string;
      activeProviders: string[];
      filters: SearchFilters;
      limit: number;
      customQuorelPaths?: CustomQuorelPath[];
      wslEnabled?: boolean;
      wslProviders?: string[];
      wslExcludedDistros?: string[];
    },
    QuorelMessage[]
  >(),
  // The session named on the command line of this start, once.
  get_startup_session_hint: command<undefined, SessionHint | null>(),
  get_session_subagents: command<{ sessionPath: string }, SubagentSession[]>(),
  // Usage statistics
  get_session_token_stats: command<{ sessionPath: string } & StatsRange, SessionTokenStats>(),
  get_project_token_stats: command<{ projectPath: string; offset: number; limit: number } & StatsRange, TokenStatsPage>(),
  get_project_stats_summary: command<{ projectPath: string } & StatsRange, ProjectStatsSummary>(),
  get_session_comparison: command<{ sessionId: string; projectPath: string } & StatsRange, SessionComparison>(),
  get_global_stats_summary: command<
    { quorelPath: string; activeProviders?: string[]; customQuorelPaths?: CustomQuorelPath[] } & StatsRange,
    GlobalStatsSummary
  >(),
  // Recent file edits and their restore
  get_recent_edits: command<
    { projectPath: string; offset: number; limit: number; sessionFilePath?: string; grouping?: RecentEditsGrouping },
    RecentEditsPage
  >(),
  read_restore_target: command<{ filePath: string; projectPath: string; sessionFilePath?: string }, string | null>(),
  restore_file: command<{ filePath: string; content: string; projectPath: string; sessionFilePath?: string }>(),
  // User metadata
  load_user_metadata: command<undefined, UserMetadata>(),
  save_user_metadata: command<{ metadata: UserMetadata }>(),
  update_session_metadata: command<{ sessionId: string; update: Partial<SessionMetadata> }, UserMetadata>(),
  update_project_metadata: command<{ projectPath: string; update: Partial<ProjectMetadata> }, UserMetadata>(),
  update_user_settings: command<{ settings: UserSettings }, UserMetadata>(),
  // The primary provider's own settings files and MCP servers, and unified presets
  get_all_settings: command<{ projectPath?: string }, AllSettings>(),
  save_settings: command<{ scope: string; content: string; projectPath?: string }>(),
  get_all_mcp_servers: command<{ projectPath?: string }, AllMcpServers>(),
  save_mcp_servers: command<{ source: McpSource; servers: string; projectPath?: string }>(),
  load_unified_presets: command<undefined, UnifiedPreset[]>(),
  get_unified_preset: command<{ id: string }, UnifiedPreset | null>(),
  save_unified_preset: command<{ input: UnifiedPresetInput }, UnifiedPreset>(),
  delete_unified_preset: command<{ id: string }>(),
  get_settings_by_scope: command<{ scope: string; projectPath?: string }, string>(),
  // Extra data folders and WSL
  validate_custom_quorel_dir: command<{ path: string }, boolean>(),
  is_wsl_available: command<undefined, boolean>(),
  detect_wsl_distros: command<undefined, { name: string; isDefault: boolean }[]>(),
  // Archives
  get_archive_base_path: command<undefined, string>(),
  list_archives: command<undefined, ArchiveManifest>(),
  create_archive: command<CreateArchiveRequest, ArchiveEntry>(),
  delete_archive: command<{ archiveId: string }>(),
  rename_archive: command<{ archiveId: string; newName: string }, string>(),
  get_archive_sessions: command<{ archiveId: string }, ArchivedSession[]>(),
  get_archive_disk_usage: command<undefined, ArchiveStorageStats>(),
  get_expiring_sessions: command<{ projectPath: string; thresholdDays: number }, ExpiringSession[]>(),
  export_session: command<{ sessionFilePath: string; format: string }, { content: string }>(),
  // Feedback
  send_feedback: command<{ feedback: FeedbackData }>(),
  open_github_issues: command<{ feedback: FeedbackData | null }, { url?: string } | null>(),
  // Files the user chose in a dialog of this run
  write_text_file: command<{ path: string; content: string }>(),
  read_text_file: command<{ path: string }, string>(),
  save_screenshot: command<{ path: string; data: string }>(),
  // Services of the desktop shell
  "plugin:dialog|save": command<{ options: DialogOptions }, string | null>(),
  "plugin:dialog|open": command<{ options: DialogOptions & { multiple?: boolean; directory?: boolean } }, string | string[] | null>(),
  "plugin:store|load": command<{ path: string; options: { defaults: Record<string, unknown>; autoSave: boolean } }, number>(),
  "plugin:store|get": command<{ rid: number; key: string }, [unknown, boolean]>(),
  "plugin:store|set": command<{ rid: number; key: string; value: unknown }>(),
  "plugin:store|save": command<{ rid: number }>(),
  "plugin:opener|open_url": command<{ url: string }>(),
  "plugin:opener|reveal_item_in_dir": command<{ paths: string[] }>(),
  "plugin:os|locale": command<undefined, string | null>(),
  "plugin:event|listen": command<{ event: string; handler: number }, number>(),
  "plugin:event|unlisten": command<{ event: string; eventId: number }>(),
  "plugin:app|version": command<undefined, string>(),
  "plugin:updater|check": command<{ timeout?: number }, ShellUpdate | null>(),
  "plugin:updater|download": command<{ onEvent: number; rid: number }, number>(),
  "plugin:updater|install": command<{ updateRid: number; bytesRid: number }>(),
  "plugin:process|restart": command<undefined>(),
  force_quit_and_relaunch: command<undefined>(),
};

export type CommandName = keyof typeof COMMANDS;
export type CommandArgs<K extends CommandName> = (typeof COMMANDS)[K]["args"];
export type CommandResult<K extends CommandName> = (typeof COMMANDS)[K]["result"];
/** The rest parameters of a call: none for a command without arguments. */
export type CommandArgList<K extends CommandName> = CommandArgs<K> extends undefined ? [] : [args: CommandArgs<K>];
