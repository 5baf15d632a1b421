// Which addresses from session content may become links or images. Everything else is
// dropped, so a log can never run script, load local files or navigate the page.

const LINK = /^(https?:\/\/|mailto:)/i;
const REMOTE_IMAGE = /^https?:\/\//i;
const DATA_IMAGE = /^data:image\/(png|jpeg|gif|webp|bmp)[;,]/i;

/** The address when it may be a link target, otherwise null. */
export function safeLinkHref(url: string | null | undefined): string | null {
  const trimmed = (url ?? "").trim();
  return LINK.test(trimmed) ? trimmed : null;
}

export type ImageSourceKind = "data" | "remote";

/** Raster data URLs draw at once; remote addresses wait for a click; anything else is refused. */
export function imageSourceKind(url: string | null | undefined): ImageSourceKind | null {
  const trimmed = (url ?? "").trim();
  if (DATA_IMAGE.test(trimmed)) return "data";
  if (REMOTE_IMAGE.test(trimmed)) return "remote";
  return null;
}
