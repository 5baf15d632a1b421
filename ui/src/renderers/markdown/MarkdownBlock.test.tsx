import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render } from "@testing-library/react";
import { initI18n } from "../../i18n";
import { opened, RecordingOpener } from "../testing/recordingOpener";

import { MarkdownBlock } from "./MarkdownBlock";
import { imageSourceKind, safeLinkHref } from "./safeUrls";

initI18n();
afterEach(() => {
  cleanup();
  opened.length = 0;
});

const PNG = "data:image/png;base64,iVBORw0KGgo=";

describe("MarkdownBlock", () => {
  it.each([
    ["raw HTML", "before <script>alert(1)</script> after\n\n<img src=x onerror=alert(1)>"],
    ["a code span", "run `<script>alert(1)</script>`"],
    ["inline math", "$\\text{<script>alert(1)</script>}$"],
    ["display math", "$$\n\\text{<script>alert(1)</script>}\n$$"],
    ["a math fence", "```math\n\\text{<script>}\n```"],
    ["TeX that asks for markup", "$\\htmlData{x=<script>}{y}$ $\\href{javascript:alert(1)}{z}$"],
  ])("never turns %s into elements", (_name, text) => {
    const { container } = render(<MarkdownBlock text={text} />);
    expect(container.querySelector("script, img, iframe, [onerror]")).toBeNull();
    for (const el of container.querySelectorAll("[href]")) expect(el.getAttribute("href")).not.toMatch(/javascript/i);
  });

  it("keeps a script quoted in code or math as visible text", () => {
    const { container } = render(<MarkdownBlock text={"`<script>x</script>` and $\\text{<script>}$"} />);
    expect(container.querySelector("code")!.textContent).toBe("<script>x</script>");
    expect(container.querySelector(".katex")!.textContent).toContain("<script>");
  });

  it("typesets math, and shows what cannot be typeset as red source", () => {
    const { container } = render(<MarkdownBlock text={"$x^2$ and $$\\frac{1}{2}$$ and $\\unknowncmd{y}$"} />);
    expect(container.querySelectorAll(".katex").length).toBeGreaterThanOrEqual(3);
    const err = render(<MarkdownBlock text={"$\\def\\a{\\a\\a}\\a$"} />).container.querySelector(".katex-error");
    expect(err).not.toBeNull();
    expect((err as HTMLElement).style.color).toBe("rgb(204, 0, 0)");
  });

  it.each([
    ["[a](javascript:alert(1))", null],
    ["[a](JavaScript:alert(1))", null],
    ["[a](data:text/html,<b>x</b>)", null],
    ["[a](file:///etc/passwd)", null],
    ["[a](/relative)", null],
    ["[a](https://a.io/x)", "https://a.io/x"],
    ["[a](mailto:me@a.io)", "mailto:me@a.io"],
    ["see https://a.io/auto", "https://a.io/auto"],
  ])("links %s only to allowed addresses", (text, href) => {
    const { container } = render(<MarkdownBlock text={text} />);
    const links = container.querySelectorAll("a");
    if (href === null) {
      expect(links).toHaveLength(0);
      expect(container.textContent).toContain("a");
    } else {
      expect(links).toHaveLength(1);
      expect(links[0]!.getAttribute("href")).toBe(href);
    }
  });

  it("opens a link through the opener instead of navigating", () => {
    const { container } = render(<MarkdownBlock text="[go](https://a.io/go)" />, { wrapper: RecordingOpener });
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    container.querySelector("a")!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(opened).toEqual(["https://a.io/go"]);
  });

  it.each([
    [`![i](${PNG})`, "img", PNG],
    ["![i](data:image/svg+xml;base64,PHN2Zz4=)", null, null],
    ["![i](data:text/html;base64,PHNjcmlwdD4=)", null, null],
    ["![i](javascript:alert(1))", null, null],
    ["![i](file:///tmp/a.png)", null, null],
    ["![i](https://a.io/a.png)", "button", null],
  ])("draws image %s only from allowed sources", (text, shown, src) => {
    const { container } = render(<MarkdownBlock text={text} />);
    const img = container.querySelector("img");
    const button = container.querySelector("button");
    expect(img ? "img" : button ? "button" : null).toBe(shown);
    if (src) expect(img!.getAttribute("src")).toBe(src);
  });

  it("loads a remote image only after a click", () => {
    const { container, getByRole } = render(<MarkdownBlock text="![chart](https://a.io/a.png)" />);
    expect(container.querySelector("img")).toBeNull();
    fireEvent.click(getByRole("button", { name: /Load remote image: chart/ }));
    expect(container.querySelector("img")!.getAttribute("src")).toBe("https://a.io/a.png");
  });

  it("renders tables, task lists and strike-through", () => {
    const { container } = render(<MarkdownBlock text={"| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n\n~~gone~~"} />);
    expect(container.querySelectorAll("td")).toHaveLength(2);
    expect(container.querySelector('input[type="checkbox"]')).not.toBeNull();
    expect(container.querySelector("del")!.textContent).toBe("gone");
  });
});

describe("safe addresses", () => {
  it.each([
    [" https://a.io ", "https://a.io"],
    ["HTTP://a.io", "HTTP://a.io"],
    ["mailto:x@y", "mailto:x@y"],
    ["javascript:x", null],
    ["vbscript:x", null],
    ["", null],
  ])("link %j", (url, expected) => expect(safeLinkHref(url)).toBe(expected));

  it.each([
    ["data:image/png;base64,AA", "data"],
    ["data:image/jpeg;base64,AA", "data"],
    ["data:image/gif,AA", "data"],
    ["data:image/webp;base64,AA", "data"],
    ["data:image/bmp;base64,AA", "data"],
    ["data:image/svg+xml;base64,AA", null],
    ["data:image/pngx;base64,AA", null],
    ["https://a.io/a.png", "remote"],
    ["blob:https://a.io/1", null],
    ["//a.io/a.png", null],
  ])("image %j", (url, expected) => expect(imageSourceKind(url)).toBe(expected));
});

describe("MarkdownBlock tables and code", () => {
  const table = (rows: number) => ["| a | b |", "|---|---|", ...Array.from({ length: rows }, (_, i) => `| ${i} | x |`)].join("\n");

  it("shows two rows of a long table until opened, and all tables of a message open together", async () => {
    const { ExpandKeyProvider, clearExpandState } = await import("../expand/expandState");
    clearExpandState();
    const { container, getAllByRole } = render(
      <ExpandKeyProvider value="m1">
        <MarkdownBlock text={`${table(5)}\n\ntext\n\n${table(4)}`} collapsibleTables />
      </ExpandKeyProvider>,
    );
    const bodyRows = () => [...container.querySelectorAll("table")].map((t) => t.querySelectorAll("tbody tr").length);
    expect(bodyRows()).toEqual([2, 2]);
    const buttons = getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(["Show 3 more rows...", "Show 2 more rows..."]);
    fireEvent.click(buttons[1]!);
    expect(bodyRows()).toEqual([5, 4]);
    expect(getAllByRole("button").map((b) => b.textContent)).toEqual(["Show less", "Show less"]);
  });

  it("leaves short tables alone", () => {
    const { container } = render(<MarkdownBlock text={table(2)} collapsibleTables={false} />);
    expect(container.querySelectorAll("tbody tr")).toHaveLength(2);
    expect(container.querySelector("button")).toBeNull();
  });

  it("highlights a fenced block with a language and keeps its markup as text", () => {
    const { container } = render(<MarkdownBlock text={"```html\n<script>alert(1)</script>\n```\n\n```\nplain\n```"} />);
    expect(container.querySelector("script")).toBeNull();
    const pres = container.querySelectorAll("pre");
    expect(pres[0]!.querySelector(".token")).not.toBeNull();
    expect(pres[0]!.textContent).toBe("<script>alert(1)</script>");
    expect(pres[1]!.querySelector(".token")).toBeNull();
  });
});
