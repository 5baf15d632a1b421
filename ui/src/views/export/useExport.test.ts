import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { QuorelMessage } from "../../renderers/content/model";

const saved = vi.hoisted(() => ({ calls: [] as { text: string; options: Record<string, unknown> }[], answer: (): Promise<string> => Promise.resolve("saved") }));
const notices = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("./dialogs", () => ({
  saveFileDialog: (text: string, options: Record<string, unknown>) => {
    saved.calls.push({ text, options });
    return saved.answer();
  },
}));
vi.mock("sonner", () => ({ toast: notices }));

import { useExport } from "./useExport";

const shown: QuorelMessage[] = [{ uuid: "a", type: "user", timestamp: "2026-03-04T09:15:00.000Z", content: "newest page only" }];
const whole: QuorelMessage[] = [{ uuid: "z", type: "user", timestamp: "2026-03-01T09:15:00.000Z", content: "first of all" }, ...shown];

beforeEach(() => {
  saved.calls = [];
  saved.answer = () => Promise.resolve("saved");
  notices.success.mockReset();
  notices.error.mockReset();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("useExport", () => {
  it.each([
    ["saved", () => Promise.resolve("saved"), 1, 0],
    ["cancelled", () => Promise.resolve("cancelled"), 0, 0],
    ["a write error", () => Promise.reject(new Error("disk full")), 0, 1],
  ] as const)("after %s the notices match", async (_, answer, ok, failed) => {
    saved.answer = answer;
    const { result } = renderHook(() => useExport(shown, "demo:app", { includeSidechain: false }));
    await act(() => result.current.exportConversation("markdown"));
    expect(notices.success).toHaveBeenCalledTimes(ok);
    expect(notices.error).toHaveBeenCalledTimes(failed);
    expect(result.current.isExporting).toBe(false);
  });

  it("exports what the resolver fetched, under the cleaned label", async () => {
    const resolveMessages = vi.fn(async () => whole);
    const { result } = renderHook(() => useExport(shown, "demo:app", { includeSidechain: false, resolveMessages }));
    await act(() => result.current.exportConversation("json"));
    const [call] = saved.calls;
    expect(call!.options).toEqual({ defaultPath: "demo_app.json", mimeType: "application/json", filters: [{ name: "JSON", extensions: ["json"] }] });
    expect(JSON.parse(call!.text).messageCount.total).toBe(2);
  });

  it("does nothing for an empty list", async () => {
    const { result } = renderHook(() => useExport([], "x", { includeSidechain: false }));
    await act(() => result.current.exportConversation("html"));
    expect(saved.calls).toEqual([]);
  });
});
