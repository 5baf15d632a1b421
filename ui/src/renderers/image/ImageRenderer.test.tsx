import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { initI18n } from "../../i18n";
import { opened, RecordingOpener } from "../testing/recordingOpener";

import { ImageRenderer, downloadName } from "./ImageRenderer";

initI18n();
afterEach(() => {
  cleanup();
  opened.length = 0;
  vi.restoreAllMocks();
});

const PNG = "data:image/png;base64,iVBORw0KGgo=";

describe("downloadName", () => {
  it.each([
    [PNG, "png"],
    ["data:image/jpeg;base64,AAAA", "jpg"],
    ["data:image/GIF;base64,AAAA", "gif"],
    ["data:image/webp;base64,AAAA", "webp"],
    ["data:image/bmp;base64,AAAA", "bmp"],
  ])("%s saves as .%s", (url, ext) => {
    expect(downloadName(url, 1234)).toBe(`quorel-image-1234.${ext}`);
  });
});

describe("ImageRenderer", () => {
  it.each([
    "javascript:alert(1)",
    "data:image/svg+xml;base64,PHN2Zz48c2NyaXB0PmFsZXJ0KDEpPC9zY3JpcHQ+PC9zdmc+",
    "data:text/html,<script>alert(1)</script>",
    "file:///etc/passwd",
  ])("refuses %s and shows the address as text", (url) => {
    const { container } = render(<ImageRenderer imageUrl={url} />);
    expect(container.querySelector("img, script")).toBeNull();
    expect(screen.getByText("Cannot load image")).toBeTruthy();
    expect(screen.getByText(url)).toBeTruthy();
  });

  it("loads a remote image only after a click, and falls back when it fails", () => {
    const url = "https://example.com/cat.png";
    const { container } = render(<ImageRenderer imageUrl={url} />);
    expect(container.querySelector("img")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Load remote image/ }));
    const img = container.querySelector("img")!;
    expect(img.getAttribute("src")).toBe(url);
    expect(img.getAttribute("alt")).toBe("Quorel generated image");
    expect(screen.getByRole("status")).toBeTruthy();
    fireEvent.error(img);
    expect(screen.getByText("Cannot load image")).toBeTruthy();
    expect(screen.getByText(url)).toBeTruthy();
  });

  it("opens full screen, locks page scrolling and restores it on Escape", () => {
    document.body.style.overflow = "auto";
    const { container } = render(<ImageRenderer imageUrl={PNG} alt="chart" />);
    fireEvent.load(container.querySelector("img")!);
    fireEvent.click(screen.getByRole("button", { name: "View fullscreen" }));
    expect(screen.getByRole("dialog", { name: "View fullscreen" })).toBeTruthy();
    expect(document.body.style.overflow).toBe("hidden");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.body.style.overflow).toBe("auto");
  });

  it("saves a data image under its own extension and opens a remote one outside", () => {
    const clicked: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this);
    });
    const jpeg = "data:image/jpeg;base64,AAAA";
    const { container, rerender } = render(<ImageRenderer imageUrl={jpeg} />, { wrapper: RecordingOpener });
    fireEvent.load(container.querySelector("img")!);
    fireEvent.click(screen.getByRole("button", { name: "Download image" }));
    expect(clicked[0]!.download).toMatch(/^quorel-image-\d+\.jpg$/);
    expect(clicked[0]!.isConnected).toBe(false);

    rerender(<ImageRenderer imageUrl="https://example.com/a.webp" />);
    fireEvent.click(screen.getByRole("button", { name: /Load remote image/ }));
    fireEvent.load(container.querySelector("img")!);
    fireEvent.click(screen.getByRole("button", { name: "Download image" }));
    expect(opened).toEqual(["https://example.com/a.webp"]);
  });
});
