// Loading, empty and error placeholders.
import { cva, type VariantProps } from "class-variance-authority";
import { AlertTriangle, Inbox, Loader2, Sparkles } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../cn";
import { Button } from "./controls";

const spinnerVariants = cva("animate-spin", {
  variants: {
    size: { xs: "h-3 w-3", sm: "h-4 w-4", md: "h-6 w-6", lg: "h-8 w-8", xl: "h-12 w-12" },
    variant: { default: "text-foreground", accent: "text-accent", muted: "text-muted-foreground", primary: "text-primary" },
  },
  defaultVariants: { size: "md", variant: "accent" },
});

export function LoadingSpinner({ size, variant, sparkle, className }: VariantProps<typeof spinnerVariants> & { sparkle?: boolean; className?: string }) {
  return (
    <span role="status" className={cn("relative inline-flex items-center justify-center", className)}>
      <Loader2 className={spinnerVariants({ size, variant })} aria-hidden />
      {sparkle && <Sparkles className="absolute h-1/2 w-1/2 animate-pulse text-accent" aria-hidden />}
    </span>
  );
}

const barHeights = { sm: "h-1", md: "h-2", lg: "h-3" } as const;
const barColours = { default: "bg-primary", accent: "bg-accent", success: "bg-success", warning: "bg-warning" } as const;

export function LoadingProgress({
  progress = 0,
  showLabel,
  size = "md",
  variant = "accent",
  indeterminate,
}: {
  progress?: number;
  showLabel?: boolean;
  size?: keyof typeof barHeights;
  variant?: keyof typeof barColours;
  indeterminate?: boolean;
}) {
  const value = Math.min(100, Math.max(0, Number.isFinite(progress) ? progress : 0));
  return (
    <div className="flex items-center gap-2">
      <div className={cn("w-full overflow-hidden rounded-full bg-muted", barHeights[size])} role="progressbar" aria-valuenow={indeterminate ? undefined : value}>
        <div className={cn("h-full rounded-full transition-all", barColours[variant], indeterminate && "w-1/3 animate-pulse")} style={indeterminate ? undefined : { width: `${value}%` }} />
      </div>
      {showLabel && !indeterminate && <span className="text-px11 text-muted-foreground">{Math.round(value)}%</span>}
    </div>
  );
}

export function Skeleton({ shape = "rounded", className }: { shape?: "rounded" | "circular" | "rectangular"; className?: string }) {
  return <div className={cn("animate-shimmer", shape === "rounded" && "rounded-md", shape === "circular" && "rounded-full", className)} />;
}

export function SkeletonText({ lines = 3 }: { lines?: number }) {
  return (
    <div className="flex flex-col gap-2">
      {Array.from({ length: lines }, (_, i) => (
        <Skeleton key={i} className={cn("h-3", i === lines - 1 ? "w-2/3" : "w-full")} />
      ))}
    </div>
  );
}

export function LoadingDots() {
  return (
    <span className="inline-flex gap-1" role="status">
      {[0, 150, 300].map((d) => (
        <span key={d} className="h-1.5 w-1.5 animate-pulse rounded-full bg-current [animation-duration:1s]" style={{ animationDelay: `${d}ms` }} />
      ))}
    </span>
  );
}

const overlayStrength = { light: "bg-background/40", medium: "bg-background/60", heavy: "bg-background/85" } as const;

export function LoadingOverlay({
  loading,
  children,
  strength = "medium",
  blur = true,
  message,
  subMessage,
}: {
  loading: boolean;
  children: ReactNode;
  strength?: keyof typeof overlayStrength;
  blur?: boolean;
  message?: string;
  subMessage?: string;
}) {
  return (
    <div className="relative">
      {children}
      {loading && (
        <div className={cn("absolute inset-0 flex flex-col items-center justify-center gap-2", overlayStrength[strength], blur && "backdrop-blur-sm")}>
          <LoadingSpinner />
          {message && <p className="text-sm">{message}</p>}
          {subMessage && <p className="text-xs text-muted-foreground">{subMessage}</p>}
        </div>
      )}
    </div>
  );
}

export function LoadingState({
  loading,
  error,
  empty,
  loadingComponent,
  errorComponent,
  emptyComponent,
  skeletonRows,
  message,
  children,
}: {
  loading?: boolean;
  error?: string | null;
  empty?: boolean;
  loadingComponent?: ReactNode;
  errorComponent?: ReactNode;
  emptyComponent?: ReactNode;
  skeletonRows?: number;
  message?: string;
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  if (loading) {
    if (loadingComponent) return <>{loadingComponent}</>;
    if (skeletonRows !== undefined) return <SkeletonText lines={skeletonRows || 3} />;
    return (
      <div className="flex flex-col items-center gap-2 p-6">
        <LoadingSpinner />
        {message && <p className="text-sm text-muted-foreground">{message}</p>}
      </div>
    );
  }
  if (error) {
    if (errorComponent) return <>{errorComponent}</>;
    return (
      <div className="flex flex-col items-center gap-2 p-6 text-destructive">
        <AlertTriangle className="h-6 w-6" aria-hidden />
        <p className="text-sm">{error}</p>
      </div>
    );
  }
  if (empty) {
    if (emptyComponent) return <>{emptyComponent}</>;
    return (
      <div className="flex flex-col items-center gap-2 p-6 text-muted-foreground">
        <Inbox className="h-6 w-6" aria-hidden />
        <p className="text-sm">{t("common.noDataAvailable")}</p>
      </div>
    );
  }
  return <>{children}</>;
}

/**
 * A failure in place of what could not be shown: what failed, the error's own text and, with
 * `onRetry`, a button that asks again. The rest of the page stays as it is.
 */
export function ErrorState({ title, detail, onRetry, retryLabel, testId, className }: {
  title: string;
  detail?: string | null;
  onRetry?: () => void;
  retryLabel?: string;
  testId?: string;
  className?: string;
}) {
  const { t } = useTranslation();
  return (
    <div role="alert" className={cn("flex flex-col items-center justify-center gap-2 p-6 text-center", className)} data-testid={testId}>
      <AlertTriangle className="h-6 w-6 text-destructive" aria-hidden />
      <p className="text-sm font-medium text-foreground">{title}</p>
      {detail && <p className="max-w-lg whitespace-pre-line break-words text-px12 text-muted-foreground">{detail}</p>}
      {onRetry && (
        <Button variant="outline" size="sm" className="mt-1" onClick={onRetry} data-testid={testId ? `${testId}-retry` : undefined}>
          {retryLabel ?? t("shell.retry")}
        </Button>
      )}
    </div>
  );
}
