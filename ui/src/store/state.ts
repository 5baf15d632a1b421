// The shape of the whole store: the slices merged in a fixed order.
import type { StoreApi } from "zustand";
import type { Generations } from "./generations";
import type { ProjectsSlice } from "./slices/projects";
import type { ProvidersSlice } from "./slices/providers";
import type { MetadataSlice } from "./slices/metadata";
import type { PreferencesSlice } from "./slices/preferences";
import type { SessionPickerSlice } from "./slices/sessionPicker";
import type { ServerConfigSlice } from "./slices/serverConfig";
import type { ViewStateSlices } from "./slices/viewState";
import type { StatsSlice } from "./slices/stats";
import type { RecentEditsSlice } from "./slices/recentEdits";
import type { MessagesSlice } from "./slices/messages";
import type { LiveRefreshSlice } from "./slices/liveRefresh";
import type { SessionSelectionSlice } from "./slices/sessionSelection";
import type { SessionSearchSlice } from "./slices/sessionSearch";
import type { MessageFiltersSlice } from "./slices/messageFilters";
import type { CaptureSlice } from "./slices/capture";
import type { GlobalSearchSlice } from "./slices/globalSearch";
import type { BoardSlice } from "./slices/board";
import type { ArchiveSlice } from "./slices/archive";

export type AppState = ProjectsSlice &
  MessagesSlice &
  ViewStateSlices &
  StatsSlice &
  RecentEditsSlice &
  LiveRefreshSlice &
  SessionSelectionSlice &
  PreferencesSlice &
  MetadataSlice &
  ProvidersSlice &
  SessionPickerSlice &
  ServerConfigSlice &
  SessionSearchSlice &
  MessageFiltersSlice &
  CaptureSlice &
  GlobalSearchSlice &
  BoardSlice &
  ArchiveSlice;

export type Set = StoreApi<AppState>["setState"];
export type Get = StoreApi<AppState>["getState"];

export interface StoreContext {
  generations: Generations;
  notify: Notifier;
}

/** Values a translation key words in; an `error` is the back end's own text. */
export type NoticeParams = Record<string, string | number>;

/**
 * Where the store raises notices. It hands over translation keys, never worded texts: the
 * notifier the app installs words them in the interface language and shows them.
 */
export interface Notifier {
  success(key: string, params?: NoticeParams): void;
  warning(key: string, params?: NoticeParams): void;
  error(key: string, params?: NoticeParams): void;
}

export type SliceCreator<T> = (set: Set, get: Get, ctx: StoreContext) => T;
