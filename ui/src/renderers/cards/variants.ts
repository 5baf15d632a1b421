// Colour roles of the renderer cards and the layout sizes they share. Class names are
// written out whole so the style build finds them.
import type { ToolCategory } from "../content/model";

export type RendererVariant =
  | "success"
  | "info"
  | "warning"
  | "error"
  | "neutral"
  | "code"
  | "file"
  | "search"
  | "task"
  | "system"
  | "git"
  | "web"
  | "mcp"
  | "document"
  | "terminal"
  | "thinking";

export interface VariantStyle {
  frame: string;
  icon: string;
  title: string;
  badgeBg: string;
  badgeText: string;
  accent: string;
}

export const VARIANTS: Record<RendererVariant, VariantStyle> = {
  success: { frame: "bg-success/10 border-success/30", icon: "text-success", title: "text-success", badgeBg: "bg-success/20", badgeText: "text-success", accent: "text-success" },
  info: { frame: "bg-info/10 border-info/30", icon: "text-info", title: "text-info", badgeBg: "bg-info/20", badgeText: "text-info", accent: "text-info" },
  warning: { frame: "bg-warning/10 border-warning/30", icon: "text-warning", title: "text-warning", badgeBg: "bg-warning/20", badgeText: "text-warning", accent: "text-warning" },
  error: { frame: "bg-destructive/10 border-destructive/30", icon: "text-destructive", title: "text-destructive", badgeBg: "bg-destructive/20", badgeText: "text-destructive", accent: "text-destructive" },
  neutral: { frame: "bg-muted/50 border-border", icon: "text-muted-foreground", title: "text-foreground", badgeBg: "bg-secondary", badgeText: "text-secondary-foreground", accent: "text-muted-foreground" },
  code: { frame: "bg-tool-code/10 border-tool-code/30", icon: "text-tool-code", title: "text-foreground", badgeBg: "bg-tool-code/20", badgeText: "text-tool-code", accent: "text-tool-code" },
  file: { frame: "bg-tool-file/10 border-tool-file/30", icon: "text-tool-file", title: "text-foreground", badgeBg: "bg-tool-file/20", badgeText: "text-tool-file", accent: "text-tool-file" },
  search: { frame: "bg-tool-search/10 border-tool-search/30", icon: "text-tool-search", title: "text-foreground", badgeBg: "bg-tool-search/20", badgeText: "text-tool-search", accent: "text-tool-search" },
  task: { frame: "bg-tool-task/10 border-tool-task/30", icon: "text-tool-task", title: "text-foreground", badgeBg: "bg-tool-task/20", badgeText: "text-tool-task", accent: "text-tool-task" },
  system: { frame: "bg-tool-system/10 border-tool-system/30", icon: "text-tool-system", title: "text-foreground", badgeBg: "bg-tool-system/20", badgeText: "text-tool-system", accent: "text-tool-system" },
  git: { frame: "bg-tool-git/10 border-tool-git/30", icon: "text-tool-git", title: "text-foreground", badgeBg: "bg-tool-git/20", badgeText: "text-tool-git", accent: "text-tool-git" },
  web: { frame: "bg-tool-web/10 border-tool-web/30", icon: "text-tool-web", title: "text-foreground", badgeBg: "bg-tool-web/20", badgeText: "text-tool-web", accent: "text-tool-web" },
  mcp: { frame: "bg-tool-mcp/10 border-tool-mcp/30", icon: "text-tool-mcp", title: "text-foreground", badgeBg: "bg-tool-mcp/20", badgeText: "text-tool-mcp", accent: "text-tool-mcp" },
  document: { frame: "bg-tool-document/10 border-tool-document/30", icon: "text-tool-document", title: "text-foreground", badgeBg: "bg-tool-document/20", badgeText: "text-tool-document", accent: "text-tool-document" },
  terminal: { frame: "bg-tool-terminal/10 border-tool-terminal/30", icon: "text-tool-terminal", title: "text-foreground", badgeBg: "bg-tool-terminal/20", badgeText: "text-tool-terminal", accent: "text-tool-terminal" },
  thinking: { frame: "bg-thinking/50 border-thinking-border", icon: "text-thinking-foreground", title: "text-thinking-foreground", badgeBg: "bg-thinking-muted/30", badgeText: "text-thinking-foreground", accent: "text-thinking-foreground" },
};

/** The tool category names a variant directly ("neutral" and "info" are variants too). */
export function variantOf(category: ToolCategory): RendererVariant {
  return category;
}

export const ICON_SIZES = { sm: "size-3", default: "size-4", lg: "size-5" } as const;
export type IconSize = keyof typeof ICON_SIZES;

/** Sizes every card shares, so cards of different renderers line up. */
export const layout = {
  header: "px-2.5 py-1.5 min-h-8",
  body: "px-2.5 pb-2.5",
  gap: "gap-1.5",
  icon: "size-4 shrink-0",
  iconSmall: "size-3 shrink-0",
  title: "text-px12 font-medium",
  text: "text-px12",
  mono: "font-mono text-px12",
  rounded: "rounded-md",
  command: "overflow-x-auto whitespace-pre-wrap break-all",
} as const;

/** Style of highlighted code inside cards; the size follows the font-scale preference. */
export const cardCodeStyle = {
  fontSize: "calc(0.8125rem * var(--app-font-scale, 1))",
  lineHeight: "1.25rem",
  padding: "0.5rem",
} as const;
