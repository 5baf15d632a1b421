import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorScreen, errorMailLink, errorReport } from "./ErrorScreen";
import { SignInScreen } from "./SignInScreen";
import { handleShortcut } from "./shortcuts";
import { handleLinkClick } from "./links";
import { initI18n } from "../i18n";
import * as clipboard from "../lib/clipboard";

initI18n();

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function Boom(): never {
  throw new Error("render <b>failed</b>");
}

describe("error screen", () => {
  it("replaces a failing view, shows the message as text and reports 'Copied!' for two seconds", async () => {
    vi.useFakeTimers();
    const copy = vi.spyOn(clipboard, "copyText").mockResolvedValue();
    render(
      <ErrorScreen>
        <Boom />
      </ErrorScreen>,
    );
    expect(screen.getByText("An unexpected error occurred")).toBeTruthy();
    // Interpolated error texts stay text: no element is made from them.
    expect(screen.getByText("render <b>failed</b>")).toBeTruthy();
    expect(document.querySelector("b")).toBeNull();
    fireEvent.click(screen.getByText("Copy Error Information"));
    expect(screen.getByText("Copied!")).toBeTruthy();
    expect(copy.mock.calls[0]![0]).toContain("Error Message: render <b>failed</b>");
    act(() => void vi.advanceTimersByTime(2000));
    expect(screen.getByText("Copy Error Information")).toBeTruthy();
  });

  it("writes the report line by line, starting with an empty line", () => {
    vi.stubGlobal("navigator", { userAgent: "UA/1" });
    const e = new Error("x");
    e.stack = "S";
    expect(errorReport(e, null, new Date("2024-01-02T03:04:05.006Z")).split("\n")).toEqual([
      "",
      "Error Information:",
      "---------",
      "Error Message: x",
      "Error Stack: S",
      "",
      "Component Stack:",
      "No component stack",
      "",
      "Browser Information:",
      "UA/1",
      "",
      "Occurrence Time: 2024-01-02T03:04:05.006Z",
    ]);
  });

  it("encodes the mail subject and body", () => {
    const link = new URL(errorMailLink(new Error("a&b")));
    expect(link.protocol).toBe("mailto:");
    expect(link.searchParams.get("subject")).toBe("[Lorevane] Error Report: a&b");
    expect(link.searchParams.get("body")).toMatch(/^Hello,\n\nI encountered .*\n\nThank you\.$/s);
  });
});

describe("sign-in screen", () => {
  it("keeps Sign in disabled for a user name of spaces and accepts a password of spaces", () => {
    render(<SignInScreen />);
    const submit = () => screen.getByRole("button", { name: "Sign in" }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText("Username"), { target: { value: "   " } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "pw" } });
    expect(submit().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Username"), { target: { value: "me" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "  " } });
    expect(submit().disabled).toBe(false);
  });

  it.each([
    [429, "Too many attempts. Try again later."],
    [401, "Sign in failed. Check your credentials and try again."],
  ])("a %s answer shows its message and keeps the form filled", async (status, message) => {
    vi.stubGlobal("fetch", vi.fn().mockResolvedValue(new Response("", { status })));
    render(<SignInScreen />);
    fireEvent.change(screen.getByLabelText("Username"), { target: { value: "me" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "pw" } });
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Sign in" })));
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    expect((screen.getByLabelText("Username") as HTMLInputElement).value).toBe("me");
  });
});

describe("global shortcuts", () => {
  const actions = () => ({ openSearch: vi.fn(), toggleNavigator: vi.fn(), toggleMinimap: vi.fn(), isMobile: false });
  const key = (init: KeyboardEventInit, target?: EventTarget) => {
    const e = new KeyboardEvent("keydown", init);
    if (target) Object.defineProperty(e, "target", { value: target });
    return e;
  };

  it.each([
    [{ key: "k", ctrlKey: true }, "openSearch"],
    [{ key: "K", ctrlKey: true }, null],
    [{ key: "M", metaKey: true, shiftKey: true }, "toggleNavigator"],
    [{ key: "F", ctrlKey: true, shiftKey: true }, "toggleMinimap"],
    [{ key: "f", shiftKey: true }, null],
  ] as const)("%j -> %s", (init, which) => {
    const a = actions();
    expect(handleShortcut(key(init), a)).toBe(which !== null);
    for (const name of ["openSearch", "toggleNavigator", "toggleMinimap"] as const) {
      expect(a[name]).toHaveBeenCalledTimes(name === which ? 1 : 0);
    }
  });

  it("leaves Ctrl+Shift+F to a text field and Ctrl+Shift+M to mobile", () => {
    const a = actions();
    expect(handleShortcut(key({ key: "F", ctrlKey: true, shiftKey: true }, document.createElement("input")), a)).toBe(false);
    expect(handleShortcut(key({ key: "m", ctrlKey: true, shiftKey: true }), { ...a, isMobile: true })).toBe(false);
  });
});

describe("link clicks", () => {
  function click(href: string, attrs: Record<string, string> = {}) {
    const a = document.createElement("a");
    a.setAttribute("href", href);
    for (const [k, v] of Object.entries(attrs)) a.setAttribute(k, v);
    const span = document.createElement("span");
    a.appendChild(span);
    document.body.appendChild(a);
    const e = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
    Object.defineProperty(e, "target", { value: span });
    handleLinkClick(e, "Failed to open link.");
    a.remove();
    return e.defaultPrevented;
  }

  it("keeps the page where it is for every link but in-page and blob downloads", () => {
    const open = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    expect(click("#top")).toBe(false);
    expect(click("blob:x", { download: "a.png" })).toBe(false);
    expect(click("javascript:alert(1)")).toBe(true);
    expect(click("file:///etc/passwd")).toBe(true);
    expect(open).not.toHaveBeenCalled();
    expect(click("https://example.com")).toBe(true);
    expect(open).toHaveBeenCalledTimes(1);
  });
});
