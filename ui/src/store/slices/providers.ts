import { client } from "../client";
import type { SliceCreator } from "../state";
import type { ProviderInfo } from "../../api/types";

export interface ProvidersSlice {
  providers: ProviderInfo[];
  activeProviders: string[];
  isDetectingProviders: boolean;
  detectProviders(): Promise<boolean>;
  toggleProvider(id: string): void;
  setActiveProviders(ids: string[]): void;
}

export const createProvidersSlice: SliceCreator<ProvidersSlice> = (set, get, ctx) => ({
  providers: [],
  activeProviders: ["quorel"],
  isDetectingProviders: false,
  async detectProviders() {
    set({ isDetectingProviders: true });
    try {
      const rows = await client().api("detect_providers");
      const available = rows.filter((r) => r.is_available).map((r) => r.id);
      set({ providers: rows, activeProviders: available.length > 0 ? available : ["quorel"] });
      return true;
    } catch (e) {
      console.error("Failed to detect providers:", e);
      ctx.notify.error("common.provider.detectError");
      return false;
    } finally {
      set({ isDetectingProviders: false });
    }
  },
  toggleProvider(id) {
    const active = get().activeProviders;
    if (active.includes(id)) {
      // The filter is never empty.
      if (active.length > 1) set({ activeProviders: active.filter((p) => p !== id) });
    } else {
      set({ activeProviders: [...active, id] });
    }
  },
  setActiveProviders(ids) {
    if (ids.length > 0) set({ activeProviders: ids });
  },
});
