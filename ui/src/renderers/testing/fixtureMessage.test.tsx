// One assistant turn of a fixture session drawn with the block renderers the message viewer
// uses: Markdown with a table and formulas, a highlighted code block, coloured terminal output
// and the diff of an Edit call.
import { describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { initI18n } from "../../i18n";
import { ExpandKeyProvider } from "../expand/expandState";
import { DefaultExpandedProvider } from "../cards/CollapsibleCard";
import { isObject, messageText, type QuorelMessage } from "../content/model";
import { FileEditResult, type EditData } from "../files";
import { MessageContentDisplay } from "../message/MessageContentDisplay";
import { AnsiText } from "../text/AnsiText";
import session from "./editSession.json";

initI18n();

const [assistant, user] = session as QuorelMessage[];

describe("a fixture session turn", () => {
  it("shows a Markdown table, inline and display math, highlighted code, coloured output and an Edit diff", () => {
    const result = (user!.content as unknown[]).find((b) => isObject(b) && b.type === "tool_result") as { content: string };
    const { container } = render(
      <ExpandKeyProvider value={assistant!.uuid!}>
        <MessageContentDisplay content={messageText(assistant!)} messageType="assistant" />
        <ExpandKeyProvider value={user!.uuid!}>
          <DefaultExpandedProvider>
            <pre>
              <AnsiText text={result.content} />
            </pre>
            <FileEditResult {...(user!.toolUseResult as EditData)} />
          </DefaultExpandedProvider>
        </ExpandKeyProvider>
      </ExpandKeyProvider>,
    );

    // The turn is longer than the bubble's preview.
    fireEvent.click(screen.getByText("Show more..."));
    expect(container.querySelectorAll("table tbody tr").length).toBeGreaterThanOrEqual(2);
    expect(container.querySelectorAll(".katex-display")).toHaveLength(1);
    expect(container.querySelectorAll(".katex").length).toBe(2);
    const code = [...container.querySelectorAll("pre")].find((p) => p.textContent?.includes("export const rate"))!;
    expect(code.querySelector(".token.keyword")).not.toBeNull();

    const green = [...container.querySelectorAll("span[style]")].find((s) => s.textContent === "✓ 3 tests passed") as HTMLElement;
    expect(green.style.color).toBe("rgb(0, 170, 0)");

    // The edit starts in the analysis view: its parts show the removed and added text.
    expect(container.querySelector("[data-kind=removed]")!.textContent).toContain("1");
    expect(container.querySelector("[data-kind=added]")!.textContent).toContain("2");
    expect(container.textContent).toContain("Original File Content");
  });
});
