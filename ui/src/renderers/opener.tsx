// How a renderer opens an address from a log: through the opener the app provides, never by
// navigating the page. Reporting a failure is the opener's job, so renderers stay pure.
import { createContext, useContext, type ReactNode } from "react";

export interface Opener {
  /** Opens an http, https or mailto address outside the page. */
  openUrl(url: string): void;
}

// Without an app around it (a renderer drawn alone), a link opens nothing.
const OpenerContext = createContext<Opener>({ openUrl: () => {} });

export function OpenerProvider({ opener, children }: { opener: Opener; children: ReactNode }) {
  return <OpenerContext.Provider value={opener}>{children}</OpenerContext.Provider>;
}

export const useOpener = (): Opener => useContext(OpenerContext);
