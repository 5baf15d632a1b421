import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { initI18n } from "../../i18n";
import { HighlightedCode } from "./HighlightedCode";

initI18n();

describe("HighlightedCode", () => {
  it.each([
    ["html", '<script>alert(1)</script><img src=x onerror="y">'],
    ["javascript", 'el.innerHTML = "<script>alert(1)</script>";'],
    ["no-such-language", "<script>alert(1)</script>"],
  ])("keeps markup in %s code as text", (language, code) => {
    const { container } = render(<HighlightedCode code={code} language={language} isDarkMode />);
    expect(container.querySelector("script, img")).toBeNull();
    expect(container.querySelector("pre")!.textContent).toBe(code);
  });

  it("colours tokens without painting their backgrounds", () => {
    const { container } = render(<HighlightedCode code={"const a = 1;\nlet b = 2;"} language="typescript" isDarkMode />);
    const pre = container.querySelector("pre")!;
    expect(pre.style.backgroundColor).toBe("rgb(30, 30, 30)");
    expect(pre.style.margin).toBe("0px");
    expect(pre.children).toHaveLength(2);
    const keyword = [...pre.querySelectorAll("span")].find((s) => s.textContent === "const")!;
    expect(keyword.className).toContain("keyword");
    expect(keyword.style.color).not.toBe("");
    expect(keyword.style.backgroundColor).toBe("transparent");
  });

  it.each([
    [true, "rgb(30, 30, 30)", "rgb(212, 212, 212)"],
    [false, "rgb(255, 255, 255)", "rgb(0, 0, 0)"],
  ])("uses the base colours of the dark=%s theme", (dark, bg, fg) => {
    const { container } = render(<HighlightedCode code="x" language="text" isDarkMode={dark} />);
    const pre = container.querySelector("pre")!;
    expect([pre.style.backgroundColor, pre.style.color]).toEqual([bg, fg]);
  });

  it("does not highlight code over the limit", () => {
    const code = "<script>".repeat(7500);
    const { container } = render(<HighlightedCode code={code} language="html" isDarkMode={false} style={{ fontSize: 11 }} />);
    expect(container.textContent).toContain("Syntax highlighting disabled for large content (58.6 KB)");
    const pre = container.querySelector("pre")!;
    expect(pre.querySelector("span")).toBeNull();
    expect(pre.textContent).toBe(code);
    expect(pre.style.fontSize).toBe("11px");
  });
});

describe("grammars beyond the highlighter's bundle", () => {
  it.each(["shell", "bash", "scss", "java", "php", "ruby", "dockerfile", "toml", "ini", "makefile"])("tokenises %s", (language) => {
    const code = { shell: "echo $HOME", bash: "echo $HOME", scss: "$a: 1px; .b { c: $a; }", java: "public class A {}", php: "<?php echo 1; ?>", ruby: "def a; end", dockerfile: "FROM debian", toml: "[a]\nb = 1", ini: "[a]\nb=1", makefile: "all:\n\techo x" }[language]!;
    const { container } = render(<HighlightedCode code={code} language={language} isDarkMode />);
    expect(container.querySelector("span.token")).not.toBeNull();
    // Lines are separate elements, so the text holds no line breaks.
    expect(container.querySelector("pre")!.textContent).toBe(code.replace(/\n/g, ""));
  });
});
