import { afterEach, describe, expect, it, vi } from "vitest";
import {
  breakdownCoverage,
  buildResumeCommand,
  canResume,
  entrypointKind,
  inCatalogueOrder,
  isArchivedSession,
  isUnpricedProvider,
  matchesSourceFilter,
  normalizeProviderId,
  parseResumeArgs,
  providerBadge,
  providerCapabilities,
  providerDisplayName,
  resumePreview,
  resumePreviewEntrypoint,
  wslCapableProviders,
} from "./providers";

afterEach(() => vi.unstubAllGlobals());

describe("provider ids", () => {
  it("treats an absent or unknown provider as the primary one for name and badge, but offers it no actions", () => {
    const t = (_k: string, o: { defaultValue: string }) => o.defaultValue;
    for (const id of [undefined, null, "foo"]) {
      expect(normalizeProviderId(id)).toBe("quorel");
      expect(providerDisplayName(t, id)).toBe("Quorel Code");
      expect(providerBadge(id).base).toBe("amber-500");
    }
    expect(Object.values(providerCapabilities("foo")).some(Boolean)).toBe(false);
    expect(Object.values(providerCapabilities(undefined)).some(Boolean)).toBe(false);
    expect(providerCapabilities("quorel")).toEqual({
      supportsConversationBreakdown: true,
      supportsNativeRename: true,
      supportsResumeCommand: true,
      supportsSessionDeletion: true,
      supportsArchiveCreation: true,
      supportsRecentEdits: true,
    });
  });

  it("lists ids in catalogue order, dropping unknown ones and repeats", () => {
    expect(inCatalogueOrder(["zed", "quorel", "foo", "aider", "zed", "cursor-agent", "cursor"])).toEqual([
      "aider",
      "quorel",
      "cursor",
      "cursor-agent",
      "zed",
    ]);
  });

  it("uses the cursorAgent key for cursor-agent", () => {
    const t = vi.fn((k: string, o: { defaultValue: string }) => `${k}|${o.defaultValue}`);
    expect(providerDisplayName(t, "cursor-agent")).toBe("common.provider.cursorAgent|Cursor Agent");
  });
});

describe("provider facts the views ask", () => {
  it("knows archived sessions by their provider's folder, on either separator", () => {
    for (const [provider, file_path, archived] of [
      ["codex", "/h/.codex/archived_sessions/2025/rollout-a.jsonl", true],
      ["codex", "C:\\h\\.codex\\archived_sessions\\rollout-a.jsonl", true],
      ["codex", "/h/.codex/sessions/archived_sessions.jsonl", false],
      ["quorel", "/h/archived_sessions/a.jsonl", false],
      [null, "/h/archived_sessions/a.jsonl", false],
    ] as const)
      expect(isArchivedSession({ provider, file_path }), `${provider} ${file_path}`).toBe(archived);
  });

  it("leaves the usage of some providers unpriced, their ids as the rows give them", () => {
    expect(["cursor", " Copilot ", "OPENCODE", "cursor-agent"].every(isUnpricedProvider)).toBe(true);
    expect(["quorel", "codex", "", "unknown"].some(isUnpricedProvider)).toBe(false);
  });

  it("previews a resume command for an entrypoint its sessions name only where the command follows it", () => {
    const sessions = [
      { provider: "kimi", entrypoint: null },
      { provider: "copilot", entrypoint: "copilot-vscode" },
      { provider: "kimi", entrypoint: "kimi-code-cli" },
    ];
    expect(resumePreviewEntrypoint("kimi", sessions)).toBe("kimi-code-cli");
    expect(resumePreviewEntrypoint("kimi", [])).toBeUndefined();
    expect(resumePreviewEntrypoint("copilot", sessions)).toBeUndefined();
  });

  it("asks the search inside WSL for the providers that read there, in catalogue order", () => {
    expect(wslCapableProviders(["copilot", "codex", "quorel", "foo"])).toEqual(["quorel", "copilot"]);
    expect(wslCapableProviders(["codex"])).toEqual([]);
  });
});

describe("entrypoints and source filter", () => {
  it.each([
    ["cli", "cli"],
    ["kimi-code-cli", "cli"],
    ["copilot-vscode", "vscode"],
    ["quorel-desktop", "desktop"],
    ["sdk-ts", null],
    [undefined, null],
    ["toString", null],
  ])("%s -> %s", (ep, kind) => expect(entrypointKind(ep)).toBe(kind));

  it("accepts everything under all and only the matching kind otherwise", () => {
    expect(matchesSourceFilter("all", undefined)).toBe(true);
    expect(matchesSourceFilter("vscode", "quorel-vscode")).toBe(true);
    expect(matchesSourceFilter("cli", "quorel-vscode")).toBe(false);
    expect(matchesSourceFilter("cli", undefined)).toBe(false);
  });
});

describe("buildResumeCommand", () => {
  it.each([
    ["quorel", "abc-123", null, null, ["--model", "x"], "quorel --model x --resume abc-123"],
    ["codex", "abc", null, null, "  --model x ", "codex --model x resume abc"],
    ["copilot", "abc", null, "copilot-cli", null, "copilot --resume=abc"],
    ["copilot", "abc", null, "copilot-vscode", null, null],
    ["forgecode", "abc", null, null, null, "forge conversation resume abc"],
    ["kimi", "abc", null, "kimi-code-vscode", null, "kimi -S abc"],
    ["kimi", "abc", null, undefined, null, "kimi -r abc"],
    ["vibe", "abc", null, null, ["", "-v", ""], "vibe -v --resume abc"],
    ["gemini", "abc", null, null, null, null],
    ["foo", "abc", null, null, null, null],
    ["quorel", "abc.def", null, null, null, null],
    ["quorel", "", null, null, null, null],
    ["quorel", "abc-123", "/home/u/it's", null, "--model x", "cd '/home/u/it'\\''s' && quorel --model x --resume abc-123"],
  ] as const)("%s %s in %s (%s, %j)", (provider, id, folder, ep, extra, want) => {
    expect(buildResumeCommand(provider, id, folder, ep, extra as string | string[] | null)).toBe(want);
  });

  it("wraps in PowerShell with doubled quotes on Windows", () => {
    vi.stubGlobal("navigator", { userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64)" });
    expect(buildResumeCommand("quorel", "abc", "C:\\it's")).toBe(
      `powershell.exe -NoProfile -Command "Set-Location -LiteralPath 'C:\\it''s'; quorel --resume abc"`,
    );
  });

  it("knows which sessions can be resumed", () => {
    expect(canResume("copilot", "copilot-vscode")).toBe(false);
    expect(canResume("copilot", "copilot-cli")).toBe(true);
    expect(canResume("gemini", "cli")).toBe(false);
    expect(canResume(undefined, "cli")).toBe(false);
  });
});

describe("parseResumeArgs", () => {
  it.each([
    ["", true, undefined, false],
    ["--Dangerously-Skip-Permissions", true, undefined, true],
    ["--no-verify --model x", true, undefined, true],
    ["--model x; rm -rf", false, "metacharacters", false],
    ["a\tb", false, "metacharacters", false],
    [Array.from({ length: 33 }, () => "x").join(" "), false, "maxTokens", false],
    ["x".repeat(129), false, "tokenTooLong", false],
    ["--model=é", false, "invalidCharacters", false],
    ["--model=a/b:c,d+e_f.g", true, undefined, false],
  ])("%j -> valid %s code %s dangerous %s", (text, valid, code, dangerous) => {
    const r = parseResumeArgs(text);
    expect(r.isValid).toBe(valid);
    expect(r.errorCode).toBe(code);
    expect(r.hasDangerousFlag).toBe(dangerous);
    if (!valid) expect(r.tokens).toEqual([]);
  });

  it("words its messages exactly", () => {
    expect(parseResumeArgs("a;b").error).toBe('Shell metacharacters (; & | $ ` < > \\ ! " \' ( ) etc.) are not allowed.');
    const long = parseResumeArgs("abcdefghijklmnopqrstuvwxyz".repeat(5));
    expect(long.errorParam).toBe("abcdefghijklmnopqrst");
    expect(long.error).toBe('Argument exceeds 128 characters: "abcdefghijklmnopqrst..."');
    expect(parseResumeArgs("--x ~").error).toBe('Argument contains invalid characters: "~"');
    expect(parseResumeArgs("--dangerously-x").warning).toBe("Warning: Flags like --dangerously-* disable permission checks.");
  });
});

describe("resumePreview", () => {
  it.each([
    ["quorel", "--model x", "quorel --model x --resume <id>"],
    ["copilot", "", "copilot --resume=<id>"],
    ["gemini", "-v", "gemini -v --resume <id>"],
    ["quorel", "bad;", "quorel --resume <id>"],
  ])("%s %j -> %s", (provider, args, want) => expect(resumePreview(provider, args)).toBe(want));
});

describe("breakdownCoverage", () => {
  it("counts negative tokens as zero and flags providers without the breakdown", () => {
    expect(breakdownCoverage([{ provider_id: "gemini", tokens: -5 }, { provider_id: "codex", tokens: -1 }])).toEqual({
      totalTokens: 0,
      coveredTokens: 0,
      coveragePercent: 0,
      hasLimitedProviders: false,
    });
    expect(
      breakdownCoverage([
        { provider_id: "quorel", tokens: 300 },
        { provider_id: "codex", tokens: 100 },
      ]),
    ).toEqual({ totalTokens: 400, coveredTokens: 300, coveragePercent: 75, hasLimitedProviders: true });
  });
});
