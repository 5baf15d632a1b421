// Installs the real command client into the store.
import { api, isDesktop } from "./api";
import { loadPrefStore } from "./prefs";
import { readDeepLink, writeDeepLink } from "./deepLink";
import { setClient } from "../store/client";

export function installClient(): void {
  setClient({
    api,
    isDesktop,
    loadPrefStore,
    writeDeepLink,
    readDeepLink,
    osLocale: () => (isDesktop() ? api<string | null>("plugin:os|locale", {}) : Promise.resolve(null)),
  });
}
