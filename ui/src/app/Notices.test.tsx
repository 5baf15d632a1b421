import { act, cleanup, render } from "@testing-library/react";
import i18n from "i18next";
import { afterEach, expect, it } from "vitest";
import { initI18n } from "../i18n";
import { Notices } from "./Notices";

initI18n();
afterEach(async () => {
  cleanup();
  await act(() => i18n.changeLanguage("en"));
});

it("labels the notice region in the interface language, after a switch too", async () => {
  const { container } = render(<Notices />);
  const region = () => container.querySelector("section")!.getAttribute("aria-label");
  expect(region()).toBe("Notifications alt+T");
  await act(() => i18n.changeLanguage("ja"));
  expect(region()).toBe("通知 alt+T");
});
