// The message search across sessions and providers that the search dialog runs.
import type { CommandArgs } from "../../api/commands";
import type { QuorelMessage, SearchFilters } from "../../api/types";
import { hasOtherProviders, wslCapableProviders } from "../../lib/providers";
import { client } from "../client";
import type { SliceCreator } from "../state";

export const GLOBAL_SEARCH_LIMIT = 250;

export interface GlobalSearchSlice {
  /**
   * The hits of the query over every source the user reads, at most the limit; null when
   * there is nothing to search (no primary folder and no other source).
   */
  searchAllMessages(query: string, filters: SearchFilters): Promise<QuorelMessage[] | null>;
}

export const createGlobalSearchSlice: SliceCreator<GlobalSearchSlice> = (_set, get) => ({
  async searchAllMessages(query, filters) {
    const { quorelPath, activeProviders, userMetadata } = get();
    const custom = userMetadata.settings.customQuorelPaths ?? [];
    const wsl = userMetadata.settings.wsl;
    const wslEnabled = wsl?.enabled === true;
    const manySources = hasOtherProviders(activeProviders) || custom.length > 0 || wslEnabled;
    if (!quorelPath && !manySources) return null;
    if (!manySources) return client().api("search_messages", { quorelPath, query, filters, limit: GLOBAL_SEARCH_LIMIT });
    const args: CommandArgs<"search_all_providers"> = {
      query,
      activeProviders,
      filters,
      limit: GLOBAL_SEARCH_LIMIT,
      wslEnabled,
      wslExcludedDistros: wsl?.excludedDistros ?? [],
    };
    if (quorelPath) args.quorelPath = quorelPath;
    if (custom.length > 0) args.customQuorelPaths = custom;
    if (wslEnabled) args.wslProviders = wslCapableProviders(activeProviders);
    return client().api("search_all_providers", args);
  },
});
