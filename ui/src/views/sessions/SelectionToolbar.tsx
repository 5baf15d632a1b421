// The toolbar of the session list's selection mode.
import { X } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { toast } from "sonner";
import { useTranslation } from "react-i18next";
import { useAppStore } from "../../store";
import { errorText } from "../../store/types";
import type { QuorelSession } from "../../api/types";
import { Button } from "../../lib/ui/controls";
import { copyWithNotice } from "./copy";

/** Loads page after page while more exist and selection mode lasts; stops when a round adds nothing. */
export async function loadAllSessions(): Promise<void> {
  const store = useAppStore.getState;
  while (store().hasMoreSessions && store().isSessionSelectionMode) {
    const before = store().sessions.length;
    await store().loadMoreSessions();
    if (store().sessions.length === before) break;
  }
}

export interface SelectionToolbarProps {
  visible: QuorelSession[];
  sessions: QuorelSession[];
  total: number;
  hasMore: boolean;
  /** The list's own filter and order, applied to rows loaded later. */
  filterVisible(rows: QuorelSession[]): QuorelSession[];
}

export function SelectionToolbar({ visible, sessions, total, hasMore, filterVisible }: SelectionToolbarProps) {
  const { t } = useTranslation();
  const ids = useAppStore((s) => s.sessionSelectionIds);
  const store = useAppStore.getState;
  const [loadingAll, setLoadingAll] = useState(false);
  const chosen = useMemo(() => new Set(ids), [ids]);
  const selectedRows = sessions.filter((s) => chosen.has(s.session_id));
  const allVisibleSelected = visible.length > 0 && visible.every((s) => chosen.has(s.session_id));

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !loadingAll) store().exitSessionSelectionMode();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [loadingAll, store]);

  const loadAndSelect = async () => {
    setLoadingAll(true);
    try {
      await loadAllSessions();
      store().setSessionSelectionIds(filterVisible(store().sessions).map((s) => s.session_id));
    } catch (e) {
      console.error("Failed to load all sessions:", e);
      toast.error(t("session.selection.loadAllError"), { description: errorText(e) });
    } finally {
      setLoadingAll(false);
    }
  };

  const copyIds = () => copyWithNotice(selectedRows.map((s) => s.actual_session_id).join("\n"), t("session.selection.copiedIds", { count: selectedRows.length }));

  return (
    <div className="sticky top-0 z-10 space-y-1 border-b border-sidebar-border bg-sidebar px-1 py-1 text-px11" data-testid="selection-toolbar">
      <div className="flex items-center gap-1">
        <span className="font-semibold">{t("session.selection.count", { count: ids.length })}</span>
        <Button variant="ghost" size="icon-sm" className="ml-auto" aria-label={t("session.selection.exit")} onClick={() => store().exitSessionSelectionMode()}>
          <X className="h-3.5 w-3.5" aria-hidden />
        </Button>
      </div>
      {hasMore && <p className="text-muted-foreground">{t("session.selection.partialNotice", { loaded: sessions.length, total })}</p>}
      <div className="flex flex-wrap gap-1">
        {allVisibleSelected ? (
          <Button variant="outline" size="sm" className="h-6 px-2" onClick={() => store().clearSessionSelection()}>
            {t("session.selection.clear")}
          </Button>
        ) : (
          <Button variant="outline" size="sm" className="h-6 px-2" onClick={() => store().setSessionSelectionIds(visible.map((s) => s.session_id))}>
            {t("session.selection.selectAllCount", { count: visible.length })}
          </Button>
        )}
        {hasMore && (
          <Button variant="outline" size="sm" className="h-6 px-2" disabled={loadingAll} onClick={() => void loadAndSelect()}>
            {loadingAll ? t("session.selection.loadingAll", { loaded: sessions.length, total }) : t("session.selection.loadAllAndSelect", { count: total })}
          </Button>
        )}
        <Button variant="outline" size="sm" className="h-6 px-2" disabled={selectedRows.length === 0} onClick={() => void copyIds()}>
          {t("session.selection.copyIds")}
        </Button>
      </div>
    </div>
  );
}
