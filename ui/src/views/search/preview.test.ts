import { describe, expect, it } from "vitest";
import { previewSource, previewWindow } from "./preview";
import { splitHits } from "../../renderers/text/textUtils";

const long = (n: number) => "w".repeat(n);

describe("previewWindow", () => {
  it.each([
    ["match at position 10: no leading dots", `${long(10)}needle${long(10)}`, "needle", `${long(10)}needle${long(10)}`],
    ["match inside a long text: dots on both sides", `${long(100)}needle${long(100)}`, "NEEDLE", `...${long(60)}needle${long(60)}...`],
    ["match near the end: dots before only", `${long(100)}needle`, "needle", `...${long(60)}needle`],
    ["no match: the first 150", long(200), "zz", `${long(150)}...`],
    ["one-character query is no match", `${long(100)}x`, "x", `${long(100)}x`],
  ])("%s", (_, text, query, want) => {
    expect(previewWindow(text, query)).toBe(want);
  });
});

describe("previewSource", () => {
  it("walks content items, tool values and results, collapsing whitespace", () => {
    const text = previewSource({
      content: [
        { type: "text", text: "hello\n\n  there" },
        { type: "tool_use", name: "Bash", input: { command: "ls", opts: { deep: ["x"] } } },
        { type: "tool_result", content: [{ type: "text", text: "out" }] },
        { type: "image", source: { data: "  " } },
      ],
      toolUseResult: { a: { b: { c: { d: "four deep" } } }, e: { f: { g: { h: { i: "too deep" } } } } },
    } as never);
    // Other items give every string, their type included; "too deep" lies past the depth limit.
    expect(text).toBe("hello there Bash ls x text out image four deep");
  });
});

describe("literal highlight", () => {
  it.each([
    ["x A+B y a+b", "a+b", ["A+B", "a+b"]],
    ["f(X) and (x", "(x", ["(X", "(x"]],
  ])("%s / %s", (text, query, hits) => {
    expect(splitHits(text, query).filter((p) => p.hit !== undefined).map((p) => p.text)).toEqual(hits);
  });
});
