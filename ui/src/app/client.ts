// Installs the real command client and the notifier into the store.
import { api, isDesktop } from "./api";
import { loadPrefStore } from "./prefs";
import { readDeepLink, writeDeepLink } from "./deepLink";
import { setClient, setNotifier } from "../store/client";
import { toastNotifier } from "./Notices";

export function installClient(): void {
  setNotifier(toastNotifier);
  setClient({
    api,
    isDesktop,
    loadPrefStore,
    writeDeepLink,
    readDeepLink,
    osLocale: () => (isDesktop() ? api<string | null>("plugin:os|locale", {}) : Promise.resolve(null)),
  });
}
