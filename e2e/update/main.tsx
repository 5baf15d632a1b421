// The whole page as the desktop shows it, on a stand-in for the shell's bridge: the program's
// commands answer an empty data folder, and the update service answers as the address says.
// "?update=none" is a build without an update service; "?update=available" offers 1.5.0,
// whose download stops at 40% until the test calls `window.updateTest.finishDownload()`.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../../ui/src/styles/app.css";
import { App } from "../../ui/src/App";
import { installClient } from "../../ui/src/app/client";
import { Notices } from "../../ui/src/app/Notices";
import { PlatformProvider } from "../../ui/src/app/platform";
import { ThemeProvider } from "../../ui/src/app/theme";
import { initI18n } from "../../ui/src/i18n";

const mode = new URLSearchParams(location.search).get("update") ?? "none";
const callbacks = new Map<number, (message: unknown) => void>();
const calls: string[] = [];
let nextId = 1;
let finishDownload: () => void = () => {};

const prefs: Record<string, unknown> = { updateSettings: { autoCheck: false } };

const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
  "plugin:app|version": () => "1.4.0",
  "plugin:os|locale": () => "en-US",
  "plugin:store|load": () => 1,
  "plugin:store|get": (a) => (String(a.key) in prefs ? [prefs[String(a.key)], true] : [null, false]),
  "plugin:store|set": (a) => void (prefs[String(a.key)] = a.value),
  "plugin:store|save": () => null,
  "plugin:event|listen": () => 1,
  "plugin:event|unlisten": () => null,
  get_system_info: () => ({ app_version: "1.4.0", os_type: "Linux", os_version: "12", arch: "x86_64" }),
  load_user_metadata: () => ({ version: 1, sessions: {}, projects: {}, settings: {} }),
  get_quorel_folder_path: () => "/home/u/.quorel",
  validate_quorel_folder: () => true,
  scan_projects: () => [],
  scan_all_projects: () => [],
  detect_providers: () => [],
  "plugin:updater|check": () => {
    if (mode === "none") throw "No update service configured";
    return {
      rid: 1,
      currentVersion: "1.4.0",
      version: "1.5.0",
      date: "2026-12-01T10:00:00Z",
      body: "- Faster global search\n- The update dialog shows its progress",
      rawJson: { version: "1.5.0", name: "Lorevane 1.5.0" },
    };
  },
  "plugin:updater|download": async (a) => {
    const deliver = callbacks.get(Number(a.onEvent))!;
    deliver({ event: "Started", data: { contentLength: 1000 } });
    deliver({ event: "Progress", data: { chunkLength: 400 } });
    await new Promise<void>((resolve) => (finishDownload = resolve));
    deliver({ event: "Progress", data: { chunkLength: 600 } });
    deliver({ event: "Finished" });
    return 2;
  },
  "plugin:updater|install": () => null,
  // The page stays as it is, as while the program restarts.
  "plugin:process|restart": () => new Promise(() => {}),
};

Object.defineProperty(window, "__LOREVANE_BRIDGE__", {
  value: {
    async invoke(cmd: string, args: Record<string, unknown> = {}) {
      calls.push(cmd);
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return answer(args);
    },
    transformCallback(fn: (message: unknown) => void) {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id: number) {
      callbacks.delete(id);
    },
  },
});
(window as unknown as { updateTest: unknown }).updateTest = { calls, finishDownload: () => finishDownload() };

initI18n();
installClient();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <PlatformProvider>
      <ThemeProvider>
        <App />
        <Notices />
      </ThemeProvider>
    </PlatformProvider>
  </StrictMode>,
);
