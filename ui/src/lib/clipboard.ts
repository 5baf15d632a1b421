// Clipboard writing that also works where the asynchronous clipboard is missing or refused.

export async function copyText(text: string): Promise<void> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return;
    }
  } catch {
    // Fall back to a copy event below.
  }
  let handled = false;
  const onCopy = (e: ClipboardEvent) => {
    e.preventDefault();
    e.clipboardData?.setData("text/plain", text);
    handled = true;
  };
  document.addEventListener("copy", onCopy);
  try {
    const ok = typeof document.execCommand === "function" && document.execCommand("copy");
    if (!ok) throw new Error("Clipboard unavailable");
    if (!handled) throw new Error("Clipboard payload unavailable");
  } finally {
    document.removeEventListener("copy", onCopy);
  }
}
