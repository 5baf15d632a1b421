// The assistant's settings files by scope, and the view of them that results once the
// higher-priority scopes have overridden the lower ones.
import type { AllSettings } from "../../../api/types";

export type Scope = "user" | "project" | "local" | "managed";
export type JsonObject = Record<string, unknown>;
export type { AllSettings };


export const SCOPES: readonly Scope[] = ["user", "project", "local", "managed"];
export const PRIORITY: Readonly<Record<Scope, number>> = { managed: 100, local: 30, project: 20, user: 10 };
const BY_PRIORITY: readonly Scope[] = [...SCOPES].sort((a, b) => PRIORITY[b] - PRIORITY[a]);

export const isObject = (v: unknown): v is JsonObject => typeof v === "object" && v !== null && !Array.isArray(v);

/** A settings text parsed; null when absent, unparsable or not an object. */
export function parseSettings(text: string | null | undefined): JsonObject | null {
  if (text === null || text === undefined) return null;
  try {
    const v: unknown = JSON.parse(text);
    return isObject(v) ? v : null;
  } catch {
    return null;
  }
}

export const pretty = (v: unknown) => JSON.stringify(v, null, 2);

export interface MergedValue<T = unknown> {
  value?: T;
  source: Scope;
  overriddenBy?: Scope[];
}
export interface MergedPattern {
  pattern: string;
  source: Scope;
}
export interface MergedServer {
  config: unknown;
  source: Scope;
  isOverridden: boolean;
  alternatives: { source: Scope; config: unknown }[];
}
export interface MergedEnv {
  value: unknown;
  source: Scope;
  overriddenScopes: Scope[];
}

export const SINGLE_KEYS = ["model", "customApiKeyResponsibleUseAcknowledged", "language", "outputStyle", "cleanupPeriodDays", "respectGitignore"] as const;
export type SingleKey = (typeof SINGLE_KEYS)[number];
export const PATTERN_LISTS = ["allow", "deny", "ask", "additionalDirectories"] as const;
type PatternList = (typeof PATTERN_LISTS)[number];

export interface MergedSettings extends Record<SingleKey, MergedValue> {
  permissions: Record<PatternList, MergedPattern[]> & { defaultMode: MergedValue; disableBypassPermissionsMode: MergedValue };
  mcpServers: Record<string, MergedServer>;
  env: Record<string, MergedEnv>;
  effective: JsonObject;
}

type Parsed = { scope: Scope; settings: JsonObject | null }[];

function single(parsed: Parsed, read: (s: JsonObject) => unknown): MergedValue {
  const ordered = [...parsed].sort((a, b) => PRIORITY[b.scope] - PRIORITY[a.scope]);
  let winner: MergedValue | null = null;
  const later: Scope[] = [];
  for (const { scope, settings } of ordered) {
    if (!settings) continue;
    const v = read(settings);
    if (v === undefined) continue;
    if (winner) later.push(scope);
    else winner = { value: v, source: scope };
  }
  if (!winner) return { source: "user" };
  if (later.length > 0) winner.overriddenBy = later;
  return winner;
}

const permissionsOf = (s: JsonObject): JsonObject => (isObject(s.permissions) ? s.permissions : {});

/** Every name of a per-name map across the scopes, the highest priority first. */
function byName(parsed: Parsed, read: (s: JsonObject) => unknown): Map<string, { scope: Scope; value: unknown }[]> {
  const out = new Map<string, { scope: Scope; value: unknown }[]>();
  for (const scope of BY_PRIORITY) {
    const settings = parsed.find((p) => p.scope === scope)?.settings;
    const map = settings ? read(settings) : undefined;
    if (!isObject(map)) continue;
    for (const [name, value] of Object.entries(map)) {
      const list = out.get(name) ?? [];
      list.push({ scope, value });
      out.set(name, list);
    }
  }
  return out;
}

export function mergeSettings(all: Partial<AllSettings>): MergedSettings {
  const parsed: Parsed = SCOPES.map((scope) => ({ scope, settings: parseSettings(all[scope]) }));
  const singles = Object.fromEntries(SINGLE_KEYS.map((k) => [k, single(parsed, (s) => s[k])])) as Record<SingleKey, MergedValue>;
  const lists = Object.fromEntries(
    PATTERN_LISTS.map((list) => [
      list,
      parsed.flatMap(({ scope, settings }) => {
        const v = settings ? permissionsOf(settings)[list] : undefined;
        return Array.isArray(v) ? v.filter((p): p is string => typeof p === "string").map((pattern) => ({ pattern, source: scope })) : [];
      }),
    ]),
  ) as Record<PatternList, MergedPattern[]>;
  const permissions = {
    ...lists,
    defaultMode: single(parsed, (s) => permissionsOf(s).defaultMode),
    disableBypassPermissionsMode: single(parsed, (s) => permissionsOf(s).disableBypassPermissionsMode),
  };

  const mcpServers: Record<string, MergedServer> = {};
  for (const [name, [win, ...rest]] of byName(parsed, (s) => s.mcpServers)) {
    mcpServers[name] = {
      config: win!.value,
      source: win!.scope,
      isOverridden: rest.length > 0,
      alternatives: rest.map((r) => ({ source: r.scope, config: r.value })),
    };
  }
  const env: Record<string, MergedEnv> = {};
  for (const [name, [win, ...rest]] of byName(parsed, (s) => s.env)) {
    env[name] = { value: win!.value, source: win!.scope, overriddenScopes: rest.map((r) => r.scope) };
  }

  const effective: JsonObject = {};
  for (const k of SINGLE_KEYS) if (singles[k].value !== undefined) effective[k] = singles[k].value;
  const perms: JsonObject = {};
  for (const list of PATTERN_LISTS) if (lists[list].length > 0) perms[list] = lists[list].map((p) => p.pattern);
  if (permissions.defaultMode.value !== undefined) perms.defaultMode = permissions.defaultMode.value;
  if (permissions.disableBypassPermissionsMode.value !== undefined) perms.disableBypassPermissionsMode = permissions.disableBypassPermissionsMode.value;
  if (Object.keys(perms).length > 0) effective.permissions = perms;
  if (Object.keys(mcpServers).length > 0) effective.mcpServers = Object.fromEntries(Object.entries(mcpServers).map(([n, s]) => [n, s.config]));
  if (Object.keys(env).length > 0) effective.env = Object.fromEntries(Object.entries(env).map(([n, e]) => [n, e.value]));

  return { ...singles, permissions, mcpServers, env, effective };
}

/**
 * A partial settings object laid over the settings, key by key at the top level; a key the
 * change sets to undefined is removed rather than written as null.
 */
export function applyChange(base: JsonObject, change: JsonObject): JsonObject {
  const out: JsonObject = { ...base };
  for (const [k, v] of Object.entries(change)) {
    if (v === undefined) delete out[k];
    else out[k] = v;
  }
  return out;
}
