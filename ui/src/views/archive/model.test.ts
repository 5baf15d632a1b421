import { describe, expect, it } from "vitest";
import {
  archivedFilePath,
  backupFiles,
  checkExpiryDrafts,
  cleanupPeriodOf,
  exportFileName,
  formatBytes,
  isMainSessionFile,
  parseStoredThreshold,
  withCleanupPeriod,
} from "./model";
import type { QuorelSession } from "../../api/types";

describe("archive sizes and settings", () => {
  it.each([
    [0, "0 B"],
    [0.5, "0 B"],
    [-3, "0 B"],
    [1, "1.0 B"],
    [1023, "1023.0 B"],
    [1536, "1.5 KB"],
    [1024 ** 2 * 3.25, "3.3 MB"],
    [1024 ** 5 * 2, "2048.0 TB"],
  ])("formats %s bytes as %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([
    [null, 7],
    ["0", 7],
    ["x", 7],
    ["-2", 7],
    ["2.5", 7],
    ["", 7],
    ["14", 14],
    ["1", 1],
  ])("a stored threshold of %j gives %i days", (stored, days) => {
    expect(parseStoredThreshold(stored)).toBe(days);
  });

  it.each([
    ["30", "7", { valid: true, thresholdExceedsCleanup: false }],
    ["30", "45", { valid: false, thresholdExceedsCleanup: true }],
    ["30", "30", { valid: true, thresholdExceedsCleanup: false }],
    ["0", "7", { valid: false, thresholdExceedsCleanup: false }],
    ["3a", "7", { valid: false, thresholdExceedsCleanup: false }],
    ["30", "0", { valid: false, thresholdExceedsCleanup: false }],
    ["30", "x", { valid: false, thresholdExceedsCleanup: false }],
  ])("cleanup %j with threshold %j", (cleanup, threshold, expected) => {
    expect(checkExpiryDrafts(cleanup, threshold)).toMatchObject(expected);
  });

  it("reads the cleanup period only as an integer of at least 1", () => {
    expect(cleanupPeriodOf('{"cleanupPeriodDays": 45}')).toBe(45);
    for (const text of ["{}", '{"cleanupPeriodDays": 0}', '{"cleanupPeriodDays": "45"}', "{oops", "", null, "[]"])
      expect(cleanupPeriodOf(text)).toBeNull();
  });

  it("sets the cleanup period without a settings file and never over a broken one", () => {
    expect(withCleanupPeriod("{}", 45)).toBe('{\n  "cleanupPeriodDays": 45\n}');
    expect(withCleanupPeriod("", 45)).toBe('{\n  "cleanupPeriodDays": 45\n}');
    expect(withCleanupPeriod("  \n", 45)).toBe('{\n  "cleanupPeriodDays": 45\n}');
    expect(JSON.parse(withCleanupPeriod('{"model":"quorel-summit-4-8","cleanupPeriodDays":30}', 10))).toEqual({
      model: "quorel-summit-4-8",
      cleanupPeriodDays: 10,
    });
    for (const text of ["{oops", "[1]", "null", "7"]) expect(() => withCleanupPeriod(text, 45)).toThrow();
  });
});

describe("archived file paths", () => {
  it.each([
    ["/home/me/.lorevane/archives", "a1", "s.jsonl", undefined, "/home/me/.lorevane/archives/a1/sessions/s.jsonl"],
    ["/home/me/.lorevane/archives///", "a1", "s.jsonl", undefined, "/home/me/.lorevane/archives/a1/sessions/s.jsonl"],
    ["C:\\Users\\me\\archives\\", "a1", "s.jsonl", undefined, "C:/Users/me/archives/a1/sessions/s.jsonl"],
    ["/base", "a1", "agent-abc.jsonl", "s1", "/base/a1/subagents/s1/agent-abc.jsonl"],
    // Anything that is not one path component builds no path at all.
    ["/base", "../x", "s.jsonl", undefined, null],
    ["/base", "a1", "../../etc/passwd", undefined, null],
    ["/base", "a1", "sub/s.jsonl", undefined, null],
    ["/base", "a1", "sub\\s.jsonl", undefined, null],
    ["/base", "a1", "s\0.jsonl", undefined, null],
    ["/base", "", "s.jsonl", undefined, null],
    ["/base", "a1", "..", undefined, null],
    ["/base", "a1", "agent.jsonl", "../s1", null],
  ])("%s + %s + %s (sub-agent of %s)", (base, id, file, sessionId, expected) => {
    expect(archivedFilePath(base, id, file, sessionId === undefined ? undefined : { sessionId })).toBe(expected);
  });

  it("proposes the export name from the summary, the id or the sub-agent file", () => {
    expect(exportFileName({ summary: "Fix login", sessionId: "s1" })).toBe("Fix login.json");
    expect(exportFileName({ summary: null, sessionId: "s1" })).toBe("s1.json");
    expect(exportFileName({ summary: "Fix login", sessionId: "s1" }, "agent-abc.jsonl")).toBe("agent-abc.json");
  });
});

describe("sessions of an archive", () => {
  const s = (file_path: string) => ({ file_path }) as QuorelSession;
  it("takes distinct .jsonl files for a backup and main files for the dialog", () => {
    expect(backupFiles([s("/p/a.jsonl"), s("/p/a.jsonl"), s(""), s("/p/b.json"), s("/p/c.jsonl")])).toEqual(["/p/a.jsonl", "/p/c.jsonl"]);
    expect(isMainSessionFile("/p/s1.jsonl")).toBe(true);
    expect(isMainSessionFile("/p/s1/subagents/agent-abc.jsonl")).toBe(false);
    expect(isMainSessionFile("C:\\p\\s1\\subagents\\agent-abc.jsonl")).toBe(false);
    expect(isMainSessionFile("/p/my-subagents-notes.jsonl")).toBe(true);
  });
});
