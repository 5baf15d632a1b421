// Stands in for the platform opener in tests: records every address instead of opening it.
export const opened: string[] = [];

export function openExternalUrl(url: string): Promise<void> {
  opened.push(url);
  return Promise.resolve();
}
