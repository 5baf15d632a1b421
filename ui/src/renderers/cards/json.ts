// JSON texts for the renderers' raw views.

export function prettyJson(value: unknown, indent = 2): string {
  try {
    return JSON.stringify(value, null, indent) ?? String(value);
  } catch {
    return "[Unable to stringify - possible circular reference]";
  }
}

/** Like prettyJson, but a value that cannot be written shows as its string form. */
export function prettyJsonLenient(value: unknown, indent = 2): string {
  try {
    return JSON.stringify(value, null, indent) ?? String(value);
  } catch {
    return String(value);
  }
}
