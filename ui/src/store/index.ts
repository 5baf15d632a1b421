// The application's single state store.
import { create } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { Generations } from "./generations";
import { installedNotifier } from "./client";
import type { AppState, Notifier, StoreContext } from "./state";
import { createProjectsSlice } from "./slices/projects";
import { createViewStateSlices } from "./slices/viewState";
import { createStatsSlice } from "./slices/stats";
import { createRecentEditsSlice } from "./slices/recentEdits";
import { createMessagesSlice } from "./slices/messages";
import { createLiveRefreshSlice } from "./slices/liveRefresh";
import { createSessionSelectionSlice } from "./slices/sessionSelection";
import { createPreferencesSlice } from "./slices/preferences";
import { createMetadataSlice } from "./slices/metadata";
import { createProvidersSlice } from "./slices/providers";
import { createSessionPickerSlice } from "./slices/sessionPicker";
import { createServerConfigSlice } from "./slices/serverConfig";
import { createSessionSearchSlice } from "./slices/sessionSearch";
import { createMessageFiltersSlice } from "./slices/messageFilters";
import { createCaptureSlice } from "./slices/capture";
import { createGlobalSearchSlice } from "./slices/globalSearch";
import { createBoardSlice } from "./slices/board";
import { createArchiveSlice } from "./slices/archive";

export function createAppStore(notify: Notifier = installedNotifier) {
  const ctx: StoreContext = { generations: new Generations(), notify };
  return create<AppState>()((set, get) => ({
    ...createProjectsSlice(set, get, ctx),
    ...createMessagesSlice(set, get, ctx),
    ...createViewStateSlices(set, get, ctx),
    ...createStatsSlice(set, get, ctx),
    ...createRecentEditsSlice(set, get, ctx),
    ...createLiveRefreshSlice(set, get, ctx),
    ...createSessionSelectionSlice(set, get, ctx),
    ...createPreferencesSlice(set, get, ctx),
    ...createMetadataSlice(set, get, ctx),
    ...createProvidersSlice(set, get, ctx),
    ...createSessionPickerSlice(set, get, ctx),
    ...createServerConfigSlice(set, get, ctx),
    ...createSessionSearchSlice(set, get, ctx),
    ...createMessageFiltersSlice(set, get, ctx),
    ...createCaptureSlice(set, get, ctx),
    ...createGlobalSearchSlice(set, get, ctx),
    ...createBoardSlice(set, get, ctx),
    ...createArchiveSlice(set, get, ctx),
  }));
}

export const useAppStore = createAppStore();
export type { AppState } from "./state";

/** Reads a named view of the store (see `selectors.ts`); re-renders when one of its values changes. */
export function useAppSelector<T>(selector: (s: AppState) => T): T {
  return useAppStore(useShallow(selector));
}
