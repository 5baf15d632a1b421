// What a folder the user picked becomes: the primary provider's folder, or an extra one.
import { client } from "../../store/client";
import { pathSegments } from "../../lib/paths";

export type PickedFolder = { kind: "primary"; path: string } | { kind: "custom"; path: string; label: string } | { kind: "error"; key: string };

const endsWithDotQuorel = (path: string) => /\.quorel$/.test(path);

/** The label of an extra folder: its last path component, "custom" when it has none. */
export function folderLabel(path: string): string {
  return pathSegments(path).at(-1) ?? "custom";
}

export async function resolvePickedFolder(path: string): Promise<PickedFolder> {
  let primary: boolean;
  try {
    primary = (await client().api("validate_quorel_folder", { path })) === true;
  } catch (e) {
    console.error("Failed to validate folder:", e);
    return { kind: "error", key: "folderPicker.validationError" };
  }
  if (primary) return { kind: "primary", path: endsWithDotQuorel(path) ? path : `${path}/.quorel` };
  try {
    if ((await client().api("validate_custom_quorel_dir", { path })) === true) return { kind: "custom", path, label: folderLabel(path) };
  } catch (e) {
    console.error("Failed to validate folder:", e);
  }
  return { kind: "error", key: "folderPicker.notQuorel" };
}
