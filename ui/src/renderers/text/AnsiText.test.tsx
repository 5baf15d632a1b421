import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { AnsiText, ansiToHtml } from "./AnsiText";

describe("AnsiText", () => {
  it("keeps markup in the log as text", () => {
    const { container } = render(<AnsiText text={'\u001b[31m<script>alert(1)</script>\u001b[0m <img src=x onerror="y">'} />);
    expect(container.querySelector("script, img")).toBeNull();
    expect(container.textContent).toBe('<script>alert(1)</script> <img src=x onerror="y">');
  });

  it("colours with the terminal palette and links addresses", () => {
    const html = ansiToHtml("\u001b[31mred\u001b[0m \u001b[38;5;196mcube\u001b[0m \u001b[38;5;240mgrey\u001b[0m see https://a.io/x).");
    expect(html).toContain('<span style="color:#A00">red</span>');
    expect(html).toContain('<span style="color:#ff0000">cube</span>');
    expect(html).toContain('<span style="color:#585858">grey</span>');
    const { container } = render(<AnsiText text={"see https://a.io/x)."} />);
    const a = container.querySelector("a.ansi-url")!;
    expect(a.getAttribute("href")).toBe("https://a.io/x");
    expect(container.textContent).toBe("see https://a.io/x).");
  });

  it("does not let an address break out of its attribute", () => {
    const { container } = render(<AnsiText text={'https://a.io/"onmouseover="x'} />);
    const links = container.querySelectorAll("a");
    expect(links).toHaveLength(1);
    expect(links[0]!.getAttributeNames().sort()).toEqual(["class", "href"]);
  });
});
