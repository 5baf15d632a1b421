import { afterEach, describe, expect, it, vi } from "vitest";
import { api, normaliseBasePath, readCookie } from "./api";

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("normaliseBasePath", () => {
  it.each([
    [undefined, ""],
    ["  ", ""],
    ["/", ""],
    ["app", "/app"],
    ["/app//", "/app"],
  ])("%s -> %s", (raw, want) => expect(normaliseBasePath(raw)).toBe(want));
});

describe("api in browser mode", () => {
  it("refuses a name with a dash before any request", async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    await expect(api("a-b")).rejects.toThrow("Invalid command name: a-b");
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("reports the server's error field, or a generic text for a non-JSON body", async () => {
    vi.stubGlobal("fetch", vi.fn().mockResolvedValueOnce(new Response('{"error":"boom"}', { status: 500 })));
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(api("x")).rejects.toThrow("boom");
    vi.stubGlobal("fetch", vi.fn().mockResolvedValueOnce(new Response("<html>", { status: 502 })));
    await expect(api("x")).rejects.toThrow("Request failed");
  });

  it("sends the CSRF cookie back as a header", async () => {
    document.cookie = "other=1";
    document.cookie = "lrvn_csrf=a%20b";
    expect(readCookie("lrvn_csrf")).toBe("a b");
    const fetchMock = vi.fn().mockResolvedValue(new Response("{}", { status: 200 }));
    vi.stubGlobal("fetch", fetchMock);
    await api("x", { k: 1 });
    const init = fetchMock.mock.calls[0]![1] as RequestInit;
    expect((init.headers as Record<string, string>)["X-CSRF-Token"]).toBe("a b");
    expect(init.body).toBe('{"k":1}');
  });
});
