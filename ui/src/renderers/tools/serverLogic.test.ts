import { describe, expect, it } from "vitest";
import { documentKind, errorCodeKey, mcpContent, previewText, readStepTokens, serverError, stepChips, webFetchPreview } from "./serverLogic";

describe("server-side error codes", () => {
  it.each([
    ["webFetch", "url_too_long", "tools.serverError.url_too_long"],
    ["webFetch", "unavailable", "tools.serverError.unavailable"],
    ["webFetch", "quota_exceeded", null],
    ["webSearch", "url_too_long", null],
    ["textEditor", "file_not_found", "tools.serverError.file_not_found"],
    ["codeExecution", "file_not_found", null],
    ["toolSearch", "no_results", "tools.serverError.no_results"],
  ] as const)("%s with %s", (kind, code, expected) => {
    expect(errorCodeKey(kind, code)).toBe(expected);
  });

  it("tells error contents from successes", () => {
    expect(serverError("webFetch", { type: "web_fetch_tool_error", error_code: "x" })).not.toBeNull();
    expect(serverError("webFetch", { type: "web_fetch_result", url: "u" })).toBeNull();
    expect(serverError("webSearch", [{ title: "t" }])).toBeNull();
    expect(serverError("codeExecution", { error_code: "unavailable" })).not.toBeNull();
    expect(serverError("codeExecution", { stdout: "" })).toBeNull();
    expect(serverError("mcp", "boom", true)).toEqual({ content: "boom" });
    expect(serverError("mcp", "fine", false)).toBeNull();
  });
});

describe("web fetch preview", () => {
  it("keeps a short text whole", () => {
    const text = "x".repeat(400);
    expect(webFetchPreview({ type: "text", data: text })).toEqual({ kind: "text", text });
  });

  it("keeps whole lines within 500 characters and ends with an ellipsis", () => {
    const text = Array.from({ length: 200 }, (_, i) => `line ${i}`).join("\n");
    const preview = previewText(text);
    expect(preview.endsWith("\n...")).toBe(true);
    const kept = preview.slice(0, -4);
    expect(kept.length).toBeLessThanOrEqual(500);
    expect(text.startsWith(`${kept}\n`)).toBe(true);
    expect(text.slice(kept.length + 1).split("\n")[0]!.length + kept.length + 1).toBeGreaterThan(500 - 1);
  });

  it("always takes the first line, even when it is longer than the limit", () => {
    expect(previewText(`${"a".repeat(600)}\nb`)).toBe(`${"a".repeat(600)}\n...`);
  });

  it("drops the trailing fence of an unclosed code block", () => {
    const text = `intro\n\n\`\`\`ts\n${"z".repeat(600)}`;
    expect(previewText(text)).toBe("intro\n...");
    const closed = `intro\n\`\`\`\ncode\n\`\`\`\ntail\n${"z".repeat(600)}`;
    expect(previewText(closed)).toBe("intro\n```\ncode\n```\ntail\n...");
  });

  it("names PDFs and ignores other sources", () => {
    expect(webFetchPreview({ type: "base64", media_type: "application/pdf", data: "x" })).toEqual({ kind: "pdf" });
    expect(webFetchPreview({ type: "base64", media_type: "image/png" })).toBeNull();
    expect(webFetchPreview(undefined)).toBeNull();
  });
});

describe("documents and MCP contents", () => {
  it.each([
    [{ type: "base64", media_type: "application/pdf", data: "x" }, { kind: "pdf" }],
    [{ type: "text", media_type: "text/plain", data: "a".repeat(501) }, { kind: "text", preview: `${"a".repeat(500)}...` }],
    [{ type: "text", media_type: "text/plain", data: "short" }, { kind: "text", preview: "short" }],
    [{ type: "url", url: "https://a.io/x.pdf" }, { kind: "url", url: "https://a.io/x.pdf" }],
    [{ type: "file", file_id: "f" }, { kind: "other" }],
  ])("document source %j", (source, expected) => {
    expect(documentKind(source)).toEqual(expected);
  });

  it.each([
    ["plain", { kind: "text", text: "plain" }],
    [{ type: "text", text: "t" }, { kind: "text", text: "t" }],
    [{ type: "image", data: "AA", mimeType: "image/png" }, { kind: "image", url: "data:image/png;base64,AA" }],
    [{ type: "image", data: "AA" }, { kind: "json", value: { type: "image", data: "AA" } }],
    [{ type: "resource", uri: "file:///a" }, { kind: "resource", uri: "file:///a" }],
    [{ type: "audio" }, { kind: "json", value: { type: "audio" } }],
    [5, { kind: "none" }],
  ])("MCP content %j", (content, expected) => {
    expect(mcpContent(content)).toEqual(expected);
  });
});

describe("step token chips", () => {
  it.each([
    [{}, []],
    [{ input: 0, output: 0, cache_write: 0 }, []],
    [{ cache_write: 12 }, [{ label: "cache", value: 12 }]],
    [
      { input: 1, output: 2, reasoning: 0, cache_read: 3, cache_write: 4 },
      [
        { label: "in", value: 1 },
        { label: "out", value: 2 },
        { label: "cache", value: 7 },
      ],
    ],
  ])("tokens %j", (tokens, expected) => {
    expect(stepChips(readStepTokens(tokens))).toEqual(expected);
  });
});
