import i18n from "i18next";
import { toast } from "sonner";
import { copyText } from "../../lib/clipboard";

/** Copies and reports it; a refused clipboard shows the shared copy error. */
export async function copyWithNotice(text: string, success: string): Promise<void> {
  try {
    await copyText(text);
    toast.success(success);
  } catch {
    toast.error(i18n.t("copyButton.error"));
  }
}
