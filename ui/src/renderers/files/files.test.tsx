import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { initI18n } from "../../i18n";
import { ExpandKeyProvider, clearExpandState } from "../expand/expandState";
import { DefaultExpandedProvider } from "../cards/CollapsibleCard";
import { AdvancedTextDiff, DiffViewer, FileContent, FileEditResult, StructuredPatch, highlightLine } from "./index";

initI18n();

// Cards start open inside a result list, which is where these views usually sit.
const inList = (children: ReactNode) => (
  <ExpandKeyProvider value="m1">
    <DefaultExpandedProvider>{children}</DefaultExpandedProvider>
  </ExpandKeyProvider>
);

beforeEach(() => clearExpandState());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const numbered = (n: number, from = 1) => Array.from({ length: n }, (_, i) => `line ${from + i}`).join("\n");

describe("FileContent", () => {
  it("numbers an excerpt from its start line and labels its range", () => {
    const { container } = render(
      inList(<FileContent title="Read" fileData={{ content: numbered(10, 41), filePath: "/p/src/a/b.ts", startLine: 41, numLines: 10, totalLines: 200 }} />),
    );
    expect(screen.getByTitle("/p/src/a/b.ts").textContent).toBe("…/src/a/b.ts · 41-50 of 200");
    const rows = [...container.querySelectorAll("tbody tr")];
    expect(rows).toHaveLength(10);
    expect(rows[0]!.firstElementChild!.textContent).toBe("41");
    expect(rows[9]!.textContent).toBe("50line 50");
    expect(screen.getByText("Start line: 41")).toBeTruthy();
  });

  it("shows 20 of 25 lines until expanded, and opens at once on a search hit", () => {
    const data = { content: numbered(25), filePath: "/p/a.py", startLine: 1, numLines: 25, totalLines: 25 };
    const { container, rerender } = render(inList(<FileContent title="Read" fileData={data} />));
    expect(container.querySelectorAll("tbody tr")).toHaveLength(20);
    expect(screen.getByText("Showing 20/25 lines")).toBeTruthy();
    expect(screen.getByTitle("/p/a.py").textContent).toBe("p/a.py · 25 lines");
    fireEvent.click(screen.getByText("Show 5 more lines"));
    expect(container.querySelectorAll("tbody tr")).toHaveLength(25);
    expect(screen.getByText("Collapse ▲")).toBeTruthy();
    fireEvent.click(screen.getByText("Collapse ▲"));
    expect(container.querySelectorAll("tbody tr")).toHaveLength(20);
    rerender(inList(<FileContent title="Read" fileData={data} searchQuery="LINE 23" />));
    expect(container.querySelectorAll("tbody tr")).toHaveLength(25);
  });

  it("draws Markdown files as prose and text files as plain text", () => {
    const { container, rerender } = render(inList(<FileContent title="Read" fileData={{ content: "# Title", filePath: "/p/README.md" }} />));
    expect(container.querySelector("h1")?.textContent).toBe("Title");
    rerender(inList(<FileContent title="Read" fileData={{ content: "<script>x</script>", filePath: "/p/notes.txt" }} />));
    expect(container.querySelector("script")).toBeNull();
    expect(container.querySelector("pre")!.textContent).toBe("<script>x</script>");
  });

  it("keeps markup in highlighted source as text", () => {
    const { container } = render(inList(<FileContent title="Read" fileData={{ content: '<script>alert(1)</script>', filePath: "/p/a.html" }} />));
    expect(container.querySelector("script")).toBeNull();
    expect(container.querySelector("tbody")!.textContent).toBe("1<script>alert(1)</script>");
  });
});

describe("FileEditResult", () => {
  const base = { filePath: "/p/a.ts", oldString: "x", newString: "y" };

  it("copies the file after replacing the first occurrence unless all are replaced", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const { rerender } = render(inList(<FileEditResult {...base} originalFile="x x" />));
    fireEvent.click(screen.getByRole("button", { name: "Copy File After Change" }));
    expect(writeText).toHaveBeenLastCalledWith("y x");
    expect(screen.getByText("Partial Replace")).toBeTruthy();
    expect(screen.getByText("Original File Content")).toBeTruthy();
    clearExpandState();
    rerender(inList(<FileEditResult {...base} originalFile="x x" replaceAll userModified />));
    await screen.findByRole("button", { name: "Copy File After Change" });
    fireEvent.click(screen.getByRole("button", { name: "Copy File After Change" }));
    expect(writeText).toHaveBeenLastCalledWith("y y");
    expect(screen.getByText("Full Replace")).toBeTruthy();
    expect(screen.getByText("Yes").className).toContain("text-warning");
  });

  it("without the original still shows the diff, but nothing about the file after", () => {
    render(inList(<FileEditResult {...base} />));
    expect(screen.queryByRole("button", { name: "Copy File After Change" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Copy Original File" })).toBeNull();
    expect(screen.queryByText("Original File Content")).toBeNull();
    expect(screen.getByText("Changes:")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Copy Changed Result" })).toBeTruthy();
  });

  it("shares one open flag between the results of one call", () => {
    render(
      <ExpandKeyProvider value="m1">
        <FileEditResult {...base} />
        <FileEditResult {...base} filePath="/p/b.ts" />
        <FileEditResult {...base} filePath="/p/c.ts" />
      </ExpandKeyProvider>,
    );
    expect(screen.queryByText("Changes:")).toBeNull();
    fireEvent.click(screen.getAllByRole("button", { name: "File Edit Result" })[0]!);
    expect(screen.getAllByText("Changes:")).toHaveLength(3);
  });
});

describe("StructuredPatch", () => {
  it("counts the hunks and diffs the rebuilt texts", () => {
    const { container } = render(
      inList(<StructuredPatch filePath="/p/a.rs" content={"fn a() {}\nfn b() {}"} structuredPatch={[{ lines: [" fn a() {}", "-fn c() {}", "+fn b() {}"] }, { lines: ["+x"] }]} />),
    );
    expect(screen.getByText("Changes found in 2 areas")).toBeTruthy();
    expect(screen.getByText("Updated File Content")).toBeTruthy();
    const removed = [...container.querySelectorAll("[data-kind=removed]")].map((e) => e.textContent);
    expect(removed.join("")).toContain("fn c() {}");
  });
});

describe("AdvancedTextDiff", () => {
  it("starts a large diff collapsed with a summary", () => {
    render(inList(<AdvancedTextDiff oldText={"a".repeat(600)} newText={"b".repeat(600)} />));
    expect(screen.getByText(/Many changes detected/)).toBeTruthy();
    expect(screen.getByText("2 change parts, 1,200 characters total")).toBeTruthy();
    fireEvent.click(screen.getByText("Expand ▼"));
    expect(screen.getByTestId("diff-parts").children).toHaveLength(2);
  });

  it("recounts when the comparison method changes and restores the counts on the way back", () => {
    render(inList(<AdvancedTextDiff oldText="the kitten sat" newText="the sitting sat" diffMode="words" />));
    const figures = () => screen.getByText("Additions").parentElement!.parentElement!.textContent;
    const words = figures();
    expect(words).toContain("+1");
    fireEvent.click(screen.getByRole("button", { name: "Character-based" }));
    expect(figures()).toContain("+3");
    fireEvent.click(screen.getByRole("button", { name: "Word-based" }));
    expect(figures()).toBe(words);
    const added = screen.getByTestId("diff-parts").querySelector("[data-kind=added]")!;
    expect(added.getAttribute("title")).toBe("Added");
  });
});

describe("DiffViewer", () => {
  it("switches between the analysis and the split or unified line diff", () => {
    const { container } = render(inList(<DiffViewer oldText={"a\nb"} newText={"a\nc"} filePath="/p/a.ts" showAdvancedDiff />));
    expect(screen.getByText("Advanced Text Analysis")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Visual View" }));
    expect(screen.getByText("Before")).toBeTruthy();
    expect(container.querySelector("table")!.getAttribute("data-layout")).toBe("split");
    fireEvent.click(screen.getByRole("button", { name: "Switch to Unified View" }));
    expect(container.querySelector("table")!.getAttribute("data-layout")).toBe("unified");
    expect(screen.getByRole("button", { name: "Switch to Split View" }).textContent).toBe("Split");
  });

  it("highlights lines without letting their markup through", () => {
    const line = '<script>alert("x")</script>';
    const { container } = render(inList(<DiffViewer oldText={line} newText={`${line}!`} filePath="/p/page.html" defaultMode="visual" />));
    expect(container.querySelector("script")).toBeNull();
    const cells = within(container.querySelector("tbody")!).getAllByText((_, el) => el?.tagName === "TD" && el.textContent === line);
    expect(cells.length).toBeGreaterThan(0);
    expect(container.querySelector("tbody .token")).not.toBeNull();
  });
});

describe("highlightLine", () => {
  it.each([
    [undefined, "typescript", { text: "" }],
    ["   ", "typescript", { text: "   " }],
    ["<b>", "text", { text: "<b>" }],
  ])("%j in %s stays plain", (line, language, out) => {
    expect(highlightLine(line, language)).toEqual(out);
  });

  it("shows a value that is not a string as its string form, with a warning", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(highlightLine(42, "typescript")).toEqual({ text: "42" });
    expect(warn).toHaveBeenCalled();
  });

  it("escapes the line's own characters", () => {
    const out = highlightLine("<img src=x onerror=alert(1)>", "yaml");
    expect("html" in out && out.html).toContain("&lt;");
  });
});
