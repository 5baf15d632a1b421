import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { initI18n } from "../../i18n";
import { ModelLifecycleBadge } from "./ModelLifecycleBadge";

initI18n();
const now = new Date(2026, 6, 1, 12);

describe("ModelLifecycleBadge", () => {
  it.each([
    ["quorel-summit-4", false, "retired 2026-06-15", "retired", "Recommended replacement: quorel-summit-4-8"],
    ["quorel-summit-4-1", true, "retiring", "retiring", "will shut this model down on 2026-08-05"],
  ])("%s (compact %s)", (model, compact, text, status, hint) => {
    const { container } = render(<ModelLifecycleBadge model={model} compact={compact} now={now} />);
    const chip = container.querySelector("span")!;
    expect(chip.textContent).toBe(text);
    expect(chip.dataset.status).toBe(status);
    expect(chip.getAttribute("aria-label")).toContain(`${text}. `);
    expect(chip.title).toContain(hint);
  });

  it.each(["quorel-summit-4-8", "mystery"])("shows nothing for %s", (model) => {
    const { container } = render(<ModelLifecycleBadge model={model} now={now} />);
    expect(container.innerHTML).toBe("");
  });
});
