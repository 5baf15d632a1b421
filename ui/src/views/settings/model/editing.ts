// How the visual sections turn one edit into the partial settings object they hand the editor.
import { isObject, type JsonObject } from "./merged";

export const PERMISSION_MODES = ["acceptEdits", "askPermissions", "viewOnly"] as const;

/**
 * The whole `permissions` object after changing one member: the members already there, the
 * lists and the mode written out explicitly, then the change (undefined removes the member).
 */
export function permissionsChange(settings: JsonObject, member: string, value: unknown): JsonObject {
  const current = isObject(settings.permissions) ? settings.permissions : {};
  const list = (k: string) => (Array.isArray(current[k]) ? current[k] : []);
  const next: JsonObject = {
    ...current,
    allow: list("allow"),
    deny: list("deny"),
    ask: list("ask"),
    additionalDirectories: list("additionalDirectories"),
    defaultMode: typeof current.defaultMode === "string" ? current.defaultMode : "askPermissions",
  };
  if (current.disableBypassPermissionsMode === "disable") next.disableBypassPermissionsMode = "disable";
  if (value === undefined) delete next[member];
  else next[member] = value;
  return { permissions: next };
}

/** A list with one more entry: the trimmed text, unless it is empty or already listed. */
export function addEntry(list: readonly string[], text: string): string[] | null {
  const entry = text.trim();
  if (entry === "" || list.includes(entry)) return null;
  return [...list, entry];
}

/** The retention days a typed text stands for: only digits, at least 1; else null. */
export function retentionDays(text: string): number | null {
  if (!/^\d+$/.test(text)) return null;
  const n = Number(text);
  return Number.isSafeInteger(n) && n >= 1 ? n : null;
}

/** Arguments typed on one line, split on whitespace; undefined when blank. */
export function splitArgs(text: string): string[] | undefined {
  const t = text.trim();
  return t === "" ? undefined : t.split(/\s+/);
}

/**
 * Arguments edited one per field: the filled fields as typed, undefined when none. An
 * untouched list keeps what was stored, so arguments with spaces survive an edit.
 */
export function argsFromFields(fields: readonly string[], original: readonly string[] | undefined, touched: boolean): string[] | undefined {
  if (!touched) return original ? [...original] : undefined;
  const args = fields.filter((a) => a.trim() !== "");
  return args.length === 0 ? undefined : args;
}

/** `attribution` with one member changed; an emptied member is removed, an empty object too. */
export function attributionChange(settings: JsonObject, member: "commit" | "pr", text: string): JsonObject {
  const current = isObject(settings.attribution) ? { ...settings.attribution } : {};
  if (text === "") delete current[member];
  else current[member] = text;
  return { attribution: Object.keys(current).length === 0 ? undefined : current };
}

export interface HookCommand {
  command: string;
  args?: string[];
  timeout?: number;
}

export const HOOK_NAMES = ["UserPromptSubmit", "Stop", "SessionStart", "SessionEnd"] as const;

export function hooksOf(settings: JsonObject): Record<string, HookCommand[]> {
  if (!isObject(settings.hooks)) return {};
  return Object.fromEntries(Object.entries(settings.hooks).map(([name, list]) => [name, Array.isArray(list) ? (list as HookCommand[]) : []]));
}

/** `hooks` without one command of a hook; the hook goes when it has none left, `hooks` when empty. */
export function removeHookCommand(settings: JsonObject, name: string, index: number | null): JsonObject {
  const hooks: JsonObject = isObject(settings.hooks) ? { ...settings.hooks } : {};
  const list = Array.isArray(hooks[name]) ? (hooks[name] as unknown[]).filter((_, i) => index !== null && i !== index) : [];
  if (list.length === 0) delete hooks[name];
  else hooks[name] = list;
  return { hooks: Object.keys(hooks).length === 0 ? undefined : hooks };
}

export function addHookCommand(settings: JsonObject, name: string, command: string, args: string): JsonObject {
  const hooks: JsonObject = isObject(settings.hooks) ? { ...settings.hooks } : {};
  const entry: HookCommand = { command: command.trim() };
  const split = splitArgs(args);
  if (split) entry.args = split;
  hooks[name] = [...(Array.isArray(hooks[name]) ? (hooks[name] as unknown[]) : []), entry];
  return { hooks };
}

export function envChange(settings: JsonObject, name: string, value: string | undefined): JsonObject {
  const env: JsonObject = isObject(settings.env) ? { ...settings.env } : {};
  if (value === undefined) delete env[name];
  else env[name] = value;
  return { env: Object.keys(env).length === 0 ? undefined : env };
}
