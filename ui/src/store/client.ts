// What the store needs of the outside world. The app installs the real command client at
// start; tests install recorded answers. The store never learns which mode it runs in
// beyond the one question `isDesktop` answers.
import type { CommandArgList, CommandName, CommandResult } from "../api/commands";
import type { Notifier } from "./state";

export interface PrefStore {
  get<T = unknown>(key: string): Promise<T | null>;
  set(key: string, value: unknown): Promise<void>;
  save(): Promise<void>;
}

export interface DeepLinkState {
  sessionId: string | null;
  messageId: string | null;
}

export interface Client {
  api<K extends CommandName>(name: K, ...args: CommandArgList<K>): Promise<CommandResult<K>>;
  isDesktop(): boolean;
  loadPrefStore(file: string, options?: { defaults?: Record<string, unknown>; autoSave?: boolean }): Promise<PrefStore>;
  writeDeepLink(state: DeepLinkState, mode?: "push" | "replace" | "none"): void;
  readDeepLink?(): DeepLinkState;
  osLocale(): Promise<string | null>;
}

export const DESKTOP_BRIDGE_MESSAGE = "The desktop bridge is not available. Please run the desktop application.";

const unavailable = async (): Promise<never> => {
  throw new Error(DESKTOP_BRIDGE_MESSAGE);
};

const missingClient: Client = {
  api: unavailable,
  isDesktop: () => false,
  loadPrefStore: unavailable,
  writeDeepLink: () => {},
  osLocale: async () => null,
};

let current: Client = missingClient;
let installed = false;

export function setClient(client: Client | null): void {
  current = client ?? missingClient;
  installed = client !== null;
}

export function client(): Client {
  return current;
}

export function hasClient(): boolean {
  return installed;
}

const silent: Notifier = { success: () => {}, warning: () => {}, error: () => {} };
let notices: Notifier = silent;

/** The app installs how notices reach the user; until then they go nowhere. */
export function setNotifier(notifier: Notifier | null): void {
  notices = notifier ?? silent;
}

/** Forwards to the notifier installed when a notice is raised, so a store made first still reaches it. */
export const installedNotifier: Notifier = {
  success: (key, params) => notices.success(key, params),
  warning: (key, params) => notices.warning(key, params),
  error: (key, params) => notices.error(key, params),
};

export const PREFS_FILE = "settings.json";

/** Opens the preference file the way every writer does: no defaults, no automatic saving. */
export function openPrefs(): Promise<PrefStore> {
  return current.loadPrefStore(PREFS_FILE, { defaults: {}, autoSave: false });
}
