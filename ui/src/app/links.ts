// Opening addresses outside the page, and the document-wide handler that routes link
// clicks through it so that session content can never navigate the page itself.
import i18n from "i18next";
import { useEffect } from "react";
import { toast } from "sonner";
import type { Opener } from "../renderers/opener";
import { isDesktop } from "./api";
import { invoke } from "./commands";
import { clickHiddenAnchor } from "../lib/hiddenAnchor";

const ALLOWED = /^(https?:\/\/|mailto:)/i;

export async function openExternalUrl(url: string): Promise<void> {
  const trimmed = url.trim();
  if (!ALLOWED.test(trimmed)) throw new Error(`Unsupported URL scheme: ${url}`);
  if (isDesktop()) {
    await invoke("plugin:opener|open_url", { url: trimmed });
    return;
  }
  if (!document.body) throw new Error("Document root unavailable");
  clickHiddenAnchor((a) => {
    a.href = trimmed;
    a.target = "_blank";
    a.rel = "noopener noreferrer";
    a.setAttribute("data-external-open-helper", "true");
  });
}

export function handleLinkClick(event: MouseEvent, failureText: string): void {
  if (event.defaultPrevented || event.button !== 0) return;
  if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
  const target = event.target instanceof Element ? event.target : null;
  const link = target?.closest("a[href]");
  if (!(link instanceof HTMLAnchorElement)) return;
  if (link.getAttribute("data-external-open-helper") === "true") return;
  const href = link.getAttribute("href") ?? "";
  if (href.startsWith("#")) return;
  if (link.hasAttribute("download") && /^(blob|data):/i.test(href)) return;
  event.preventDefault();
  if (!ALLOWED.test(href.trim())) return;
  openExternalUrl(href).catch((e: unknown) => {
    console.error("[useExternalLinks] Failed to open URL:", e);
    toast.error(failureText);
  });
}

export function useExternalLinks(failureText: string): void {
  useEffect(() => {
    const onClick = (e: MouseEvent) => handleLinkClick(e, failureText);
    document.addEventListener("click", onClick);
    return () => document.removeEventListener("click", onClick);
  }, [failureText]);
}

/** The opener renderers reach through their context: a failure becomes a notice. */
export const appOpener: Opener = {
  openUrl(url) {
    openExternalUrl(url).catch(() => toast.error(i18n.t("common.openLinkFailed")));
  },
};
