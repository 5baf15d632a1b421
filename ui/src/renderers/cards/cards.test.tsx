import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { initI18n } from "../../i18n";
import { ExpandKeyProvider, clearExpandState, useCaptureExpandState } from "../expand/expandState";
import {
  CollapsibleCard,
  CollapsibleCardBody,
  CollapsibleCardHeader,
  DefaultExpandedProvider,
  ResultCard,
  ToolIdBadge,
  prettyJson,
  prettyJsonLenient,
  toolIconOf,
  useCopyToClipboard,
} from "./index";

initI18n();

const scope = (children: ReactNode) => <ExpandKeyProvider value="m1">{children}</ExpandKeyProvider>;

function Card({ name, expandKey, autoExpand, hasError }: { name: string; expandKey?: string; autoExpand?: boolean; hasError?: boolean }) {
  return (
    <CollapsibleCard expandKey={expandKey} autoExpand={autoExpand} hasError={hasError}>
      <CollapsibleCardHeader title={name} />
      <CollapsibleCardBody>body of {name}</CollapsibleCardBody>
    </CollapsibleCard>
  );
}

beforeEach(() => clearExpandState());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("CollapsibleCard", () => {
  it("shares the default key between cards without their own", () => {
    render(scope(<><Card name="a" /><Card name="b" /><Card name="c" expandKey="own" /></>));
    expect(screen.queryByText("body of a")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "a" }));
    expect(screen.getByText("body of a")).toBeTruthy();
    expect(screen.getByText("body of b")).toBeTruthy();
    expect(screen.queryByText("body of c")).toBeNull();
    expect(screen.getByRole("button", { name: "b" }).getAttribute("aria-expanded")).toBe("true");
  });

  it("opens by default inside a result list only", () => {
    render(scope(<><DefaultExpandedProvider><Card name="in" expandKey="k1" /></DefaultExpandedProvider><Card name="out" expandKey="k2" /></>));
    expect(screen.getByText("body of in")).toBeTruthy();
    expect(screen.queryByText("body of out")).toBeNull();
  });

  it("stays open under autoExpand after the user closes it", () => {
    const { rerender } = render(scope(<Card name="a" autoExpand />));
    fireEvent.click(screen.getByRole("button", { name: "a" }));
    fireEvent.click(screen.getByRole("button", { name: "a" }));
    expect(screen.getByText("body of a")).toBeTruthy();
    rerender(scope(<Card name="a" autoExpand={false} />));
    expect(screen.queryByText("body of a")).toBeNull();
  });

  it("keeps its flag when it is unmounted and drawn again", () => {
    const { unmount } = render(scope(<Card name="a" />));
    fireEvent.click(screen.getByRole("button", { name: "a" }));
    unmount();
    render(scope(<Card name="a" />));
    expect(screen.getByText("body of a")).toBeTruthy();
  });

  it("marks a failed card in its title and in error colours over its tool's own", () => {
    const { container } = render(
      scope(
        <CollapsibleCard hasError className="bg-tool-code/10 border-tool-code/30">
          <CollapsibleCardHeader title="Read" titleClassName="text-foreground" />
        </CollapsibleCard>,
      ),
    );
    expect(screen.getByRole("button").textContent).toBe("Read An error occurred");
    const frame = container.firstElementChild!.className.split(" ");
    expect(frame).toEqual(expect.arrayContaining(["bg-destructive/10", "border-destructive/50"]));
    expect(frame).not.toContain("bg-tool-code/10");
    expect(screen.getByText(/^Read/).className).toContain("text-destructive");
    expect(screen.getByText(/^Read/).className).not.toContain("text-foreground");
  });

  it("never cuts the label of a closed card; the summary gives way and keeps its full text as tooltip", () => {
    const summary = `/w/${"deep/".repeat(30)}file.ts`;
    render(
      scope(
        <CollapsibleCard>
          <CollapsibleCardHeader title="WebSearch" summary={summary} />
        </CollapsibleCard>,
      ),
    );
    // It wraps inside its own box instead: a long name without breaks must not run under the right side.
    const label = screen.getByText("WebSearch").className.split(" ");
    expect(label).toEqual(expect.arrayContaining(["min-w-0", "[overflow-wrap:anywhere]"]));
    expect(label).not.toContain("truncate");
    const cut = screen.getByText(summary);
    expect(cut.className.split(" ")).toEqual(expect.arrayContaining(["truncate", "min-w-0"]));
    expect(cut.getAttribute("title")).toBe(summary);
  });

  it("needs an expand scope", () => {
    function Bare() {
      useCaptureExpandState("x");
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Bare />)).toThrow("useCaptureExpandState must be used within ExpandKeyProvider");
  });
});

describe("ResultCard", () => {
  it("always shows its body and the tool-use id", () => {
    render(scope(<ResultCard title="Output" variant="success" toolUseId="toolu_1">result text</ResultCard>));
    expect(screen.queryByRole("button", { expanded: false })).toBeNull();
    expect(screen.getByText("result text")).toBeTruthy();
    expect(screen.getAllByText("toolu_1").length).toBeGreaterThan(0);
  });
});

describe("toolIconOf", () => {
  it.each([
    ["Bash", "Terminal"],
    ["KillShell", "Terminal"],
    ["Read", "FileText"],
    ["MultiEdit", "Pencil"],
    ["LSP", "Code"],
    ["Grep", "TextSearch"],
    ["Glob", "Folder"],
    ["tools_details", "Folder"],
    ["file", "Folder"],
    ["WebSearch", "Search"],
    ["gitlab_search", "Search"],
    ["TodoWrite", "Pencil"],
    ["todo_list", "ListChecks"],
    ["Task", "Bot"],
    ["WebFetch", "Globe"],
    ["git_commit", "GitCommitHorizontal"],
    ["git_push", "GitBranch"],
    ["create_issue", "FilePlus"],
    ["mcp_thing", "Server"],
    ["unknown", "Wrench"],
  ])("%s gets %s", (name, icon) => {
    expect(toolIconOf(name).displayName).toBe(icon);
  });
});

describe("prettyJson", () => {
  it("writes JSON and names a circular value", () => {
    const loop: Record<string, unknown> = { a: 1 };
    loop.self = loop;
    expect(prettyJson({ a: [1] })).toBe('{\n  "a": [\n    1\n  ]\n}');
    expect(prettyJson({ a: 1 }, 0)).toBe('{"a":1}');
    expect(prettyJson(loop)).toBe("[Unable to stringify - possible circular reference]");
    expect(prettyJsonLenient(loop)).toBe("[object Object]");
  });
});

describe("copy buttons", () => {
  let resolveWrite: (() => void) | null = null;
  const writeText = vi.fn(() => new Promise<void>((r) => (resolveWrite = r)));

  beforeEach(() => {
    vi.useFakeTimers();
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    writeText.mockClear();
  });
  afterEach(() => vi.useRealTimers());

  function Buttons() {
    const { button } = useCopyToClipboard();
    return (
      <>
        {button("path text", "path", "Copy Path")}
        {button("code text", "code", undefined, true)}
      </>
    );
  }

  it("keeps one state per key, ignores presses while copying and resets after 2 s", async () => {
    render(<Buttons />);
    const path = () => screen.getByRole("button", { name: "Copy Path" });
    const code = () => screen.getByRole("button", { name: "Copy" });
    fireEvent.click(path());
    expect(path().textContent).toBe("Copying...");
    expect(path().hasAttribute("disabled")).toBe(true);
    fireEvent.click(path());
    expect(writeText).toHaveBeenCalledTimes(1);
    await act(async () => resolveWrite!());
    expect(path().textContent).toBe("Copied");
    expect(code().getAttribute("data-copy-state")).toBe("idle");
    await act(async () => vi.advanceTimersByTime(1500));
    fireEvent.click(path());
    await act(async () => resolveWrite!());
    await act(async () => vi.advanceTimersByTime(1500));
    // The second copy restarted the timer: still shown as copied.
    expect(path().textContent).toBe("Copied");
    await act(async () => vi.advanceTimersByTime(600));
    expect(path().textContent).toBe("Copy Path");
    expect(writeText).toHaveBeenCalledWith("path text");
  });

  it("shows an error when writing fails", async () => {
    writeText.mockImplementationOnce(() => Promise.reject(new Error("denied")));
    vi.spyOn(console, "error").mockImplementation(() => {});
    Object.defineProperty(document, "execCommand", { value: () => false, configurable: true });
    render(<Buttons />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy Path" })));
    expect(screen.getByRole("button", { name: "Copy Path" }).textContent).toBe("Error");
  });

  it("copies a tool id from its badge and shows a check for a moment", async () => {
    writeText.mockImplementationOnce(() => Promise.resolve());
    const { container } = render(<ToolIdBadge toolId="toolu_9" />);
    const button = screen.getByRole("button", { name: "Copy ID: toolu_9" });
    await act(async () => fireEvent.click(button));
    expect(writeText).toHaveBeenCalledWith("toolu_9");
    expect(container.querySelector(".text-success")).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1500));
    expect(container.querySelector(".text-success")).toBeNull();
  });
});

describe("ToolIdBadge", () => {
  it("draws nothing without an id and marks hits while searching", () => {
    const { container, rerender } = render(<ToolIdBadge toolId="" />);
    expect(container.innerHTML).toBe("");
    rerender(<ToolIdBadge toolId="toolu_abc" searchQuery="ABC" isCurrentMatch currentMatchIndex={0} />);
    expect(container.textContent).toBe("ID: toolu_abc");
    expect(container.querySelector("mark[data-search-highlight=current]")!.textContent).toBe("abc");
  });
});
