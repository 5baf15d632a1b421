// Installs the real command client and the notifier into the store.
import { isDesktop } from "./api";
import { invoke } from "./commands";
import { loadPrefStore } from "./prefs";
import { readDeepLink, writeDeepLink } from "./deepLink";
import { setClient, setNotifier } from "../store/client";
import { toastNotifier } from "./Notices";

export function installClient(): void {
  setNotifier(toastNotifier);
  setClient({
    api: invoke,
    isDesktop,
    loadPrefStore,
    writeDeepLink,
    readDeepLink,
    osLocale: () => (isDesktop() ? invoke("plugin:os|locale") : Promise.resolve(null)),
  });
}
