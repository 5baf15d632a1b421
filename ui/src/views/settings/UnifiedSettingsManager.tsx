// The "settings" view: the application's cards, then the assistant's settings by scope with
// the context chooser, presets and export in a sidebar beside the editor or diagnostics.
import { Archive, ChevronDown, RefreshCw, Stethoscope } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "../../store";
import { useIsMobile, useMediaQuery } from "../../lib/useMediaQuery";
import { openView } from "../shell/navigation";
import { Alert, Button, Card, CardDescription, CardHeader, CardTitle } from "../../lib/ui/controls";
import { LoadingSpinner } from "../../lib/ui/loading";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "../../lib/ui/overlays";
import { APP_SETTINGS_CARDS } from "./appSettingsCards";
import { ContextSelector } from "./ContextSelector";
import { DiagnosticsPanel } from "./DiagnosticsPanel";
import { ExportImport } from "./ExportImport";
import { PresetsPanel } from "./PresetsPanel";
import { SettingsEditor } from "./SettingsEditor";
import { SettingsManagerProvider, useSettingsManager } from "./useSettingsManager";

function SidebarGroup({ title, defaultOpen, children }: { title: string; defaultOpen: boolean; children: ReactNode }) {
  const [open, setOpen] = useState(defaultOpen);
  return (
    <Collapsible open={open} onOpenChange={setOpen} className="rounded-lg border border-border">
      <CollapsibleTrigger className="flex w-full items-center justify-between px-3 py-2 text-sm font-medium">
        {title}
        <ChevronDown className={`h-4 w-4 transition-transform ${open ? "rotate-180" : ""}`} aria-hidden />
      </CollapsibleTrigger>
      <CollapsibleContent className="px-3 pb-3">{children}</CollapsibleContent>
    </Collapsible>
  );
}

function ManagerBody() {
  const { t } = useTranslation();
  const m = useSettingsManager();
  const isMobile = useIsMobile();
  const narrow = useMediaQuery("(max-width: 1023px)");

  return (
    <div className="flex flex-col gap-4 p-4" data-testid="settings-manager">
      {isMobile && (
        <Card variant="interactive" role="button" tabIndex={0} onClick={() => void openView(useAppStore, "archive")} onKeyDown={(e) => e.key === "Enter" && void openView(useAppStore, "archive")}>
          <CardHeader className="flex-row items-center gap-3">
            <Archive className="h-5 w-5 text-accent" aria-hidden />
            <div>
              <CardTitle>{t("settingsManager.archiveCard.title")}</CardTitle>
              <CardDescription>{t("settingsManager.archiveCard.description")}</CardDescription>
            </div>
          </CardHeader>
        </Card>
      )}
      <div className="flex flex-wrap items-center justify-end gap-2">
        <Button variant={m.activePanel === "diagnostics" ? "secondary" : "outline"} size="sm" onClick={() => m.setActivePanel(m.activePanel === "editor" ? "diagnostics" : "editor")}>
          <Stethoscope className="h-4 w-4" aria-hidden />
          {t("settingsManager.diagnostics.button")}
        </Button>
        <Button variant="outline" size="sm" onClick={() => void m.loadSettings()}>
          <RefreshCw className="h-4 w-4" aria-hidden />
          {t("settingsManager.refresh")}
        </Button>
      </div>
      {m.isLoading && !m.allSettings ? (
        <div className="flex items-center gap-2 text-sm text-muted-foreground">
          <LoadingSpinner size="sm" />
          {t("settingsManager.loading")}
        </div>
      ) : m.loadError ? (
        <Alert variant="destructive">{m.loadError}</Alert>
      ) : (
        <>
          {APP_SETTINGS_CARDS.map(({ id, component: CardComponent }) => (
            <section key={id} id={id}>
              <CardComponent />
            </section>
          ))}
          <div className={narrow ? "flex flex-col gap-4" : "flex items-start gap-4"}>
            {narrow ? (
              <div className="overflow-x-auto" data-testid="settings-sidebar">
                <ContextSelector />
              </div>
            ) : (
              <aside className="flex w-72 shrink-0 flex-col gap-3" data-testid="settings-sidebar">
                <div className="flex flex-col gap-2">
                  <h3 className="text-xs font-semibold uppercase text-muted-foreground">{t("settingsManager.sidebar.context")}</h3>
                  <ContextSelector />
                </div>
                <SidebarGroup title={t("settingsManager.sidebar.presets")} defaultOpen>
                  <PresetsPanel />
                </SidebarGroup>
                <SidebarGroup title={t("settingsManager.sidebar.advanced")} defaultOpen={false}>
                  <ExportImport />
                </SidebarGroup>
              </aside>
            )}
            <div className="min-w-0 flex-1">{m.activePanel === "editor" ? <SettingsEditor /> : <DiagnosticsPanel />}</div>
          </div>
        </>
      )}
    </div>
  );
}

export function UnifiedSettingsManager() {
  return (
    <SettingsManagerProvider>
      <div className="h-full overflow-y-auto">
        <ManagerBody />
      </div>
    </SettingsManagerProvider>
  );
}
