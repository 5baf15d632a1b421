// The store's own records around the wire: the user data's defaults and the application error.
import type { UserMetadata } from "../api/types";

export const defaultUserMetadata = (): UserMetadata => ({ version: 1, sessions: {}, projects: {}, settings: {} });

export type AppErrorType = "QUOREL_FOLDER_NOT_FOUND" | "DESKTOP_BRIDGE_NOT_AVAILABLE" | "PERMISSION_DENIED" | "UNKNOWN";

export interface AppError {
  type: AppErrorType;
  /** The failure's own text, as the back end or the platform gave it. */
  message: string;
}

/** An error thrown by a store action whose message is a translation key. */
export class KeyedError extends Error {
  constructor(readonly key: string) {
    super(key);
  }
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "string") return e;
  return String(e);
}
