// Checks of the in-place error box (lib/ui/loading ErrorState) for view tests.
import { fireEvent, screen } from "@testing-library/react";
import { expect } from "vitest";

/** The error box `testId` shows each of `texts` and stands instead of `emptyText`; then its Retry is pressed. */
export function pressRetryOfError(testId: string, texts: string[], emptyText: string): void {
  const box = screen.getByTestId(testId);
  for (const text of texts) expect(box.textContent).toContain(text);
  expect(screen.queryByText(emptyText)).toBeNull();
  fireEvent.click(screen.getByTestId(`${testId}-retry`));
}
