// One rule decides which named values are secrets: it masks them on screen, blanks them in
// exports and hides them in read-only previews.
import { isObject, type JsonObject } from "./merged";

const SENSITIVE = ["key", "token", "secret", "password", "auth", "credential"];

export function isSensitiveName(name: string): boolean {
  const lower = name.toLowerCase();
  return SENSITIVE.some((word) => lower.includes(word));
}

export function maskValue(value: string): string {
  if (value.length <= 8) return "•".repeat(8);
  return `${value.slice(0, 4)}••••${value.slice(-4)}`;
}

export const placeholderFor = (name: string) => `YOUR_${name.toUpperCase()}_HERE`;

type Replace = (name: string, value: unknown) => unknown;

function replaceIn(map: unknown, replace: Replace): unknown {
  if (!isObject(map)) return map;
  return Object.fromEntries(Object.entries(map).map(([name, value]) => [name, isSensitiveName(name) ? replace(name, value) : value]));
}

/** A server map with the sensitive `env` and `headers` values of every server replaced. */
function replaceInServers(servers: unknown, replace: Replace): unknown {
  if (!isObject(servers)) return servers;
  return Object.fromEntries(
    Object.entries(servers).map(([name, config]) => {
      if (!isObject(config)) return [name, config];
      const out: JsonObject = { ...config };
      if ("env" in out) out.env = replaceIn(out.env, replace);
      if ("headers" in out) out.headers = replaceIn(out.headers, replace);
      return [name, out];
    }),
  );
}

function replaceInSettings(settings: JsonObject, replace: Replace): JsonObject {
  const out: JsonObject = { ...settings };
  if ("env" in out) out.env = replaceIn(out.env, replace);
  if ("mcpServers" in out) out.mcpServers = replaceInServers(out.mcpServers, replace);
  return out;
}

const masked: Replace = (_name, value) => (typeof value === "string" ? maskValue(value) : maskValue(JSON.stringify(value) ?? ""));

/** Settings ready to share: every sensitive value becomes a placeholder naming it. */
export const withoutSecrets = (settings: JsonObject) => replaceInSettings(settings, (name) => placeholderFor(name));
/** Settings for a read-only preview: every sensitive value masked. */
export const maskSettings = (settings: JsonObject) => replaceInSettings(settings, masked);
/** A server map for a read-only preview: every sensitive value masked. */
export const maskServers = (servers: unknown) => replaceInServers(servers, masked);
