// Whether the page is drawn dark: the theme provider marks the root element, and the
// renderers follow that mark rather than reaching into the application layer.
import { useSyncExternalStore } from "react";

function subscribe(onChange: () => void): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
  return () => observer.disconnect();
}

const read = () => document.documentElement.classList.contains("dark");

export function useIsDarkMode(): boolean {
  return useSyncExternalStore(subscribe, read, () => false);
}
