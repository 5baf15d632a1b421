import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api, assetPath, login, normaliseBasePath, readCookie, signInWithStoredToken, takeTokenFromAddress } from "./api";
import { loadPrefStore } from "./prefs";
import { openExternalUrl } from "./links";
import { readDeepLink, writeDeepLink } from "./deepLink";

const replace = vi.fn();

function setAddress(search: string): void {
  window.history.replaceState(null, "", `/app/${search}`);
}

beforeEach(() => {
  replace.mockReset();
  // jsdom cannot navigate; record what the client asks for instead.
  const real = window.location;
  const live = {
    get href() {
      return real.href;
    },
    get origin() {
      return real.origin;
    },
    replace,
  };
  vi.spyOn(window, "location", "get").mockReturnValue(live as unknown as Location);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  localStorage.clear();
  delete window.__LOREVANE_BRIDGE__;
  delete window.__WEBUI_BASE_PATH__;
  setAddress("");
});

function fetchSequence(...responses: Response[]) {
  const mock = vi.fn();
  for (const r of responses) mock.mockResolvedValueOnce(r);
  vi.stubGlobal("fetch", mock);
  return mock;
}

const urlOf = (mock: ReturnType<typeof vi.fn>, i: number) => String(mock.mock.calls[i]![0]);
const headersOf = (mock: ReturnType<typeof vi.fn>, i: number) =>
  (mock.mock.calls[i]![1] as RequestInit).headers as Record<string, string>;

describe("base path", () => {
  it.each([
    [undefined, ""],
    ["  ", ""],
    ["/", ""],
    ["app", "/app"],
    ["/app//", "/app"],
  ])("%s -> %s", (raw, want) => expect(normaliseBasePath(raw)).toBe(want));

  it("joins asset paths to the base", () => {
    expect(assetPath("//x.png")).toBe("/x.png");
    window.__WEBUI_BASE_PATH__ = "lv/";
    expect(assetPath("/x.png")).toBe("/lv/x.png");
  });
});

describe("api in browser mode", () => {
  it("refuses a name with a dash or a dot before any request", async () => {
    const fetchMock = fetchSequence();
    await expect(api("a-b")).rejects.toThrow("Invalid command name: a-b");
    await expect(api("a.b")).rejects.toThrow("Invalid command name: a.b");
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("reports the server's error field, or a generic text for a non-JSON body", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fetchSequence(new Response('{"error":"boom"}', { status: 500 }), new Response("<html>", { status: 502 }), new Response('{"x":1}', { status: 400 }));
    await expect(api("x")).rejects.toThrow("boom");
    await expect(api("x")).rejects.toThrow("Request failed");
    await expect(api("x")).rejects.toThrow("Request failed");
  });

  it("sends the bearer token, the CSRF cookie as a header and the arguments", async () => {
    document.cookie = "other=1";
    document.cookie = "lrvn_csrf=a%20b";
    expect(readCookie("lrvn_csrf")).toBe("a b");
    localStorage.setItem("webui-auth-token", "tok");
    const mock = fetchSequence(new Response('{"v":2}', { status: 200 }));
    await expect(api("x", { k: 1 })).resolves.toEqual({ v: 2 });
    expect(headersOf(mock, 0)).toMatchObject({ "X-CSRF-Token": "a b", Authorization: "Bearer tok", "Content-Type": "application/json" });
    expect((mock.mock.calls[0]![1] as RequestInit).body).toBe('{"k":1}');
    document.cookie = "lrvn_csrf=; expires=Thu, 01 Jan 1970 00:00:00 GMT";
  });

  it("on a 401 without a token in the address, signs out and reloads with auth_error=1", async () => {
    localStorage.setItem("webui-auth-token", "old");
    setAddress("?session=s1");
    const mock = fetchSequence(new Response("", { status: 401 }), new Response("", { status: 200 }));
    await expect(api("scan_projects")).rejects.toThrow(/^Authentication required$/);
    expect(localStorage.getItem("webui-auth-token")).toBeNull();
    expect(urlOf(mock, 1)).toMatch(/\/api\/auth\/logout$/);
    const target = new URL(replace.mock.calls[0]![0] as string);
    expect(target.pathname).toBe("/app/");
    expect(target.searchParams.get("auth_error")).toBe("1");
    expect(target.searchParams.get("session")).toBe("s1");
  });

  it("on a 401 with auth_error already present, signs out without reloading", async () => {
    setAddress("?auth_error=1");
    fetchSequence(new Response("", { status: 401 }), new Response("", { status: 200 }));
    await expect(api("x")).rejects.toThrow("Authentication required.");
    expect(replace).not.toHaveBeenCalled();
  });

  it("on a 401 with a token in the address, stores it and repeats once; a second 401 is an ordinary failure", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    setAddress("?token=fresh");
    const mock = fetchSequence(new Response("", { status: 401 }), new Response('{"error":"still no"}', { status: 401 }));
    await expect(api("x")).rejects.toThrow("still no");
    expect(mock).toHaveBeenCalledTimes(2);
    expect(headersOf(mock, 1).Authorization).toBe("Bearer fresh");
    expect(localStorage.getItem("webui-auth-token")).toBe("fresh");
    expect(replace).not.toHaveBeenCalled();
  });
});

describe("api in desktop mode", () => {
  it("goes through the bridge, without an argument object when none is given", async () => {
    const invoke = vi.fn().mockResolvedValue(7);
    window.__LOREVANE_BRIDGE__ = { invoke } as never;
    await expect(api("a-b")).resolves.toBe(7);
    await api("x", { y: 1 });
    expect(invoke.mock.calls).toEqual([["a-b"], ["x", { y: 1 }]]);
  });
});

describe("sign-in helpers", () => {
  it("takes the token from the address without leaving it there", () => {
    setAddress("?token=%20abc%20&x=1");
    takeTokenFromAddress();
    expect(localStorage.getItem("webui-auth-token")).toBe("abc");
    expect(window.location.href).not.toContain("token=");
    expect(window.location.href).toContain("x=1");
  });

  it("trims user name and token, not the password, and drops the token after success", async () => {
    localStorage.setItem("webui-auth-token", "t");
    const mock = fetchSequence(new Response("", { status: 200 }));
    await expect(login({ username: " me ", password: " pw " })).resolves.toEqual({ ok: true, status: 200 });
    expect(JSON.parse((mock.mock.calls[0]![1] as RequestInit).body as string)).toEqual({ username: "me", password: " pw " });
    expect(localStorage.getItem("webui-auth-token")).toBeNull();
  });

  it("answers status 0 on a network failure and false without a stored token", async () => {
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("offline")));
    await expect(login({ token: "x" })).resolves.toEqual({ ok: false, status: 0 });
    await expect(signInWithStoredToken()).resolves.toBe(false);
  });
});

describe("preference store in browser mode", () => {
  it("keeps keys as JSON under webui:<file>:<key> and falls back to defaults", async () => {
    const store = await loadPrefStore("settings.json", { defaults: { fontScale: 100 } });
    expect(await store.get("fontScale")).toBe(100);
    expect(await store.get("missing")).toBeNull();
    await store.set("fontScale", 120);
    expect(localStorage.getItem("webui:settings.json:fontScale")).toBe("120");
    expect(await store.get("fontScale")).toBe(120);
    localStorage.setItem("webui:settings.json:bad", "{not json");
    expect(await store.get("bad")).toBeNull();
  });
});

describe("openExternalUrl", () => {
  it("refuses other schemes", async () => {
    await expect(openExternalUrl("ftp://example.com/x")).rejects.toThrow("Unsupported URL scheme: ftp://example.com/x");
    await expect(openExternalUrl("javascript:alert(1)")).rejects.toThrow("Unsupported URL scheme");
  });

  it("opens through a hidden helper link that is removed afterwards", async () => {
    const clicked: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(`${this.href}|${this.target}|${this.rel}`);
    });
    await openExternalUrl("  HTTPS://example.com/a ");
    expect(clicked).toEqual(["https://example.com/a|_blank|noopener noreferrer"]);
    expect(document.querySelector("[data-external-open-helper]")).toBeNull();
  });
});

describe("deep link", () => {
  it("reads msg only with a session and writes history only on a change", () => {
    setAddress("?msg=m1");
    expect(readDeepLink()).toEqual({ sessionId: null, messageId: null });
    setAddress("?session=%20s1%20&msg=m1");
    expect(readDeepLink()).toEqual({ sessionId: "s1", messageId: "m1" });
    setAddress("?session=s1&msg=m1");
    const push = vi.spyOn(window.history, "pushState");
    writeDeepLink({ sessionId: "s1", messageId: "m1" });
    expect(push).not.toHaveBeenCalled();
    writeDeepLink({ sessionId: null, messageId: "m1" });
    expect(push).toHaveBeenCalledTimes(1);
    expect(readDeepLink()).toEqual({ sessionId: null, messageId: null });
  });
});
