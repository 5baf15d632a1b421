import { afterEach, describe, expect, it, vi } from "vitest";
import { base64ToBytes, bytesToBase64, dataUrlBytes } from "../../lib/base64";
import { acceptList, saveBinaryFileDialog, saveFileDialog } from "./dialogs";

type Call = { cmd: string; args?: Record<string, unknown> };

function installBridge(answers: Record<string, (args?: Record<string, unknown>) => unknown>): Call[] {
  const calls: Call[] = [];
  window.__LOREVANE_BRIDGE__ = {
    invoke: async <T,>(cmd: string, args?: Record<string, unknown>) => {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw new Error(`unexpected ${cmd}`);
      return answer(args) as T;
    },
  };
  return calls;
}

afterEach(() => {
  delete window.__LOREVANE_BRIDGE__;
  vi.restoreAllMocks();
});

describe("Base64", () => {
  it("encodes in slices exactly as a single pass does", () => {
    const bytes = new Uint8Array(100_000);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919) & 0xff;
    const encoded = bytesToBase64(bytes);
    expect(encoded).toBe(btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join("")));
    const decoded = base64ToBytes(encoded);
    expect(decoded.length === bytes.length && decoded.every((b, i) => b === bytes[i])).toBe(true);
  });

  it.each([
    ["data:image/png;base64,AAEC", [0, 1, 2]],
    ["data:image/png;base64,@@@", []],
    ["data:image/png,AAEC", []],
    ["no comma", []],
  ])("reads the payload of %s", (url, bytes) => {
    expect(Array.from(dataUrlBytes(url))).toEqual(bytes);
  });
});

describe("desktop dialogs", () => {
  const filters = [{ name: "PNG Image", extensions: ["png"] }];

  it("writes to the chosen path and reports a cancel apart from a failure", async () => {
    const calls = installBridge({ "plugin:dialog|save": () => "/home/u/a.png", save_screenshot: () => null });
    await expect(saveBinaryFileDialog(new Uint8Array([1, 2, 3]), { defaultPath: "a.png", filters })).resolves.toBe("saved");
    expect(calls[0]).toEqual({ cmd: "plugin:dialog|save", args: { options: { defaultPath: "a.png", filters } } });
    expect(calls[1]).toEqual({ cmd: "save_screenshot", args: { path: "/home/u/a.png", data: "AQID" } });

    installBridge({ "plugin:dialog|save": () => null });
    await expect(saveFileDialog("x", { defaultPath: "a.md" })).resolves.toBe("cancelled");

    installBridge({
      "plugin:dialog|save": () => "/home/u/a.md",
      write_text_file: () => {
        throw new Error("Permission denied");
      },
    });
    await expect(saveFileDialog("x", { defaultPath: "a.md" })).rejects.toThrow("Permission denied");
  });

  it("refuses to save a picture of no bytes before asking for a path", async () => {
    const calls = installBridge({ "plugin:dialog|save": () => "/home/u/a.png", save_screenshot: () => null });
    await expect(saveBinaryFileDialog(new Uint8Array(0))).rejects.toThrow();
    expect(calls).toEqual([]);
  });
});

describe("browser dialogs", () => {
  it("downloads under the default name and type", async () => {
    const created: Blob[] = [];
    URL.createObjectURL = vi.fn((b: Blob) => {
      created.push(b);
      return "blob:x";
    });
    URL.revokeObjectURL = vi.fn();
    const names: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    await expect(saveFileDialog("{}")).resolves.toBe("saved");
    await expect(saveFileDialog("# a", { defaultPath: "a.md", mimeType: "text/markdown" })).resolves.toBe("saved");
    expect(names).toEqual(["download.json", "a.md"]);
    expect(created.map((b) => b.type)).toEqual(["application/json", "text/markdown"]);
    expect(await created[1]!.text()).toBe("# a");
  });

  it("accepts the filter extensions", () => {
    expect(acceptList([{ name: "JSON", extensions: ["json", "jsonc"] }, { name: "Text", extensions: ["txt"] }])).toBe(
      ".json,.jsonc,.txt",
    );
    expect(acceptList(undefined)).toBe("");
  });
});
