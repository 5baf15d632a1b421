// The default name of an exported file, safe on every file system the program runs on.
const UNSAFE = /[<>:"/\\|?*\u0000-\u001f]/g;
const MAX_CODE_POINTS = 200;

export function exportBaseName(label: string): string {
  const cleaned = label.replace(UNSAFE, "_").trim();
  const cut = Array.from(cleaned).slice(0, MAX_CODE_POINTS).join("");
  return cut === "" ? "conversation" : cut;
}
