// The fixed table of providers the front end knows: names, capabilities, badge
// colours, entrypoint kinds, the resume-command builder and every other matter in which one
// provider's rows are shown or counted unlike another's. Pure data and functions: the views
// ask these, never a provider id.

export const PROVIDER_IDS = [
  "aider", "amazonq", "antigravity", "quorel", "cline", "codebuddy", "codex", "continue", "copilot",
  "crush", "cursor", "cursor-agent", "forgecode", "gemini", "goose", "grok", "kilo", "kimi", "kiro",
  "llm", "ompi", "opencode", "openhands", "openinterpreter", "pearai", "pi", "qwen", "trae", "vibe",
  "zcode", "zed",
] as const;

export type ProviderId = (typeof PROVIDER_IDS)[number];
export const PRIMARY_PROVIDER: ProviderId = "quorel";

export interface ProviderCapabilities {
  supportsConversationBreakdown: boolean;
  supportsNativeRename: boolean;
  supportsResumeCommand: boolean;
  supportsSessionDeletion: boolean;
  supportsArchiveCreation: boolean;
  supportsRecentEdits: boolean;
}

// What the front end may offer for a provider's sessions. "recentEdits": its sessions record
// file edits that the recent edits can show; "wsl": its store may also lie inside WSL
// distributions, where the search reads it (the back end's provider row says both).
export type Capability = "breakdown" | "rename" | "resume" | "delete" | "archive" | "recentEdits" | "wsl";

/**
 * How a provider's sessions show parallel agent work, which the message view hides unless asked:
 * "turn": a user turn (from a user message with text) with two or more calls of `spawn`: its calls
 * of any of `tools` and the messages answering them; "agents": a message with two or more calls
 * that name an agent or are calls of `tool`; "calls": a message with two or more calls of any of
 * `tools`, and the messages answering those calls.
 */
export type ParallelAgentRule =
  | { kind: "turn"; spawn: string; tools: readonly string[] }
  | { kind: "agents"; tool: string }
  | { kind: "calls"; tools: readonly string[] };

interface Entry {
  name: string;
  caps: readonly Capability[];
  badge: [base: string, text: string, darkText: string];
  parallelAgents?: ParallelAgentRule;
  // The folder of its archived sessions: a session whose path passes through it is archived.
  archivedFolder?: string;
  // Its usage has no price: costs are not estimated for it.
  unpriced?: true;
  // Its resume command follows the session's entrypoint, so the preview of its extra arguments
  // shows the command for one its sessions name.
  resumeFollowsEntrypoint?: true;
}

const ENTRIES: Record<ProviderId, Entry> = {
  aider: { name: "Aider", caps: [], badge: ["rose-500", "rose-600", "rose-400"] },
  amazonq: { name: "Amazon Q CLI", caps: [], badge: ["zinc-500", "zinc-600", "zinc-400"] },
  antigravity: { name: "Antigravity", caps: ["breakdown"], badge: ["indigo-500", "indigo-600", "indigo-400"], unpriced: true },
  quorel: {
    name: "Quorel Code",
    caps: ["breakdown", "rename", "resume", "delete", "archive", "recentEdits", "wsl"],
    badge: ["amber-500", "amber-700", "amber-300"],
  },
  cline: { name: "Cline", caps: [], badge: ["teal-500", "teal-600", "teal-400"] },
  codebuddy: { name: "CodeBuddy Code", caps: [], badge: ["sky-500", "sky-600", "sky-400"] },
  codex: {
    name: "Codex CLI",
    caps: ["rename", "resume", "delete", "recentEdits"],
    badge: ["green-500", "green-600", "green-400"],
    parallelAgents: { kind: "turn", spawn: "spawn_agent", tools: ["spawn_agent", "send_input", "send_message", "wait_agent", "close_agent"] },
    archivedFolder: "archived_sessions",
  },
  continue: { name: "Continue", caps: [], badge: ["lime-500", "lime-700", "lime-300"] },
  copilot: { name: "Copilot", caps: ["resume", "wsl"], badge: ["#8250df", "#6639ba", "#d2a8ff"], unpriced: true },
  crush: { name: "Crush", caps: [], badge: ["pink-500", "pink-600", "pink-400"] },
  cursor: { name: "Cursor", caps: [], badge: ["#f54e00", "#d04200", "#ff6a2a"], unpriced: true },
  "cursor-agent": { name: "Cursor Agent", caps: [], badge: ["violet-500", "violet-600", "violet-400"], unpriced: true },
  forgecode: {
    name: "ForgeCode",
    caps: ["breakdown", "rename", "resume", "delete", "recentEdits"],
    badge: ["orange-500", "orange-700", "orange-300"],
  },
  gemini: { name: "Gemini CLI", caps: [], badge: ["purple-500", "purple-600", "purple-400"], parallelAgents: { kind: "agents", tool: "agent" } },
  goose: { name: "Goose", caps: [], badge: ["red-500", "red-600", "red-400"] },
  grok: { name: "Grok CLI", caps: [], badge: ["zinc-800", "zinc-800", "zinc-200"] },
  kilo: {
    name: "Kilo Code",
    caps: ["recentEdits"],
    badge: ["cyan-500", "cyan-600", "cyan-400"],
    parallelAgents: { kind: "calls", tools: ["Task"] },
    unpriced: true,
  },
  kimi: { name: "Kimi", caps: ["resume"], badge: ["fuchsia-500", "fuchsia-600", "fuchsia-300"], resumeFollowsEntrypoint: true },
  kiro: { name: "Kiro CLI", caps: [], badge: ["emerald-500", "emerald-600", "emerald-400"] },
  llm: { name: "llm", caps: [], badge: ["slate-500", "slate-600", "slate-400"] },
  ompi: { name: "oh-my-pi", caps: [], badge: ["teal-600", "teal-700", "teal-300"] },
  opencode: {
    name: "OpenCode",
    caps: ["rename", "recentEdits"],
    badge: ["blue-500", "blue-600", "blue-400"],
    parallelAgents: { kind: "calls", tools: ["Task"] },
    unpriced: true,
  },
  openhands: { name: "OpenHands", caps: [], badge: ["gray-500", "gray-600", "gray-300"] },
  openinterpreter: { name: "Open Interpreter", caps: [], badge: ["stone-500", "stone-600", "stone-400"] },
  pearai: { name: "PearAI", caps: [], badge: ["yellow-500", "yellow-700", "yellow-300"] },
  pi: { name: "Pi", caps: [], badge: ["teal-500", "teal-600", "teal-400"] },
  qwen: { name: "Qwen Code", caps: [], badge: ["violet-600", "violet-700", "violet-300"], parallelAgents: { kind: "calls", tools: ["agent", "task"] } },
  trae: { name: "Trae", caps: [], badge: ["blue-600", "blue-700", "blue-300"] },
  vibe: { name: "Mistral Vibe", caps: ["resume"], badge: ["orange-600", "orange-700", "orange-300"] },
  zcode: { name: "Z Code", caps: [], badge: ["cyan-600", "cyan-700", "cyan-300"] },
  zed: { name: "Zed", caps: [], badge: ["neutral-500", "neutral-600", "neutral-400"] },
};

export function isKnownProvider(id: unknown): id is ProviderId {
  return typeof id === "string" && Object.prototype.hasOwnProperty.call(ENTRIES, id);
}

/** An absent id is the primary provider's row; so is an unknown one, for its name and badge. */
export function normalizeProviderId(id: string | null | undefined): ProviderId {
  return isKnownProvider(id) ? id : PRIMARY_PROVIDER;
}

export function inCatalogueOrder(ids: readonly (string | null | undefined)[]): ProviderId[] {
  const present = new Set(ids);
  return PROVIDER_IDS.filter((id) => present.has(id));
}

export function hasOtherProviders(ids: readonly string[]): boolean {
  return ids.some((id) => id !== PRIMARY_PROVIDER);
}

/** The providers among `ids` whose stores the search also reads inside WSL distributions, in catalogue order. */
export function wslCapableProviders(ids: readonly string[]): ProviderId[] {
  return PROVIDER_IDS.filter((id) => hasCapability(id, "wsl") && ids.includes(id));
}

/** The providers whose sessions show parallel agent work, each with its rule, in catalogue order. */
export function parallelAgentRules(): [ProviderId, ParallelAgentRule][] {
  return PROVIDER_IDS.flatMap((id) => {
    const rule = ENTRIES[id].parallelAgents;
    return rule ? [[id, rule] as [ProviderId, ParallelAgentRule]] : [];
  });
}

/** Whether a session row lies in its provider's folder of archived sessions. */
export function isArchivedSession(row: { provider?: string | null; file_path: string }): boolean {
  const folder = isKnownProvider(row.provider) ? ENTRIES[row.provider].archivedFolder : undefined;
  return folder !== undefined && row.file_path.split(/[\\/]/).includes(folder);
}

/** Whether costs go unestimated for the provider: its id as the usage rows give it, case and spaces aside. */
export function isUnpricedProvider(id: string): boolean {
  const norm = id.trim().toLowerCase();
  return isKnownProvider(norm) && ENTRIES[norm].unpriced === true;
}

/** The entrypoint the preview of a provider's resume arguments shows its command for: the first its sessions name, for a provider whose command follows it; none otherwise. */
export function resumePreviewEntrypoint(
  provider: string,
  sessions: readonly { provider?: string | null; entrypoint?: string | null }[],
): string | undefined {
  if (!isKnownProvider(provider) || !ENTRIES[provider].resumeFollowsEntrypoint) return undefined;
  return sessions.find((s) => s.provider === provider && s.entrypoint)?.entrypoint ?? undefined;
}

export function providerNameKey(id: ProviderId): string {
  return id === "cursor-agent" ? "common.provider.cursorAgent" : `common.provider.${id}`;
}

export function providerFallbackName(id: ProviderId): string {
  return ENTRIES[id].name;
}

type Translate = (key: string, options: { defaultValue: string }) => string;

export function providerDisplayName(t: Translate, id: string | null | undefined): string {
  const norm = normalizeProviderId(id);
  return t(providerNameKey(norm), { defaultValue: ENTRIES[norm].name });
}

// Capability tests do not normalise: a row whose provider we do not know must not be
// offered actions that would be routed to the primary provider's commands.
export function hasCapability(id: string | null | undefined, capability: Capability): boolean {
  return isKnownProvider(id) && ENTRIES[id].caps.includes(capability);
}

export const supportsConversationBreakdown = (id: string | null | undefined) => hasCapability(id, "breakdown");
export const supportsNativeRename = (id: string | null | undefined) => hasCapability(id, "rename");
export const supportsResumeCommand = (id: string | null | undefined) => hasCapability(id, "resume");
export const supportsSessionDeletion = (id: string | null | undefined) => hasCapability(id, "delete");
export const supportsArchiveCreation = (id: string | null | undefined) => hasCapability(id, "archive");
export const supportsRecentEdits = (id: string | null | undefined) => hasCapability(id, "recentEdits");
/** Whether a project of this provider has recent edits to show; a row without a provider is the primary one's. */
export const recordsRecentEdits = (provider: string | null | undefined) => supportsRecentEdits(provider ?? PRIMARY_PROVIDER);

export function providerCapabilities(id: string | null | undefined): ProviderCapabilities {
  return {
    supportsConversationBreakdown: supportsConversationBreakdown(id),
    supportsNativeRename: supportsNativeRename(id),
    supportsResumeCommand: supportsResumeCommand(id),
    supportsSessionDeletion: supportsSessionDeletion(id),
    supportsArchiveCreation: supportsArchiveCreation(id),
    supportsRecentEdits: supportsRecentEdits(id),
  };
}

export function anySupportsBreakdown(ids: readonly string[]): boolean {
  return ids.some((id) => supportsConversationBreakdown(id));
}

export interface BreakdownCoverage {
  totalTokens: number;
  coveredTokens: number;
  coveragePercent: number;
  hasLimitedProviders: boolean;
}

export function breakdownCoverage(rows: readonly { provider_id: string; tokens: number }[]): BreakdownCoverage {
  let totalTokens = 0;
  let coveredTokens = 0;
  let hasLimitedProviders = false;
  for (const row of rows) {
    const tokens = Number.isFinite(row.tokens) && row.tokens > 0 ? row.tokens : 0;
    totalTokens += tokens;
    if (supportsConversationBreakdown(row.provider_id)) coveredTokens += tokens;
    else if (tokens > 0) hasLimitedProviders = true;
  }
  return {
    totalTokens,
    coveredTokens,
    coveragePercent: totalTokens === 0 ? 0 : (coveredTokens / totalTokens) * 100,
    hasLimitedProviders,
  };
}

export interface BadgeStyle {
  base: string;
  text: string;
  darkText: string;
}

export function providerBadge(id: string | null | undefined): BadgeStyle {
  const [base, text, darkText] = ENTRIES[normalizeProviderId(id)].badge;
  return { base, text, darkText };
}

/** A palette name ("amber-500") as a CSS colour through Tailwind's variables; hex stays as is. */
export function paletteColor(name: string): string {
  return name.startsWith("#") ? name : `var(--color-${name})`;
}

// ---- Entrypoints ----

export type EntrypointKind = "cli" | "vscode" | "desktop";

const ENTRYPOINTS: Record<string, EntrypointKind> = {
  cli: "cli",
  "copilot-cli": "cli",
  "kimi-code-cli": "cli",
  "quorel-vscode": "vscode",
  "copilot-vscode": "vscode",
  "kimi-code-vscode": "vscode",
  "quorel-desktop": "desktop",
  "copilot-desktop": "desktop",
};

export function entrypointKind(entrypoint: string | null | undefined): EntrypointKind | null {
  if (typeof entrypoint !== "string" || !Object.prototype.hasOwnProperty.call(ENTRYPOINTS, entrypoint)) return null;
  return ENTRYPOINTS[entrypoint] ?? null;
}

export const SOURCE_FILTERS = ["all", "cli", "vscode", "desktop"] as const;
export type SourceFilter = (typeof SOURCE_FILTERS)[number];

export function matchesSourceFilter(filter: SourceFilter, entrypoint: string | null | undefined): boolean {
  return filter === "all" || entrypointKind(entrypoint) === filter;
}

// ---- Resume commands ----

export function canResume(provider: string | null | undefined, entrypoint: string | null | undefined): boolean {
  if (!supportsResumeCommand(provider)) return false;
  return provider !== "copilot" || entrypoint === "copilot-cli";
}

function isWindowsAgent(): boolean {
  return typeof navigator !== "undefined" && /windows/i.test(navigator.userAgent);
}

export function buildResumeCommand(
  provider: string | null | undefined,
  sessionId: string,
  workingFolder?: string | null,
  entrypoint?: string | null,
  extraArgs?: string | readonly string[] | null,
): string | null {
  if (!sessionId || !/^[A-Za-z0-9_-]+$/.test(sessionId) || !isKnownProvider(provider)) return null;
  const joined = Array.isArray(extraArgs)
    ? extraArgs.filter((a) => a !== "").join(" ")
    : typeof extraArgs === "string"
      ? extraArgs.trim()
      : "";
  const a = joined === "" ? "" : `${joined} `;
  let command: string | null;
  switch (provider) {
    case "quorel":
      command = `quorel ${a}--resume ${sessionId}`;
      break;
    case "codex":
      command = `codex ${a}resume ${sessionId}`;
      break;
    case "copilot":
      command = entrypoint === "copilot-cli" ? `copilot ${a}--resume=${sessionId}` : null;
      break;
    case "forgecode":
      command = `forge ${a}conversation resume ${sessionId}`;
      break;
    case "kimi":
      command =
        entrypoint === "kimi-code-cli" || entrypoint === "kimi-code-vscode"
          ? `kimi ${a}-S ${sessionId}`
          : `kimi ${a}-r ${sessionId}`;
      break;
    case "vibe":
      command = `vibe ${a}--resume ${sessionId}`;
      break;
    default:
      command = null;
  }
  if (command === null || !workingFolder) return command;
  if (isWindowsAgent()) {
    return `powershell.exe -NoProfile -Command "Set-Location -LiteralPath '${workingFolder.replace(/'/g, "''")}'; ${command}"`;
  }
  return `cd '${workingFolder.replace(/'/g, "'\\''")}' && ${command}`;
}

export interface ResumeArgsResult {
  isValid: boolean;
  tokens: string[];
  errorCode?: "metacharacters" | "maxTokens" | "tokenTooLong" | "invalidCharacters";
  errorParam?: string;
  error?: string;
  warning?: string;
  hasDangerousFlag: boolean;
}

const METACHARACTERS = /[;&|$`<>\\!"'()\r\n\t]/;
const TOKEN_CHARS = /^[A-Za-z0-9_\-./:=,+]+$/;

export function isDangerousFlag(token: string): boolean {
  const t = token.toLowerCase();
  return (
    t.startsWith("--dangerously-") ||
    t.startsWith("-dangerously-") ||
    t === "--dangerously-skip-permissions" ||
    t === "--no-verify" ||
    t === "--no-permissions"
  );
}

export function hasDangerousFlagText(text: string): boolean {
  return parseResumeArgs(text).tokens.some(isDangerousFlag);
}

export function parseResumeArgs(text: string): ResumeArgsResult {
  const trimmed = text.trim();
  const invalid = (errorCode: ResumeArgsResult["errorCode"], error: string, errorParam?: string): ResumeArgsResult => ({
    isValid: false,
    tokens: [],
    errorCode,
    error,
    ...(errorParam === undefined ? {} : { errorParam }),
    hasDangerousFlag: false,
  });
  if (trimmed === "") return { isValid: true, tokens: [], hasDangerousFlag: false };
  if (METACHARACTERS.test(trimmed)) {
    return invalid("metacharacters", 'Shell metacharacters (; & | $ ` < > \\ ! " \' ( ) etc.) are not allowed.');
  }
  const tokens = trimmed.split(/\s+/);
  if (tokens.length > 32) return invalid("maxTokens", "Maximum 32 extra arguments allowed.");
  for (const token of tokens) {
    if (token.length > 128) {
      const head = token.slice(0, 20);
      return invalid("tokenTooLong", `Argument exceeds 128 characters: "${head}..."`, head);
    }
  }
  for (const token of tokens) {
    if (!TOKEN_CHARS.test(token)) return invalid("invalidCharacters", `Argument contains invalid characters: "${token}"`, token);
  }
  const dangerous = tokens.some(isDangerousFlag);
  return {
    isValid: true,
    tokens,
    hasDangerousFlag: dangerous,
    ...(dangerous ? { warning: "Warning: Flags like --dangerously-* disable permission checks." } : {}),
  };
}

export function resumeArgsFor(resumeCliArgs: Record<string, string> | null | undefined, provider: string): string {
  return resumeCliArgs?.[provider] ?? "";
}

export function resumePreview(provider: string, argumentText: string, placeholder = "<id>", entrypoint?: string): string {
  const parsed = parseResumeArgs(argumentText);
  const args = parsed.isValid ? parsed.tokens.join(" ") : "";
  const ep = entrypoint ?? (provider === "copilot" ? "copilot-cli" : undefined);
  const command = buildResumeCommand(provider, "SESSION_ID_PLACEHOLDER", null, ep, args);
  if (command !== null) return command.replace("SESSION_ID_PLACEHOLDER", placeholder);
  return `${provider} ${args === "" ? "" : `${args} `}--resume ${placeholder}`;
}
