import { cleanup, fireEvent, render, screen, waitFor as waitForOnce } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as links from "../../app/links";
import * as api from "../../app/api";
import { PlatformProvider } from "../../app/platform";
import { initI18n } from "../../i18n";
import { setClient } from "../../store/client";
import { mockClient, type Handler } from "../../test/mockClient";
import { ModalProvider } from "../shell/ModalProvider";
import { FeedbackDialog } from "./FeedbackDialog";
import { issueFeedback, mailFeedback, type FeedbackForm } from "./model";

initI18n();
const waitFor = (check: () => void) => waitForOnce(check, { timeout: 10_000 });
const SLOW = 30_000;
const form = (subject: string, body: string): FeedbackForm => ({ type: "bug", subject, body, includeSystemInfo: true });

describe("feedback limits", () => {
  it.each([
    ["ok", "body", "sent", "sent"],
    ["  padded  ", "  body  ", "sent", "sent"],
    ["x".repeat(100), "y".repeat(1000), "sent", "sent"],
    ["x".repeat(101), "body", "nothing", "tooLong"],
    ["ok", "y".repeat(1001), "nothing", "tooLong"],
    // Counted after trimming: spaces around do not count.
    [` ${"x".repeat(100)} `, "body", "sent", "sent"],
    ["ok", "   ", "nothing", "null"],
    ["", "body", "nothing", "null"],
  ])("subject %j, body %j: mail %s, issue %s", (subject, body, mail, issue) => {
    expect(mailFeedback(form(subject, body)) === null ? "nothing" : "sent").toBe(mail);
    const i = issueFeedback(form(subject, body));
    expect(i === "tooLong" ? "tooLong" : i === null ? "null" : "sent").toBe(issue);
  });

  it("sends trimmed texts with the type and the switch", () => {
    expect(mailFeedback({ type: "feature", subject: " s ", body: " b ", includeSystemInfo: false })).toEqual({
      subject: "s",
      body: "b",
      include_system_info: false,
      feedback_type: "feature",
    });
  });
});

describe("feedback dialog", () => {
  function setup(handlers: Record<string, Handler | object | string>, desktop = true) {
    const c = mockClient(handlers, { desktop });
    setClient(c);
    vi.spyOn(api, "isDesktop").mockReturnValue(desktop);
    const onClose = vi.fn();
    render(
      <PlatformProvider>
        <ModalProvider>
          <FeedbackDialog open onClose={onClose} />
        </ModalProvider>
      </PlatformProvider>,
    );
    return { c, onClose };
  }
  const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

  beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));
  afterEach(() => {
    cleanup();
    setClient(null);
    vi.restoreAllMocks();
  });

  it(
    "stops an over-long subject with the length alert before any call",
    async () => {
      const { c } = setup({ open_github_issues: () => null });
      type("Subject *", "x".repeat(101));
      type("Content *", "body");
      fireEvent.click(screen.getByRole("button", { name: "Open GitHub Issue" }));
      expect(await screen.findByText("Subject must be 100 characters or less and body must be 1000 characters or less.")).toBeTruthy();
      expect(c.calls).toEqual([]);
    },
    SLOW,
  );

  it(
    "asks for the bare issue page with an empty body, and a browser opens the address it gets",
    async () => {
      const open = vi.spyOn(links, "openExternalUrl").mockResolvedValue();
      const { c } = setup({ open_github_issues: () => ({ url: "https://issues.example/new" }) }, false);
      type("Subject *", "A subject");
      fireEvent.click(screen.getByRole("button", { name: "Open GitHub Issue" }));
      await waitFor(() => expect(c.callsOf("open_github_issues")).toEqual([{ feedback: null }]));
      await waitFor(() => expect(open).toHaveBeenCalledWith("https://issues.example/new"));
    },
    SLOW,
  );

  it(
    "shows the system information it will include, and sends by mail then closes",
    async () => {
      const { c, onClose } = setup({
        get_system_info: { app_version: "1.2.3", os_type: "linux", os_version: "12", arch: "x86_64" },
        send_feedback: () => null,
      });
      fireEvent.click(screen.getByRole("button", { name: "Preview" }));
      expect(await screen.findByText("OS: linux 12")).toBeTruthy();
      type("Subject *", " Crash ");
      type("Content *", " Steps ");
      fireEvent.click(screen.getByRole("button", { name: "Send via Email" }));
      await waitFor(() => expect(onClose).toHaveBeenCalled());
      expect(c.callsOf("send_feedback")).toEqual([
        { feedback: { subject: "Crash", body: "Steps", include_system_info: true, feedback_type: "bug" } },
      ]);
    },
    SLOW,
  );
});
