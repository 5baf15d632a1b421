// The page's three file dialogs. In the desktop window the shell's dialog picks the path and
// the back end writes or reads that file (it accepts only paths its dialogs answered); in a
// browser the text or bytes are downloaded and files are read through a file input. A
// dialog answers "saved" or "cancelled"; a failure to write throws, so that callers never
// mistake it for a cancel.
import { isDesktop } from "../../app/api";
import { invoke } from "../../app/commands";
import type { FileFilter } from "../../api/types";
import { bytesToBase64 } from "../../lib/base64";
import { clickHiddenAnchor } from "../../lib/hiddenAnchor";

export type { FileFilter };
export type SaveOutcome = "saved" | "cancelled";

export interface SaveOptions {
  defaultPath?: string;
  mimeType?: string;
  filters?: FileFilter[];
}

async function askSavePath(options: SaveOptions): Promise<string | null> {
  const path = await invoke("plugin:dialog|save", {
    options: { defaultPath: options.defaultPath, filters: options.filters },
  });
  return typeof path === "string" && path !== "" ? path : null;
}

function download(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  try {
    clickHiddenAnchor((a) => {
      a.href = url;
      a.download = name;
    });
  } finally {
    // The click has handed the blob to the browser; a later tick frees it.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}

export async function saveFileDialog(text: string, options: SaveOptions = {}): Promise<SaveOutcome> {
  if (isDesktop()) {
    const path = await askSavePath(options);
    if (path === null) return "cancelled";
    await invoke("write_text_file", { path, content: text });
    return "saved";
  }
  download(new Blob([text], { type: options.mimeType ?? "application/json" }), options.defaultPath ?? "download.json");
  return "saved";
}

export async function saveBinaryFileDialog(bytes: Uint8Array, options: SaveOptions = {}): Promise<SaveOutcome> {
  if (bytes.length === 0) throw new Error("nothing to save");
  if (isDesktop()) {
    const path = await askSavePath(options);
    if (path === null) return "cancelled";
    await invoke("save_screenshot", { path, data: bytesToBase64(bytes) });
    return "saved";
  }
  const copy = new Uint8Array(bytes);
  download(new Blob([copy.buffer], { type: options.mimeType ?? "image/png" }), options.defaultPath ?? "download.png");
  return "saved";
}

/** The accept list of a file input: every filter extension with its leading dot. */
export function acceptList(filters: FileFilter[] | undefined): string {
  return (filters ?? []).flatMap((f) => f.extensions.map((e) => `.${e}`)).join(",");
}

// How long the browser may take, after the window has the focus back, to report a chosen file.
const CANCEL_GRACE_MS = 500;

export async function openFileDialog(options: { filters?: FileFilter[] } = {}): Promise<string | null> {
  if (isDesktop()) {
    const path = await invoke("plugin:dialog|open", { options: { filters: options.filters, multiple: false } });
    if (typeof path !== "string" || path === "") return null;
    return invoke("read_text_file", { path });
  }
  return new Promise<string | null>((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = acceptList(options.filters);
    input.style.display = "none";
    let done = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (value: string | null) => {
      if (done) return;
      done = true;
      if (timer !== undefined) clearTimeout(timer);
      window.removeEventListener("focus", onFocus);
      input.remove();
      resolve(value);
    };
    const onFocus = () => {
      timer = setTimeout(() => {
        if (!input.files || input.files.length === 0) finish(null);
      }, CANCEL_GRACE_MS);
    };
    input.addEventListener("change", () => {
      const file = input.files?.[0];
      if (!file) return finish(null);
      file.text().then(finish, () => finish(null));
    });
    input.addEventListener("cancel", () => finish(null));
    window.addEventListener("focus", onFocus);
    document.body.appendChild(input);
    input.click();
  });
}
