// The screen that replaces the page when rendering fails anywhere below it.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { i18n } from "../i18n";
import { copyText } from "../lib/clipboard";
import { Button } from "../lib/ui/controls";

export const SUPPORT_EMAIL: string = import.meta.env.VITE_SUPPORT_EMAIL || "support@lorevane.example";

const t = (key: string, fallback: string, values?: Record<string, unknown>) => i18n.t(key, { defaultValue: fallback, ...values });

export function errorReport(error: Error | null, componentStack: string | null | undefined, now: Date = new Date()): string {
  const message = error?.message || t("error.unknownError", "Unknown error");
  return [
    "",
    t("error.copyHeader", "Error Information:"),
    "---------",
    t("error.copyMessage", "Error Message: {{message}}", { message }),
    t("error.copyStack", "Error Stack: {{stack}}", { stack: error?.stack || t("error.noStack", "No stack trace") }),
    "",
    t("error.componentStack", "Component Stack:"),
    componentStack || t("error.noComponentStack", "No component stack"),
    "",
    t("error.browserInfo", "Browser Information:"),
    navigator.userAgent,
    "",
    t("error.occurrenceTime", "Occurrence Time: {{time}}", { time: now.toISOString() }),
  ].join("\n");
}

export function errorMailLink(error: Error | null): string {
  const subject = t("error.mailSubject", "[Lorevane] Error Report: {{error}}", {
    error: error?.message || t("error.unknownError", "Unknown error"),
  });
  const body = [
    t("error.mailGreeting", "Hello,"),
    "",
    t("error.mailIntro", "I encountered the following error while using Lorevane:"),
    "",
    t("error.mailPaste", "[Please paste the copied error information here]"),
    "",
    t("error.mailAdditional", "Additional Information:"),
    t("error.mailDoing", "- What were you doing when the error occurred?"),
    t("error.mailRepeat", "- Does this error occur repeatedly?"),
    t("error.mailOther", "- Other notes:"),
    "",
    t("error.mailThanks", "Thank you."),
  ].join("\n");
  return `mailto:${SUPPORT_EMAIL}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}

interface State {
  hasError: boolean;
  error: Error | null;
  errorInfo: ErrorInfo | null;
  copied: boolean;
}

export class ErrorScreen extends Component<{ children: ReactNode }, State> {
  state: State = { hasError: false, error: null, errorInfo: null, copied: false };
  private timer: ReturnType<typeof setTimeout> | undefined;

  static getDerivedStateFromError(error: Error): Partial<State> {
    return { hasError: true, error };
  }

  componentDidCatch(error: Error, errorInfo: ErrorInfo): void {
    console.error("Uncaught error:", error, errorInfo.componentStack);
    this.setState({ errorInfo });
  }

  componentWillUnmount(): void {
    clearTimeout(this.timer);
  }

  private copy = () => {
    void copyText(errorReport(this.state.error, this.state.errorInfo?.componentStack)).catch(() => {});
    this.setState({ copied: true });
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.setState({ copied: false }), 2000);
  };

  private restart = () => {
    this.setState({ hasError: false, error: null, errorInfo: null, copied: false });
    window.location.reload();
  };

  render(): ReactNode {
    if (!this.state.hasError) return this.props.children;
    const { error, copied } = this.state;
    return (
      <div className="flex min-h-full items-center justify-center bg-background p-6 text-foreground">
        <div className="w-full max-w-xl space-y-4">
          <h1>{t("error.title", "An unexpected error occurred")}</h1>
          <p className="text-sm text-muted-foreground">
            {t("error.description", "We apologize for the inconvenience. Please try the following solutions to resolve the issue.")}
          </p>
          <section className="rounded-lg border border-destructive/40 bg-destructive/5 p-4">
            <h2 className="text-sm font-semibold">{t("error.errorInfo", "Error Information")}</h2>
            <p className="mt-1 font-mono text-xs text-destructive">{error?.message || t("error.unknownError", "Unknown error")}</p>
            {error?.stack && (
              <details className="mt-2">
                <summary className="cursor-pointer text-xs">{t("error.viewDetails", "View Details")}</summary>
                <pre className="mt-1 max-h-48 overflow-auto text-px10">{error.stack}</pre>
              </details>
            )}
          </section>
          <section className="rounded-lg border border-border p-4">
            <h2 className="text-sm font-semibold">{t("error.reportTitle", "Report Error")}</h2>
            <p className="mt-1 text-xs">{t("error.reportDescription", "If this error occurs repeatedly, please report it to the email below:")}</p>
            <a className="text-xs text-accent underline" href={errorMailLink(error)}>
              {SUPPORT_EMAIL}
            </a>
            <div className="mt-2">
              <Button variant="outline" size="sm" onClick={this.copy}>
                {copied ? t("error.copied", "Copied!") : t("error.copyErrorInfo", "Copy Error Information")}
              </Button>
            </div>
          </section>
          <Button variant="accent" onClick={this.restart}>
            {t("error.restartApp", "Restart App")}
          </Button>
          <section className="rounded-lg border border-border p-4">
            <h2 className="text-sm font-semibold">{t("error.troubleshooting", "Troubleshooting")}</h2>
            <ul className="mt-1 list-disc pl-5 text-xs">
              <li>{t("error.troubleshootingRestart", "Try completely closing and restarting the app")}</li>
              <li>{t("error.troubleshootingUpdate", "Ensure you have the latest version of Lorevane installed")}</li>
              <li>{t("error.troubleshootingProject", "Try opening a different project to see if the issue persists")}</li>
            </ul>
          </section>
        </div>
      </div>
    );
  }
}
