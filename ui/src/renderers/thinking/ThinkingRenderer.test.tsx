import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { initI18n } from "../../i18n";
import { ExpandKeyProvider, clearExpandState } from "../expand/expandState";
import { RedactedThinkingRenderer, ThinkingRenderer, thinkingPreview } from "./ThinkingRenderer";

initI18n();
beforeEach(() => clearExpandState());
afterEach(cleanup);

describe("thinkingPreview", () => {
  it.each([
    ["short", "short"],
    ["first\nsecond", "first..."],
    ["x".repeat(101), `${"x".repeat(100)}...`],
    ["x".repeat(100), "x".repeat(100)],
  ])("%j → %j", (text, preview) => expect(thinkingPreview(text)).toBe(preview));
});

describe("ThinkingRenderer", () => {
  const scoped = (node: React.ReactNode) => <ExpandKeyProvider value="m">{node}</ExpandKeyProvider>;

  it("draws nothing for an empty text", () => {
    const { container } = render(scoped(<ThinkingRenderer thinking="" index={0} />));
    expect(container.innerHTML).toBe("");
  });

  it("opens on click, per block index", () => {
    render(scoped(<><ThinkingRenderer thinking={"plan\nstep two"} index={0} /><ThinkingRenderer thinking="other" index={1} /></>));
    const [first, second] = screen.getAllByRole("button");
    expect(first!.textContent).toBe("Thoughtsplan...");
    fireEvent.click(first!);
    expect(first!.getAttribute("aria-expanded")).toBe("true");
    expect(second!.getAttribute("aria-expanded")).toBe("false");
    expect(screen.getByText(/step two/)).toBeTruthy();
  });

  it("opens by itself on a search hit and marks it", () => {
    const { container } = render(scoped(<ThinkingRenderer thinking={"plan\nSTEP two"} index={0} searchQuery="step" isCurrentMatch currentMatchIndex={0} />));
    expect(container.querySelector("mark[data-search-highlight=current]")!.textContent).toBe("STEP");
  });
});

describe("RedactedThinkingRenderer", () => {
  it("shows the start of the opaque data as text", () => {
    const data = "<script>alert(1)</script>" + "A".repeat(200);
    const { container } = render(<ExpandKeyProvider value="m"><RedactedThinkingRenderer data={data} /></ExpandKeyProvider>);
    expect(container.querySelector("script")).toBeNull();
    expect(screen.getByText("Redacted Thinking")).toBeTruthy();
    expect(screen.getByText(`${data.slice(0, 100)}...`)).toBeTruthy();
  });
});
