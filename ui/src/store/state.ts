// The shape of the whole store: twenty slices merged in a fixed order.
import type { StoreApi } from "zustand";
import type { Generations } from "./generations";
import type { ProjectsSlice } from "./slices/projects";
import type { ProvidersSlice } from "./slices/providers";
import type { MetadataSlice } from "./slices/metadata";
import type { PreferencesSlice } from "./slices/preferences";
import type { SessionPickerSlice } from "./slices/sessionPicker";
import type { ServerConfigSlice } from "./slices/serverConfig";
import type { ViewStateSlices } from "./slices/viewState";
import type { MessagesSlice } from "./slices/messages";
import type { LiveRefreshSlice } from "./slices/liveRefresh";
import type { SessionSelectionSlice } from "./slices/sessionSelection";

export type AppState = ProjectsSlice &
  MessagesSlice &
  ViewStateSlices &
  LiveRefreshSlice &
  SessionSelectionSlice &
  PreferencesSlice &
  MetadataSlice &
  ProvidersSlice &
  SessionPickerSlice &
  ServerConfigSlice;

export type Set = StoreApi<AppState>["setState"];
export type Get = StoreApi<AppState>["getState"];

export interface StoreContext {
  generations: Generations;
  notify: Notifier;
}

export interface Notifier {
  success(message: string, description?: string): void;
  warning(message: string, description?: string): void;
  error(message: string, description?: string): void;
}

export type SliceCreator<T> = (set: Set, get: Get, ctx: StoreContext) => T;
