// The full-page list of a project's recent edits: counts, a search over paths and contents,
// one card per file and the offer of the next page.
import { History } from "lucide-react";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { RecentEditsPaging, RecentEditsRecord } from "../../store/slices/stats";
import { Button, Input } from "../../lib/ui/controls";
import { providerDisplayName } from "../../lib/providers";
import { formatNumber } from "../../lib/format";
import { ErrorState, LoadingSpinner } from "../../lib/ui/loading";
import { FileEditItem } from "./FileEditItem";
import { moreToOffer, searchEdits } from "./model";
import type { RestoreScope } from "./useEditActions";

export interface RecentEditsViewerProps {
  recentEdits: RecentEditsRecord | null;
  pagination?: RecentEditsPaging;
  onLoadMore?: () => void;
  isLoading: boolean;
  error: string | null;
  initialSearchQuery?: string;
  isDarkMode: boolean;
  restoreScope: RestoreScope;
  /** The page/sidebar choice, shown on wide screens. */
  viewToggle?: ReactNode;
}

const LOAD_FAILED = "common.hooks.recentEditsLoadFailed";

/** A whole-page state: loading, nothing to list, or no edits to ask for. */
function State({ children, testId }: { children: ReactNode; testId: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center" data-testid={testId}>
      {children}
    </div>
  );
}

/** What the page and the dock show for a project whose provider records no edits. */
export function NotRecorded({ provider }: { provider: string | null | undefined }) {
  const { t } = useTranslation();
  return (
    <State testId="recent-edits-not-recorded">
      <History className="size-8 text-muted-foreground" aria-hidden />
      <h3 className="text-base font-semibold">{t("recentEdits.noEdits")}</h3>
      <p className="max-w-md text-sm text-muted-foreground">{t("recentEdits.notRecorded", { provider: providerDisplayName(t, provider) })}</p>
    </State>
  );
}

export function RecentEditsViewer({ recentEdits, pagination, onLoadMore, isLoading, error, initialSearchQuery = "", isDarkMode, restoreScope, viewToggle }: RecentEditsViewerProps) {
  const { t, i18n } = useTranslation();
  const [query, setQuery] = useState(initialSearchQuery);
  useEffect(() => setQuery(initialSearchQuery), [initialSearchQuery]);
  const files = useMemo(() => recentEdits?.files ?? [], [recentEdits]);
  const shown = useMemo(() => searchEdits(files, query), [files, query]);

  if (isLoading) {
    return (
      <State testId="recent-edits-loading">
        <LoadingSpinner />
        <p className="text-sm text-muted-foreground">{t("recentEdits.loading")}</p>
      </State>
    );
  }
  if (error) {
    // The store hands a translation key when it has nothing better; a back-end text is shown as it is.
    const detail = error === LOAD_FAILED ? null : t(error);
    return <ErrorState title={t(LOAD_FAILED)} detail={detail} testId="recent-edits-error" className="h-full" />;
  }
  if (files.length === 0) {
    return (
      <State testId="recent-edits-empty">
        <History className="size-8 text-muted-foreground" aria-hidden />
        <h3 className="text-base font-semibold">{t("recentEdits.noEdits")}</h3>
        <p className="text-sm text-muted-foreground">{t("recentEdits.noEditsDescription")}</p>
      </State>
    );
  }

  const uniqueFiles = pagination?.uniqueFilesCount || recentEdits?.unique_files_count || files.length;
  const totalEdits = pagination?.totalEditsCount || recentEdits?.total_edits_count || 0;
  const more = moreToOffer(pagination?.limit, uniqueFiles, files.length);
  const offerMore = query.trim() === "" && !!pagination?.hasMore && more > 0;

  return (
    <div className="flex flex-col gap-3 p-4" data-testid="recent-edits-view">
      <div className="flex flex-wrap items-center gap-3">
        <div className="min-w-0 flex-1">
          <h3 className="text-base font-semibold">{t("recentEdits.title")}</h3>
          <p className="text-px12 text-muted-foreground" data-testid="recent-edits-stats">
            {t("recentEdits.stats", { files: t("recentEdits.fileCount", { count: uniqueFiles }), edits: t("recentEdits.totalEditCount", { count: totalEdits }) })}
          </p>
        </div>
        <span className="text-px12 text-muted-foreground" data-testid="recent-edits-loaded">
          {formatNumber(files.length, i18n.language)} / {formatNumber(uniqueFiles, i18n.language)}
        </span>
        <span className="text-px12 text-muted-foreground">{t("recentEdits.editsCount", { count: totalEdits })}</span>
        {viewToggle}
      </div>
      <Input
        type="search"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        placeholder={t("recentEdits.searchPlaceholder")}
        aria-label={t("recentEdits.searchPlaceholder")}
        data-testid="recent-edits-search"
      />
      {shown.length === 0 ? (
        <p className="py-6 text-center text-sm text-muted-foreground">{t("recentEdits.noSearchResults")}</p>
      ) : (
        <div className="flex flex-col gap-2">
          {shown.map((edit) => (
            <FileEditItem key={`${edit.file_path}:${edit.timestamp}`} edit={edit} isDarkMode={isDarkMode} projectFolder={recentEdits?.project_cwd ?? null} restoreScope={restoreScope} />
          ))}
        </div>
      )}
      {offerMore && (
        <div className="flex items-center justify-center gap-2">
          <Button variant="outline" size="sm" disabled={pagination.isLoadingMore} onClick={() => !pagination.isLoadingMore && onLoadMore?.()} data-testid="recent-edits-show-more">
            {pagination.isLoadingMore ? t("common.loading") : t("recentEdits.showMore", { count: more })}
          </Button>
          <span className="text-px12 text-muted-foreground">
            ({formatNumber(uniqueFiles - files.length, i18n.language)} {t("analytics.remaining")})
          </span>
        </div>
      )}
      <p className="text-center text-px11 text-muted-foreground">{t("recentEdits.footerInfo")}</p>
    </div>
  );
}
