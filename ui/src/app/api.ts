// The command client: the desktop bridge when the shell injected it, else HTTP to the
// browser-mode server. Only this folder knows that there are two modes.

const TOKEN_KEY = "webui-auth-token";
const CSRF_COOKIE = "lrvn_csrf";

interface DesktopBridge {
  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  transformCallback?(fn: (message: unknown) => void, once?: boolean): number;
  unregisterCallback?(id: number): void;
}

declare global {
  interface Window {
    __LOREVANE_BRIDGE__?: DesktopBridge;
    __WEBUI_BASE_PATH__?: string;
    __WEBUI_API_BASE__?: string;
  }
}

// Tested afresh on every call: the shell may inject the bridge after this module loads.
export function isDesktop(): boolean {
  return typeof window !== "undefined" && window.__LOREVANE_BRIDGE__ !== undefined;
}

export function normaliseBasePath(raw: string | undefined): string {
  const t = (raw ?? "").trim();
  if (t === "" || t === "/") return "";
  return ("/" + t.replace(/^\/+/, "")).replace(/\/+$/, "");
}

export function apiBase(): string {
  if (window.__WEBUI_API_BASE__) return window.__WEBUI_API_BASE__;
  return window.location.origin + normaliseBasePath(window.__WEBUI_BASE_PATH__);
}

export function assetPath(path: string): string {
  const base = normaliseBasePath(window.__WEBUI_BASE_PATH__);
  const rel = path.replace(/^\/+/, "");
  return base === "" ? `/${rel}` : `${base}/${rel}`;
}

export function readCookie(name: string): string | null {
  for (const part of document.cookie.split(";")) {
    const entry = part.trim();
    const eq = entry.indexOf("=");
    if (eq < 0 || entry.slice(0, eq) !== name) continue;
    const raw = entry.slice(eq + 1);
    try {
      return decodeURIComponent(raw);
    } catch {
      return raw;
    }
  }
  return null;
}

export function storedToken(): string | null {
  try {
    return localStorage.getItem(TOKEN_KEY);
  } catch {
    return null;
  }
}

export function storeToken(token: string | null): void {
  try {
    const t = token?.trim() ?? "";
    if (t === "") localStorage.removeItem(TOKEN_KEY);
    else localStorage.setItem(TOKEN_KEY, t);
  } catch {
    // Storage may be unavailable; the session cookie still works.
  }
}

function csrfHeaders(): Record<string, string> {
  const csrf = readCookie(CSRF_COOKIE);
  return csrf === null ? {} : { "X-CSRF-Token": csrf };
}

export async function logout(): Promise<void> {
  if (isDesktop()) return;
  try {
    await fetch(`${apiBase()}/api/auth/logout`, { method: "POST", credentials: "same-origin", headers: csrfHeaders() });
  } catch {
    // Signing out is best effort.
  }
}

/**
 * A callback the shell can call by number, for as long as `run` lasts: a shell service that
 * reports progress takes the number and calls `fn` with each message.
 */
export async function withBridgeCallback<T>(fn: (message: unknown) => void, run: (id: number) => Promise<T>): Promise<T> {
  const bridge = window.__LOREVANE_BRIDGE__;
  if (!bridge?.transformCallback) throw new Error("The desktop bridge cannot deliver progress");
  const id = bridge.transformCallback(fn);
  try {
    return await run(id);
  } finally {
    bridge.unregisterCallback?.(id);
  }
}

export async function api<T>(name: string, args?: Record<string, unknown>, retry = false): Promise<T> {
  const bridge = window.__LOREVANE_BRIDGE__;
  if (bridge) return args === undefined ? bridge.invoke<T>(name) : bridge.invoke<T>(name, args);

  if (!/^[a-zA-Z0-9_]+$/.test(name)) throw new Error(`Invalid command name: ${name}`);
  const headers: Record<string, string> = { "Content-Type": "application/json", ...csrfHeaders() };
  const token = storedToken();
  if (token) headers["Authorization"] = `Bearer ${token}`;
  const res = await fetch(`${apiBase()}/api/${name}`, {
    method: "POST",
    headers,
    credentials: "same-origin",
    body: JSON.stringify(args ?? {}),
  });

  if (res.status === 401 && !retry) {
    const url = new URL(window.location.href);
    const fromAddress = url.searchParams.get("token");
    if (fromAddress !== null) {
      storeToken(fromAddress);
      return api<T>(name, args, true);
    }
    storeToken(null);
    await logout();
    if (url.searchParams.get("auth_error") === "1") throw new Error("Authentication required.");
    url.searchParams.set("auth_error", "1");
    window.location.replace(url.toString());
    throw new Error("Authentication required");
  }
  if (!res.ok) {
    const text = await res.text();
    let message = "Request failed";
    try {
      const parsed: unknown = JSON.parse(text);
      if (parsed && typeof parsed === "object" && typeof (parsed as { error?: unknown }).error === "string") {
        message = (parsed as { error: string }).error;
      }
    } catch {
      // Not JSON: keep the generic message.
    }
    console.error(`API error [${name}]:`, text);
    throw new Error(message);
  }
  return (await res.json()) as T;
}

// ---- Sign-in helpers (browser mode only) ----

function replaceAddress(url: URL): void {
  window.history.replaceState(window.history.state, "", url.toString());
}

export function takeTokenFromAddress(): void {
  if (isDesktop()) return;
  const url = new URL(window.location.href);
  const token = url.searchParams.get("token");
  if (token === null) return;
  storeToken(token);
  url.searchParams.delete("token");
  replaceAddress(url);
}

export function hasAuthError(): boolean {
  if (isDesktop()) return false;
  return new URL(window.location.href).searchParams.get("auth_error") === "1";
}

export function clearAuthError(): void {
  if (isDesktop()) return;
  const url = new URL(window.location.href);
  if (!url.searchParams.has("auth_error")) return;
  url.searchParams.delete("auth_error");
  replaceAddress(url);
}

export interface LoginResult {
  ok: boolean;
  status: number;
}

export async function login(credentials: { token?: string; username?: string; password?: string }): Promise<LoginResult> {
  if (isDesktop()) return { ok: false, status: 0 };
  const body: Record<string, string> = {};
  if (credentials.token !== undefined) body.token = credentials.token.trim();
  if (credentials.username !== undefined) body.username = credentials.username.trim();
  if (credentials.password !== undefined) body.password = credentials.password;
  try {
    const res = await fetch(`${apiBase()}/api/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...csrfHeaders() },
      credentials: "same-origin",
      body: JSON.stringify(body),
    });
    // The server's session cookie takes over from a stored bearer token.
    if (res.ok) storeToken(null);
    return { ok: res.ok, status: res.status };
  } catch {
    return { ok: false, status: 0 };
  }
}

export async function signInWithStoredToken(): Promise<boolean> {
  if (isDesktop()) return false;
  const token = storedToken();
  if (!token) return false;
  return (await login({ token })).ok;
}
