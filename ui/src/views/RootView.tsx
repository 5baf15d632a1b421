// The root view: the application shell around the store.
export { AppShell as RootView, type SystemInfoLine } from "./shell/AppShell";
