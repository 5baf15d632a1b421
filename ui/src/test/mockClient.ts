// A command client that answers from recorded handlers and records every call.
import { vi } from "vitest";
import type { Client, PrefStore } from "../store/client";

export type Handler = (args: Record<string, unknown> | undefined) => unknown;
type Recorded = string | number | boolean | null | object;

export interface MockClient extends Client {
  calls: { name: string; args: Record<string, unknown> | undefined }[];
  prefs: Record<string, unknown>;
  callsOf(name: string): (Record<string, unknown> | undefined)[];
}

export function mockClient(handlers: Record<string, Handler | Recorded>, options: { desktop?: boolean } = {}): MockClient {
  const calls: MockClient["calls"] = [];
  const prefs: Record<string, unknown> = {};
  const store: PrefStore = {
    get: async <T>(key: string) => (key in prefs ? (prefs[key] as T) : null),
    set: async (key, value) => {
      prefs[key] = value;
    },
    save: async () => {},
  };
  return {
    calls,
    prefs,
    callsOf: (name) => calls.filter((c) => c.name === name).map((c) => c.args),
    async api<T>(name: string, args?: Record<string, unknown>): Promise<T> {
      calls.push({ name, args });
      if (!(name in handlers)) throw new Error(`unknown command: ${name}`);
      const h = handlers[name];
      return (typeof h === "function" ? await (h as Handler)(args) : h) as T;
    },
    isDesktop: () => options.desktop ?? true,
    loadPrefStore: vi.fn(async () => store),
    writeDeepLink: vi.fn(),
    osLocale: async () => null,
  };
}

export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const silentNotifier = () => ({ success: vi.fn(), warning: vi.fn(), error: vi.fn() });
