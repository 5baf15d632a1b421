import { act, cleanup, render } from "@testing-library/react";
import i18n from "i18next";
import { toast } from "sonner";
import { afterEach, expect, it, vi } from "vitest";
import { initI18n } from "../i18n";
import { Notices, toastNotifier } from "./Notices";

initI18n();
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await act(() => i18n.changeLanguage("en"));
});

it("labels the notice region in the interface language, after a switch too", async () => {
  const { container } = render(<Notices />);
  const region = () => container.querySelector("section")!.getAttribute("aria-label");
  expect(region()).toBe("Notifications alt+T");
  await act(() => i18n.changeLanguage("ja"));
  expect(region()).toBe("通知 alt+T");
});

it("words the store's notices in the interface language when it shows them", async () => {
  const shown = vi.spyOn(toast, "error").mockImplementation(() => 0);
  toastNotifier.error("session.messages.locateError", { error: "nope" });
  await act(() => i18n.changeLanguage("ko"));
  toastNotifier.error("session.sortOrderSaveError");
  expect(shown.mock.calls.map((c) => c[0])).toEqual([
    "Failed to locate message: nope",
    i18n.getFixedT("ko")("session.sortOrderSaveError"),
  ]);
  expect(shown.mock.calls[1]![0]).not.toBe(i18n.getFixedT("en")("session.sortOrderSaveError"));
});
