// The region where notices appear, labelled in the interface language.
import { Toaster } from "sonner";
import { useTranslation } from "react-i18next";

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
