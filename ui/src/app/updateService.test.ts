import { afterEach, describe, expect, it, vi } from "vitest";
import { shellUpdateService, updateEventOf } from "./updateService";
import type { UpdateEvent } from "../store/updater";

/** A desktop bridge whose download plays the shell's progress messages to the callback it is given. */
function installBridge(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const callbacks = new Map<number, (m: unknown) => void>();
  const calls: [string, Record<string, unknown> | undefined][] = [];
  let next = 100;
  window.__LOREVANE_BRIDGE__ = {
    invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args]);
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return answer({ ...args, callbacks });
    }) as never,
    transformCallback: (fn) => {
      callbacks.set(++next, fn);
      return next;
    },
    unregisterCallback: (id) => void callbacks.delete(id),
  };
  return { calls, callbacks };
}

afterEach(() => {
  delete window.__LOREVANE_BRIDGE__;
});

describe("the shell's update service", () => {
  it("answers null when the feed has nothing newer, and passes the time-out", async () => {
    const { calls } = installBridge({ "plugin:updater|check": () => null });
    await expect(shellUpdateService.check({ timeout: 20_000 })).resolves.toBeNull();
    expect(calls).toEqual([["plugin:updater|check", { timeout: 20_000 }]]);
  });

  it("passes the shell's refusal on as it stands", async () => {
    installBridge({
      "plugin:updater|check": () => {
        throw "No update service configured";
      },
    });
    await expect(shellUpdateService.check({ timeout: 1 })).rejects.toBe("No update service configured");
  });

  it("downloads through a callback, then installs the downloaded package by its number", async () => {
    const { calls, callbacks } = installBridge({
      "plugin:updater|check": () => ({ rid: 7, currentVersion: "1.4.0", version: "1.5.0", date: null, body: "notes", rawJson: { name: "R" } }),
      "plugin:updater|download": (a) => {
        const deliver = (a.callbacks as Map<number, (m: unknown) => void>).get(a.onEvent as number)!;
        deliver({ event: "Started", data: { contentLength: 10 } });
        deliver({ event: "Progress", data: { chunkLength: 10 } });
        deliver({ event: "Finished" });
        return 42;
      },
      "plugin:updater|install": () => null,
    });
    const update = (await shellUpdateService.check({ timeout: 1 }))!;
    expect(update).toMatchObject({ version: "1.5.0", currentVersion: "1.4.0", body: "notes", rawJson: { name: "R" } });
    await expect(update.install!()).rejects.toThrow("The update has not been downloaded");
    const events: UpdateEvent[] = [];
    await update.download!((e) => events.push(e));
    expect(events.map((e) => e.event)).toEqual(["Started", "Progress", "Finished"]);
    expect(callbacks.size).toBe(0);
    await update.install!();
    expect(calls.at(-1)).toEqual(["plugin:updater|install", { updateRid: 7, bytesRid: 42 }]);
    expect(calls[1]![1]).toMatchObject({ rid: 7, onEvent: 101 });
  });

  it.each<[unknown, UpdateEvent | null]>([
    [{ event: "Progress", data: { chunkLength: 5 } }, { event: "Progress", data: { chunkLength: 5 } }],
    [{ event: "finished" }, { event: "Finished", data: undefined }],
    [{ event: "Paused" }, null],
    ["Started", null],
  ])("reads the progress message %j", (message, want) => {
    expect(updateEventOf(message)).toEqual(want);
  });
});
