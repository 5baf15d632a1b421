// Stand-in for the opener in renderer tests: records the addresses instead of opening them.
// Use as: vi.mock("../../app/links", () => import("../testing/linksMock"));
export const opened: string[] = [];

export function openExternalUrl(url: string): Promise<void> {
  opened.push(url);
  return Promise.resolve();
}
