import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useAppBoot } from "./app/boot";
import { useExternalLinks } from "./app/links";
import { usePlatform } from "./app/platform";
import { useGlobalShortcuts } from "./app/shortcuts";
import { useAppStore } from "./store";
import { RootView } from "./views/RootView";

export function App() {
  const { t } = useTranslation();
  const systemInfo = useAppBoot();
  const { isMobile } = usePlatform();
  useExternalLinks(t("common.openLinkFailed"));
  const actions = useMemo(
    () => ({
      isMobile,
      toggleNavigator: () => useAppStore.setState((s) => ({ isNavigatorOpen: !s.isNavigatorOpen })),
      toggleMinimap: () => useAppStore.setState((s) => ({ isMinimapOpen: !s.isMinimapOpen })),
    }),
    [isMobile],
  );
  useGlobalShortcuts(actions);
  return <RootView systemInfo={systemInfo} />;
}
