import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { initI18n } from "../../i18n";
import { ExpandKeyProvider, clearExpandState } from "../expand/expandState";
import { MessageContentDisplay } from "./MessageContentDisplay";
import { firstImageReference, previewText, textKind, withoutCode } from "./messageText";

initI18n();
beforeEach(() => clearExpandState());
afterEach(cleanup);

const PNG = "data:image/png;base64,iVBORw0KGgo=";
const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i + 1}`);
const show = (content: unknown, messageType: string, searchQuery = "") =>
  render(
    <ExpandKeyProvider value="m1">
      <MessageContentDisplay content={content} messageType={messageType} searchQuery={searchQuery} isCurrentMatch currentMatchIndex={0} />
    </ExpandKeyProvider>,
  );

describe("message text helpers", () => {
  it.each([
    ["<task-notification><task-id>1</task-id></task-notification>", "task-notification"],
    ["<command-name>/x</command-name>", "command"],
    ["<bash-stdout>ok</bash-stdout>", "command"],
    ["see `<command-name>/x</command-name>`", "plain"],
    ["```\n<task-notification>x</task-notification>\n```\nafter", "plain"],
    ["~~~xml\n<command-args>a</command-args>\n~~~", "plain"],
    ["<command-name>unclosed", "plain"],
  ])("%j is %s", (text, kind) => expect(textKind(text)).toBe(kind));

  it("removes an unclosed fence to the end of the text", () => {
    expect(withoutCode("a\n```\n<b>\n")).toBe("a\n");
  });

  it.each([
    [`look ${PNG} here`, PNG, "look  here"],
    ["see https://x.org/a/B.PNG now", "https://x.org/a/B.PNG", "see  now"],
    ["https://x.org/a.pngx", null, null],
    ["no image", null, null],
  ])("finds the first image in %j", (text, url, rest) => {
    expect(firstImageReference(text)).toEqual(url === null ? null : { url, rest });
  });

  it.each([
    [lines(12).join("\n"), null],
    [lines(13).join("\n"), lines(12).join("\n")],
    [[...lines(9), "", "", "```ts", "x"].join("\n"), lines(9).join("\n")],
    [[...lines(9), "```", "code", "```", "after"].join("\n"), [...lines(9), "```", "code", "```"].join("\n")],
  ])("previews %#", (text, preview) => expect(previewText(text)).toBe(preview));
});

describe("MessageContentDisplay", () => {
  it("draws nothing for empty or non-text content", () => {
    expect(show("", "user").container.textContent).toBe("");
    cleanup();
    expect(show([{ type: "text", text: "x" }], "user").container.textContent).toBe("");
  });

  it("shows 12 of 13 lines until asked, and all of them with hits while searching", () => {
    const text = lines(13).join("\n");
    const { container, unmount } = show(text, "assistant");
    expect(container.textContent).not.toContain("line 13");
    fireEvent.click(screen.getByText("Show more..."));
    expect(container.textContent).toContain("line 13");
    expect(screen.getByText("Show less")).toBeTruthy();
    unmount();
    clearExpandState();
    const searched = show(text, "assistant", "line 1");
    expect(searched.container.textContent).toContain("line 13");
    expect(screen.queryByText("Show more...")).toBeNull();
    expect(searched.container.querySelectorAll("mark").length).toBe(5);
    expect(searched.container.querySelector("mark[data-search-highlight=current]")).not.toBeNull();
  });

  it("draws user text as text and assistant text as Markdown", () => {
    const user = show("**bold** <b>x</b>", "user");
    expect(user.container.querySelector("strong, b")).toBeNull();
    expect(user.container.querySelector("[data-role=user]")!.textContent).toContain("**bold** <b>x</b>");
    cleanup();
    const assistant = show("**bold** <script>alert(1)</script>", "assistant");
    expect(assistant.container.querySelector("strong")!.textContent).toBe("bold");
    expect(assistant.container.querySelector("script")).toBeNull();
  });

  it("draws a text that is an image address as an image, behind a click", () => {
    const url = "https://example.com/shot.png";
    const { container } = show(url, "user");
    fireEvent.click(screen.getByRole("button", { name: /Load remote image/ }));
    fireEvent.error(container.querySelector("img")!);
    expect(screen.getByText("Cannot load image")).toBeTruthy();
    expect(screen.getByText(url)).toBeTruthy();
  });

  it("draws an image found inside a text above the rest of the text", () => {
    const { container } = show(`before ${PNG} after`, "user");
    const img = container.querySelector("img")!;
    expect(img.getAttribute("src")).toBe(PNG);
    const bubble = container.querySelector("[data-role=user]")!;
    expect(bubble.textContent).toContain("before  after");
    expect(img.compareDocumentPosition(bubble) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it("hands command and task texts to their renderers", () => {
    show("<command-name>/init</command-name>", "user");
    expect(screen.getByText("/init")).toBeTruthy();
    cleanup();
    show("<task-notification><task-id>t1</task-id><summary>built</summary></task-notification>", "user");
    expect(screen.getByText("Parallel Tasks")).toBeTruthy();
  });

  it("copies the whole raw text from a bubble", () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const text = lines(20).join("\n");
    show(text, "user");
    fireEvent.click(screen.getByRole("button", { name: "Copy Message" }));
    expect(writeText).toHaveBeenCalledWith(text);
  });
});
