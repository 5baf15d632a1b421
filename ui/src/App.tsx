import { useTranslation } from "react-i18next";
import { useAppBoot } from "./app/boot";
import { useExternalLinks } from "./app/links";
import { RootView } from "./views/RootView";

export function App() {
  const { t } = useTranslation();
  const systemInfo = useAppBoot();
  useExternalLinks(t("common.openLinkFailed"));
  return <RootView systemInfo={systemInfo} />;
}
