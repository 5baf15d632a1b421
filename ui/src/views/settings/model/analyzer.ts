// Configuration mistakes found in the settings texts, and the summary of one settings file.
import { isObject, mergeSettings, parseSettings, type AllSettings, type Scope } from "./merged";

export type Severity = "error" | "warning" | "info";
export const SEVERITY_ORDER: Readonly<Record<Severity, number>> = { error: 0, warning: 1, info: 2 };

export type IssueName = "mcpInSettings" | "duplicateKey" | "mcpConflict" | "overriddenSetting" | "envOverride" | "permissionConflict";

export interface Issue {
  id: string;
  type: string;
  severity: Severity;
  titleKey: string;
  descriptionKey: string;
  descriptionParams: Record<string, string | number>;
  affectedScopes: (Scope | "global")[];
  recommendationKey: string;
}

// Keys that hold structured content rather than one setting each.
const STRUCTURED = new Set(["mcpServers", "permissions", "hooks", "env"]);
const OVERRIDE_KEYS = ["model", "language", "outputStyle", "cleanupPeriodDays", "respectGitignore", "disableBypassPermissionsMode", "customApiKeyResponsibleUseAcknowledged"] as const;

function issue(name: IssueName, type: string, severity: Severity, id: string, params: Issue["descriptionParams"], scopes: Issue["affectedScopes"]): Issue {
  const base = `settingsManager.analyzer.issues.${name}`;
  return { id, type, severity, titleKey: `${base}.title`, descriptionKey: `${base}.desc`, descriptionParams: params, affectedScopes: scopes, recommendationKey: `${base}.fix` };
}

/** A text worth looking at: present, not "{}" and an object. */
function meaningful(text: string | null | undefined) {
  if (text === null || text === undefined || text.trim() === "{}") return null;
  return parseSettings(text);
}

/** Rules 1 to 6 over the given texts, sorted stably by severity. */
export function analyzeSettings(all: Partial<AllSettings>): Issue[] {
  const found: Issue[] = [];
  const files = (["user", "project", "local"] as const).map((scope) => ({ scope, settings: meaningful(all[scope]) }));

  for (const { scope, settings } of files) {
    const servers = settings?.mcpServers;
    if (!isObject(servers)) continue;
    const count = Object.keys(servers).length;
    if (count > 0) found.push(issue("mcpInSettings", "mcp_in_settings", "error", `mcp_in_settings_${scope}`, { scope, count }, [scope]));
  }

  const keyScopes = new Map<string, Scope[]>();
  for (const { scope, settings } of files) {
    for (const key of Object.keys(settings ?? {})) {
      if (STRUCTURED.has(key)) continue;
      keyScopes.set(key, [...(keyScopes.get(key) ?? []), scope]);
    }
  }
  for (const [key, scopes] of keyScopes) {
    if (scopes.length > 1) found.push(issue("duplicateKey", "duplicate_key", "warning", `duplicate_key_${key}`, { key, count: scopes.length }, scopes));
  }

  const merged = mergeSettings(all);
  for (const [server, m] of Object.entries(merged.mcpServers)) {
    if (m.alternatives.length === 0) continue;
    found.push(issue("mcpConflict", "mcp_conflict", "warning", `mcp_conflict_${server}`, { server }, [m.source, ...m.alternatives.map((a) => a.source)]));
  }
  for (const key of OVERRIDE_KEYS) {
    const m = key === "disableBypassPermissionsMode" ? merged.permissions.disableBypassPermissionsMode : merged[key];
    if (!m.overriddenBy || m.overriddenBy.length === 0) continue;
    found.push(issue("overriddenSetting", "overridden_setting", "info", `overridden_${key}`, { key, source: m.source }, [m.source, ...m.overriddenBy]));
  }
  for (const [variable, e] of Object.entries(merged.env)) {
    if (e.overriddenScopes.length === 0) continue;
    found.push(issue("envOverride", "env_override", "info", `env_override_${variable}`, { variable }, [e.source, ...e.overriddenScopes]));
  }
  const allowScope = new Map<string, Scope>();
  for (const a of merged.permissions.allow) allowScope.set(a.pattern, a.source);
  const reported = new Set<string>();
  for (const d of merged.permissions.deny) {
    const allowedIn = allowScope.get(d.pattern);
    if (allowedIn === undefined || reported.has(d.pattern)) continue;
    reported.add(d.pattern);
    found.push(issue("permissionConflict", "permission_conflict", "warning", `permission_conflict_${d.pattern}`, { pattern: d.pattern }, [allowedIn, d.source]));
  }

  return sortBySeverity(found);
}

export const sortBySeverity = <T extends { severity: Severity }>(list: T[]): T[] =>
  list.map((item, i) => ({ item, i })).sort((a, b) => SEVERITY_ORDER[a.item.severity] - SEVERITY_ORDER[b.item.severity] || a.i - b.i).map((x) => x.item);

export type FileScope = "global" | "user" | "project" | "local";

export interface FileAnalysis {
  path: string;
  scope: FileScope;
  exists: boolean;
  settingsCount: number;
  mcpCount: number;
  hasPermissions: boolean;
  hasHooks: boolean;
  hasEnv: boolean;
  model?: string;
  projectLabel?: string;
}

const nonEmptyObject = (v: unknown) => isObject(v) && Object.keys(v).length > 0;

export function analyzeFile(text: string | null, path: string, scope: FileScope, projectLabel?: string): FileAnalysis {
  const empty: FileAnalysis = { path, scope, exists: text !== null, settingsCount: 0, mcpCount: 0, hasPermissions: false, hasHooks: false, hasEnv: false, projectLabel };
  if (text === null || text.trim() === "{}") return empty;
  const s = parseSettings(text);
  if (!s) return empty;
  return {
    ...empty,
    settingsCount: Object.keys(s).filter((k) => !STRUCTURED.has(k)).length,
    mcpCount: isObject(s.mcpServers) ? Object.keys(s.mcpServers).length : 0,
    hasPermissions: s.permissions !== undefined,
    hasHooks: nonEmptyObject(s.hooks),
    hasEnv: nonEmptyObject(s.env),
    model: typeof s.model === "string" ? s.model : undefined,
  };
}

/** The worst severity of a list of issues, or null when there are none. */
export function worstSeverity(issues: readonly Issue[]): Severity | null {
  let worst: Severity | null = null;
  for (const i of issues) if (worst === null || SEVERITY_ORDER[i.severity] < SEVERITY_ORDER[worst]) worst = i.severity;
  return worst;
}
