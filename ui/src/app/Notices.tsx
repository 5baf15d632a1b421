// Notices: the region where they appear, labelled in the interface language, and the notifier
// the store raises them through, which words their keys at the moment they are shown.
import i18n from "i18next";
import { toast, Toaster } from "sonner";
import { useTranslation } from "react-i18next";
import type { Notifier } from "../store/state";

export const toastNotifier: Notifier = {
  success: (key, params) => void toast.success(i18n.t(key, params)),
  warning: (key, params) => void toast.warning(i18n.t(key, params)),
  error: (key, params) => void toast.error(i18n.t(key, params)),
};

export function Notices() {
  const { t } = useTranslation();
  return (
    <Toaster
      richColors
      closeButton
      containerAriaLabel={t("shell.notices.region")}
      toastOptions={{ closeButtonAriaLabel: t("shell.notices.close") }}
    />
  );
}
