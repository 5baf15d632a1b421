// The "archive" view: the overview and the archives themselves, on two tabs.
import { useTranslation } from "react-i18next";
import { useAppStore } from "../../store";
import type { ArchiveTab } from "../../store/slices/archive";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "../../lib/ui/overlays";
import { ArchiveBrowse } from "./ArchiveBrowse";
import { ArchiveOverview } from "./ArchiveOverview";

export function ArchiveView() {
  const { t } = useTranslation();
  const tab = useAppStore((s) => s.archive.activeTab);
  return (
    <Tabs value={tab} onValueChange={(v) => useAppStore.getState().setArchiveActiveTab(v as ArchiveTab)} className="p-4" data-testid="archive-view">
      <TabsList>
        <TabsTrigger value="overview">{t("archive.tabs.overview")}</TabsTrigger>
        <TabsTrigger value="browse">{t("archive.tabs.browse")}</TabsTrigger>
      </TabsList>
      <TabsContent value="overview" className="mt-4">
        <ArchiveOverview />
      </TabsContent>
      <TabsContent value="browse" className="mt-4">
        <ArchiveBrowse />
      </TabsContent>
    </Tabs>
  );
}
