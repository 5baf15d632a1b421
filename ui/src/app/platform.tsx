import { createContext, useContext, useMemo, type ReactNode } from "react";
import { isDesktop } from "./api";
import { useIsMobile } from "../lib/useMediaQuery";

export interface PlatformInfo {
  platform: "desktop" | "web";
  isDesktop: boolean;
  isWeb: boolean;
  isMobile: boolean;
}

const PlatformContext = createContext<PlatformInfo | null>(null);

export function PlatformProvider({ children }: { children: ReactNode }) {
  const isMobile = useIsMobile();
  const desktop = isDesktop();
  const value = useMemo<PlatformInfo>(
    () => ({ platform: desktop ? "desktop" : "web", isDesktop: desktop, isWeb: !desktop, isMobile }),
    [desktop, isMobile],
  );
  return <PlatformContext.Provider value={value}>{children}</PlatformContext.Provider>;
}

export function usePlatform(): PlatformInfo {
  const v = useContext(PlatformContext);
  if (!v) throw new Error("usePlatform must be used within a PlatformProvider");
  return v;
}

export function DesktopOnly({ children }: { children: ReactNode }) {
  return usePlatform().isDesktop ? <>{children}</> : null;
}

export const isMac = () => /mac/i.test(navigator.userAgent);
export const isWindows = () => /windows/i.test(navigator.userAgent);
export const commandModifierKey = (): "Meta" | "Control" => (isMac() ? "Meta" : "Control");
