// The application settings cards' pure rules: folder comparison, the resume arguments'
// messages and which providers the resume card lists.
import {
  inCatalogueOrder,
  parseResumeArgs,
  PRIMARY_PROVIDER,
  supportsResumeCommand,
  type ResumeArgsResult,
} from "../../../lib/providers";
import type { ProviderInfo } from "../../../api/types";

/** A folder as the lists compare it: without trailing "/" and "\". */
export const normalizeFolder = (path: string) => path.replace(/[\\/]+$/, "");

export function isRegisteredFolder(path: string, listed: readonly string[], defaultFolder: string | null): boolean {
  const p = normalizeFolder(path.trim());
  return [...listed, ...(defaultFolder ? [defaultFolder] : [])].some((f) => normalizeFolder(f) === p);
}

type Translate = (key: string, options?: Record<string, unknown>) => string;

/** The message under an invalid argument text, in the interface language. */
export function resumeArgsMessage(result: ResumeArgsResult, t: Translate): string | null {
  if (result.isValid) return null;
  switch (result.errorCode) {
    case "metacharacters":
      return t("settingsManager.resumeArgs.error.metacharacters");
    case "maxTokens":
      return t("settingsManager.resumeArgs.error.maxTokens");
    case "tokenTooLong":
      return t("settingsManager.resumeArgs.error.tokenTooLong", { param: result.errorParam ?? "" });
    case "invalidCharacters":
      return t("settingsManager.resumeArgs.error.invalidCharacters", { param: result.errorParam ?? "" });
    default:
      return t("settingsManager.resumeArgs.error.invalid");
  }
}

/** Detected and available providers that can resume, else the active ones that can, else the primary one. */
export function resumeProviders(providers: readonly ProviderInfo[], active: readonly string[]): string[] {
  const detected = providers.filter((p) => p.is_available && supportsResumeCommand(p.id)).map((p) => p.id);
  if (detected.length > 0) return detected;
  const fromActive = inCatalogueOrder(active).filter((id) => supportsResumeCommand(id));
  if (fromActive.length > 0) return fromActive;
  return [PRIMARY_PROVIDER];
}

/** The stored map after saving a text: tokens joined by single spaces, no entry for none. */
export function withResumeArgs(map: Readonly<Record<string, string>> | undefined, provider: string, text: string): Record<string, string> | null {
  const parsed = parseResumeArgs(text);
  if (!parsed.isValid) return null;
  const next = { ...(map ?? {}) };
  if (parsed.tokens.length === 0) delete next[provider];
  else next[provider] = parsed.tokens.join(" ");
  return next;
}
