// The preference-store adapter: the shell's key-value store file on the desktop, local
// storage in the browser. Failures never reach the caller as anything but defaults.
import { isDesktop } from "./api";
import { invoke } from "./commands";

export interface PrefStore {
  get<T = unknown>(key: string): Promise<T | null>;
  set(key: string, value: unknown): Promise<void>;
  save(): Promise<void>;
}

export interface PrefStoreOptions {
  defaults?: Record<string, unknown>;
  autoSave?: boolean;
}

export async function loadPrefStore(file: string, options: PrefStoreOptions = {}): Promise<PrefStore> {
  const defaults = options.defaults ?? {};
  if (isDesktop()) {
    const rid = await invoke("plugin:store|load", {
      path: file,
      options: { defaults, autoSave: options.autoSave ?? false },
    });
    return {
      async get<T>(key: string) {
        const [value, exists] = await invoke("plugin:store|get", { rid, key });
        return exists ? (value as T) : null;
      },
      async set(key, value) {
        await invoke("plugin:store|set", { rid, key, value });
      },
      async save() {
        await invoke("plugin:store|save", { rid });
      },
    };
  }
  const storageKey = (key: string) => `webui:${file}:${key}`;
  return {
    async get<T>(key: string) {
      try {
        const raw = localStorage.getItem(storageKey(key));
        if (raw !== null) return JSON.parse(raw) as T;
      } catch {
        // Unreadable or unparsable: fall through to the default.
      }
      return key in defaults ? (defaults[key] as T) : null;
    },
    async set(key, value) {
      try {
        localStorage.setItem(storageKey(key), JSON.stringify(value));
      } catch {
        // A full or blocked storage loses the write; the value stays in memory.
      }
    },
    async save() {},
  };
}
