// The icon of a tool, chosen from words in its name.
import {
  Bot, Code, FilePlus, FileText, Folder, GitBranch, GitCommitHorizontal, Globe, ListChecks, Pencil, Search,
  Server, Terminal, TextSearch, Wrench, type LucideIcon,
} from "lucide-react";
import { cn } from "../../lib/cn";
import { toolCategory } from "../content/model";
import { ICON_SIZES, VARIANTS, variantOf, type IconSize } from "./variants";

// First hit wins; search comes before git, so gitlab_search reads as a search.
const RULES: [(name: string) => boolean, (name: string) => LucideIcon][] = [
  [(n) => ["bash", "command", "shell", "kill"].some((w) => n.includes(w)), () => Terminal],
  [(n) => n.includes("read"), () => FileText],
  [(n) => ["edit", "write", "notebook"].some((w) => n.includes(w)), () => Pencil],
  [(n) => n.includes("lsp") || n.includes("code"), () => Code],
  [(n) => n.includes("grep"), () => TextSearch],
  [(n) => n.includes("glob") || n.includes("ls") || n === "file", () => Folder],
  [(n) => n.includes("search"), () => Search],
  [(n) => n.includes("todo"), () => ListChecks],
  [(n) => n.includes("task") || n.includes("agent"), () => Bot],
  [(n) => ["web", "fetch", "http"].some((w) => n.includes(w)), () => Globe],
  [(n) => n.includes("git"), (n) => (n.includes("commit") ? GitCommitHorizontal : GitBranch)],
  [(n) => n.includes("create"), () => FilePlus],
  [(n) => n.includes("mcp") || n.includes("server"), () => Server],
];

export function toolIconOf(toolName: string): LucideIcon {
  const name = toolName.toLowerCase();
  for (const [test, icon] of RULES) {
    if (test(name)) return icon(name);
  }
  return Wrench;
}

export interface ToolIconProps {
  toolName: string;
  className?: string;
  colored?: boolean;
  size?: IconSize;
}

export function ToolIcon({ toolName, className, colored = false, size = "default" }: ToolIconProps) {
  const Icon = toolIconOf(toolName);
  return (
    <span title={toolName} className="inline-flex shrink-0">
      <Icon
        aria-hidden
        data-icon={Icon.displayName}
        className={cn(ICON_SIZES[size], colored && VARIANTS[variantOf(toolCategory(toolName))].icon, className)}
      />
    </span>
  );
}
