// Stand-in for the app's opener in renderer tests: records the addresses instead of opening
// them. Use as the `wrapper` of `render`.
import type { ReactNode } from "react";
import { OpenerProvider } from "../opener";

export const opened: string[] = [];

const recorder = { openUrl: (url: string) => void opened.push(url) };

export function RecordingOpener({ children }: { children: ReactNode }) {
  return <OpenerProvider opener={recorder}>{children}</OpenerProvider>;
}
