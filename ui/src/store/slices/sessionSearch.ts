// The search inside the open session: the query, its matches and the current match.
import type { QuorelMessage } from "../../api/types";
import { buildSearchIndex, isSearchIndexReady, searchSessionIndex } from "../../workers/searchClient";
import { scanMessages, type SearchFilterType, type SearchHit } from "../../workers/searchText";
import type { SliceCreator } from "../state";
import { errorText } from "../types";

export type SessionSearchMatch = SearchHit;

export interface SessionSearchState {
  query: string;
  matches: SessionSearchMatch[];
  currentMatchIndex: number;
  isSearching: boolean;
  filterType: SearchFilterType;
  results: QuorelMessage[];
}

export const emptySessionSearch = (filterType: SearchFilterType = "content"): SessionSearchState => ({
  query: "",
  matches: [],
  currentMatchIndex: -1,
  isSearching: false,
  filterType,
  results: [],
});

export interface SessionSearchSlice {
  sessionSearch: SessionSearchState;
  setSessionSearchQuery(query: string): Promise<void>;
  goToNextMatch(): void;
  goToPrevMatch(): void;
  goToMatchIndex(index: number): void;
  clearSessionSearch(): void;
  setSearchFilterType(filterType: SearchFilterType): void;
}

export const createSessionSearchSlice: SliceCreator<SessionSearchSlice> = (set, get, ctx) => {
  let request = 0;
  const setSearch = (patch: Partial<SessionSearchState>) => set({ sessionSearch: { ...get().sessionSearch, ...patch } });

  return {
    sessionSearch: emptySessionSearch(),

    async setSessionSearchQuery(query) {
      const id = ++request;
      const { filterType } = get().sessionSearch;
      if (query.trim() === "") {
        set({ sessionSearch: emptySessionSearch(filterType) });
        return;
      }
      setSearch({ query, isSearching: true });
      const file = get().selectedSession?.file_path;
      const stale = () => id !== request || get().selectedSession?.file_path !== file;
      try {
        const messages: QuorelMessage[] = await get().fetchFullSessionMessages();
        if (stale()) return;
        let hits: SearchHit[] | null = null;
        if (isSearchIndexReady()) hits = await searchSessionIndex(query, filterType);
        if (stale()) return;
        if (hits === null) {
          // No index could answer (not built yet, failed or timed out): the direct scan
          // gives the same hits, and the index is prepared for the next query.
          hits = scanMessages(messages, query, filterType);
          buildSearchIndex(messages);
        }
        const matches = hits.filter((h) => h.messageIndex >= 0 && h.messageIndex < messages.length && messages[h.messageIndex]?.uuid === h.messageUuid);
        setSearch({
          matches,
          currentMatchIndex: matches.length > 0 ? 0 : -1,
          results: matches.map((h) => messages[h.messageIndex]!),
          isSearching: false,
        });
      } catch (e) {
        if (id !== request) return;
        console.error("[Search] Failed to search messages:", e);
        ctx.notify.error("messageViewer.searchError", { error: errorText(e) });
        setSearch({ matches: [], currentMatchIndex: -1, results: [], isSearching: false });
      }
    },

    goToNextMatch() {
      const { matches, currentMatchIndex } = get().sessionSearch;
      if (matches.length === 0) return;
      setSearch({ currentMatchIndex: (currentMatchIndex + 1) % matches.length });
    },
    goToPrevMatch() {
      const { matches, currentMatchIndex } = get().sessionSearch;
      if (matches.length === 0) return;
      setSearch({ currentMatchIndex: currentMatchIndex <= 0 ? matches.length - 1 : currentMatchIndex - 1 });
    },
    goToMatchIndex(index) {
      const { matches } = get().sessionSearch;
      if (!Number.isInteger(index) || index < 0 || index >= matches.length) {
        console.warn(`[Search] Invalid match index: ${index} (total: ${matches.length})`);
        return;
      }
      setSearch({ currentMatchIndex: index });
    },
    clearSessionSearch() {
      request++;
      set({ sessionSearch: emptySessionSearch(get().sessionSearch.filterType) });
    },
    setSearchFilterType(filterType) {
      request++;
      set({ sessionSearch: emptySessionSearch(filterType) });
    },
  };
};
