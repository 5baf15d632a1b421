import { client } from "../client";
import type { SliceCreator } from "../state";

export interface ServerConfigSlice {
  isServerReadOnly: boolean;
  isServerConfigLoaded: boolean;
  loadServerConfig(): Promise<void>;
}

export const createServerConfigSlice: SliceCreator<ServerConfigSlice> = (set) => ({
  isServerReadOnly: false,
  isServerConfigLoaded: false,
  async loadServerConfig() {
    if (client().isDesktop()) {
      set({ isServerReadOnly: false, isServerConfigLoaded: true });
      return;
    }
    try {
      const config = await client().api("get_server_config");
      set({ isServerReadOnly: config?.readOnly === true, isServerConfigLoaded: true });
    } catch (e) {
      console.error("Failed to load server config:", e);
      set({ isServerReadOnly: false, isServerConfigLoaded: true });
    }
  },
});
