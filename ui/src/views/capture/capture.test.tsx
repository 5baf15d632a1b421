import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../../i18n";
import { bytesToBase64 } from "../../lib/base64";
import { useAppStore } from "../../store";
import type { MessageItem, MessageListItem } from "../messages/assembly";
import { captureFileName, captureItems, captureOrder, fitView, panAround, pngSize, selectedCaptureCount, stepZoom } from "./captureModel";

const render_ = vi.hoisted(() => ({ toPng: vi.fn<(el: HTMLElement, o: Record<string, unknown>) => Promise<string>>() }));
const saving = vi.hoisted(() => ({ save: vi.fn<(bytes: Uint8Array, o: Record<string, unknown>) => Promise<"saved" | "cancelled">>() }));
vi.mock("html-to-image", () => ({ toPng: render_.toPng }));
vi.mock("../export/dialogs", () => ({ saveBinaryFileDialog: saving.save }));

import { defaultMessageFilter } from "../../store/slices/messageFilters";
import { QuorelMessageNode } from "../messages/MessageNode";
import { CaptureControls } from "./CaptureControls";
import { HiddenBadge } from "./HiddenBadge";

initI18n();

/** The first 24 bytes of a PNG: signature and the IHDR chunk's size fields. */
function pngHeader(width: number, height: number): Uint8Array {
  const b = new Uint8Array(33);
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  const v = new DataView(b.buffer);
  v.setUint32(16, width);
  v.setUint32(20, height);
  return b;
}
const pngUrl = (w: number, h: number) => `data:image/png;base64,${bytesToBase64(pngHeader(w, h))}`;

function row(uuid: string, patch: Partial<MessageItem> = {}): MessageItem {
  return {
    type: "message", message: { uuid, type: "user", content: uuid }, depth: 0, originalIndex: 0,
    isGroupLeader: false, isGroupMember: false, isProgressGroupLeader: false, isProgressGroupMember: false,
    isTaskOperationGroupLeader: false, isTaskOperationGroupMember: false, isContinuation: false, ...patch,
  };
}

describe("capture rows and counts", () => {
  const items: MessageListItem[] = [
    { type: "date-divider", timestamp: "2026-03-04T09:00:00Z" },
    row("a"),
    row("b", { isContinuation: true }),
    row("m", { isGroupMember: true }),
    row("c", { isContinuation: true }),
    { type: "hidden-placeholder", hiddenCount: 1, hiddenUuids: ["h"] },
  ];

  it("orders over message rows that are not group members", () => {
    expect(captureOrder(items)).toEqual(["a", "b", "c"]);
  });

  it("draws selected rows in list order, the first with its header, hidden ones never", () => {
    const rows = captureItems(items, ["c", "b", "m", "h"], ["h"]);
    expect(rows.map((r) => [r.message.uuid, r.isContinuation])).toEqual([["b", false], ["c", true]]);
    expect(captureItems(items, ["b"], ["b"])).toEqual([]);
  });

  it.each([
    [["a", "b", "c"], [], 3],
    [["a", "b", "c"], ["b"], 2],
    [["b"], ["b"], 0],
  ])("counts %j selected with %j hidden as %i", (selected, hidden, n) => {
    expect(selectedCaptureCount(selected, hidden)).toBe(n);
  });
});

describe("capture file name and picture size", () => {
  const at = new Date("2026-12-15T20:38:05.123Z");
  it.each([
    ["0123456789abcdef", "capture-01234567-2026-12-15T20-38-05.png"],
    ["abc", "capture-abc-2026-12-15T20-38-05.png"],
    [null, "capture-capture-2026-12-15T20-38-05.png"],
  ])("names a picture of session %s %s", (id, name) => {
    expect(captureFileName(id, at)).toBe(name);
  });

  it.each([
    ["a PNG header", pngHeader(1600, 733), { width: 1600, height: 733 }],
    ["a zero width", pngHeader(0, 733), null],
    ["no bytes", new Uint8Array(0), null],
    ["another format", new Uint8Array(24).fill(0xff), null],
  ])("reads %s", (_n, bytes, size) => {
    expect(pngSize(bytes)).toEqual(size);
  });
});

describe("preview zoom and fit", () => {
  it.each([
    [1, 1, 1.25],
    [1, -1, 0.75],
    [0.25, -1, 0.1],
    [0.1, 1, 0.35],
    [4.9, 1, 5],
  ] as [number, 1 | -1, number][])("steps %d by %d to %d", (z, d, next) => {
    expect(stepZoom(z, d)).toBeCloseTo(next, 6);
  });

  it("keeps the image point under the pointer in place", () => {
    const pointer = { x: 300, y: 120 };
    const pan = { x: 20, y: -40 };
    const next = panAround(pointer, 1, 1.25, pan);
    // Image coordinates under the pointer before and after.
    expect((pointer.x - next.x) / 1.25).toBeCloseTo((pointer.x - pan.x) / 1, 6);
    expect((pointer.y - next.y) / 1.25).toBeCloseTo((pointer.y - pan.y) / 1, 6);
  });

  it.each([
    ["a tall picture shrinks to the height", { width: 1000, height: 800 }, { width: 1600, height: 3072 }, 0.25, { x: 16 + (968 - 400) / 2, y: 16 }],
    ["a small picture stays at 100%, centred", { width: 1000, height: 800 }, { width: 200, height: 100 }, 1, { x: 16 + 384, y: 16 + 334 }],
  ])("%s", (_n, view, image, zoom, pan) => {
    const fit = fitView(view, image);
    expect(fit.zoom).toBeCloseTo(zoom, 6);
    expect(fit.pan.x).toBeCloseTo(pan.x, 6);
    expect(fit.pan.y).toBeCloseTo(pan.y, 6);
  });
});

describe("taking and saving a screenshot", () => {
  const items = Array.from({ length: 60 }, (_, i) => row(`m${String(i).padStart(2, "0")}`));
  const ids = items.map((i) => i.message.uuid!);

  function mount() {
    render(<CaptureControls items={items} sessionId="0123456789abcdef" renderRow={(i) => <p data-testid="drawn">{i.message.uuid}</p>} />);
  }
  const notice = () => screen.getByTestId("capture-notice").textContent;
  // The layer mounts between animation frames, so the wait runs outside act().
  const screenshot = async () => {
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Screenshot" })));
    await waitFor(() => expect(notice() !== "" || screen.queryByTestId("capture-preview") !== null).toBe(true));
  };

  beforeEach(() => {
    useAppStore.setState({ isCaptureMode: true, selectedMessageIds: [], hiddenMessageIds: [], selectionAnchor: null, isCapturing: false });
    render_.toPng.mockReset();
    saving.save.mockReset();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it.each([
    ["51 messages", ids.slice(0, 51), [], "Too many messages selected (max 50)"],
    ["only hidden ones", ["m01"], ["m01"], "Click messages to select"],
  ])("refuses %s and renders nothing", async (_n, selected, hidden, text) => {
    useAppStore.setState({ selectedMessageIds: selected, hiddenMessageIds: hidden });
    mount();
    await screenshot();
    expect(notice()).toBe(text);
    expect(render_.toPng).not.toHaveBeenCalled();
  });

  it("renders the selected rows at pixel ratio 2 and saves the preview under the capture name", async () => {
    useAppStore.setState({ selectedMessageIds: ["m05", "m02", "m03", "m04"], hiddenMessageIds: ["m04"] });
    let drawn: string[] = [];
    render_.toPng.mockImplementation(async (el) => {
      drawn = Array.from(el.querySelectorAll("[data-testid='drawn']"), (p) => p.textContent ?? "");
      return pngUrl(1600, 512);
    });
    mount();
    await screenshot();
    expect(drawn).toEqual(["m02", "m03", "m05"]);
    expect(render_.toPng.mock.calls[0]![1]).toMatchObject({ pixelRatio: 2, backgroundColor: "#09090b" });
    expect(useAppStore.getState().isCapturing).toBe(false);
    expect(screen.queryByTestId("capture-layer")).toBeNull();
    expect(screen.getByTestId("capture-preview-dimensions").textContent).toBe("1600 × 512");

    // A cancelled dialog keeps the preview; a write error is a failure, not a cancel.
    saving.save.mockResolvedValueOnce("cancelled").mockRejectedValueOnce(new Error("disk full")).mockResolvedValueOnce("saved");
    const save = async () => act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    await save();
    expect(screen.getByTestId("capture-preview")).toBeTruthy();
    await save();
    expect(notice()).toBe("Failed to capture screenshot");
    expect(screen.getByTestId("capture-preview")).toBeTruthy();
    await save();
    expect(screen.queryByTestId("capture-preview")).toBeNull();
    expect(notice()).toBe("Screenshot saved");

    const [bytes, options] = saving.save.mock.calls[2]!;
    expect(pngSize(bytes)).toEqual({ width: 1600, height: 512 });
    expect(options).toMatchObject({ mimeType: "image/png", filters: [{ name: "PNG Image", extensions: ["png"] }] });
    expect(String(options.defaultPath)).toMatch(/^capture-01234567-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.png$/);
  });

  it.each([
    ["an empty picture", async () => "data:image/png;base64,"],
    ["a zero-height render", async () => pngUrl(1600, 0)],
    ["a renderer error", async () => Promise.reject(new Error("tainted canvas"))],
  ])("reports %s as a failure with no preview", async (_n, answer) => {
    useAppStore.setState({ selectedMessageIds: ["m01"] });
    render_.toPng.mockImplementation(answer);
    mount();
    await screenshot();
    expect(render_.toPng).toHaveBeenCalledTimes(1);
    expect(notice()).toBe("Failed to capture screenshot");
    expect(screen.queryByTestId("capture-preview")).toBeNull();
    expect(useAppStore.getState().isCapturing).toBe(false);
  });
});

describe("hidden badge", () => {
  afterEach(cleanup);

  it("restores all or one of its messages from its menu and gives the focus back on Escape", () => {
    useAppStore.setState({ isCaptureMode: true, hiddenMessageIds: ["aaaaaaaa-1111", "bbbbbbbb-2222", "other"] });
    const { rerender } = render(<HiddenBadge count={2} uuids={["aaaaaaaa-1111", "bbbbbbbb-2222"]} />);
    const badge = screen.getByRole("button", { name: "2 hidden" });
    fireEvent.click(badge);
    expect(screen.getAllByRole("menuitem").map((m) => m.textContent)).toEqual(["Restore All (2)", "aaaaaaaa...", "bbbbbbbb..."]);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(badge);

    fireEvent.click(badge);
    fireEvent.click(screen.getByRole("menuitem", { name: "bbbbbbbb..." }));
    expect(useAppStore.getState().hiddenMessageIds).toEqual(["aaaaaaaa-1111", "other"]);
    rerender(<HiddenBadge count={2} uuids={["aaaaaaaa-1111", "bbbbbbbb-2222"]} />);
    fireEvent.click(screen.getByRole("menuitem", { name: "Restore All (2)" }));
    expect(useAppStore.getState().hiddenMessageIds).toEqual(["other"]);
  });

  it("closes its menu on a press outside", () => {
    render(<HiddenBadge count={1} uuids={["cccccccc-3333"]} />);
    fireEvent.click(screen.getByRole("button", { name: "1 hidden" }));
    expect(screen.getAllByRole("menuitem").map((m) => m.textContent)).toEqual(["cccccccc..."]);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("a message row in capture mode", () => {
  afterEach(cleanup);

  it("selects on a click of its body, hides with its button, and leaves its own controls alone", () => {
    const onSelect = vi.fn();
    const onHide = vi.fn();
    const item = row("r1", { message: { uuid: "r1", type: "assistant", content: [{ type: "text", text: "a reply with [a link](https://example.test)" }] } });
    render(<QuorelMessageNode item={item} insideSubagent={false} filter={defaultMessageFilter()} search={null} onOpenSubagent={null} isCurrent={false} isMatch={false} capture={{ selected: true, onSelect, onHide }} />);
    const rowEl = screen.getByTestId("message-row");
    expect(rowEl.dataset.selected).toBe("true");
    fireEvent.click(screen.getByText(/a reply with/), { shiftKey: true });
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(onSelect.mock.calls[0]![0]).toBe("r1");
    expect(onSelect.mock.calls[0]![1].shiftKey).toBe(true);
    fireEvent.click(screen.getByRole("link"));
    fireEvent.click(screen.getByRole("button", { name: "Hide this message" }));
    expect(onHide).toHaveBeenCalledWith("r1");
    expect(onSelect).toHaveBeenCalledTimes(1);
  });
});
