// Progress records of running tools and agents, and file-history snapshots.
import { AlertCircle, Bot, CheckCircle2, Circle, Clock, History, Loader2, Search, Server, Terminal, Webhook, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { VARIANTS, type RendererVariant } from "../cards/variants";
import { isObject } from "../content/model";
import { formatDateTime } from "../../lib/format";
import { Elapsed } from "../../lib/ui/elapsed";

const TYPES: Record<string, { key: string; variant: RendererVariant; icon: LucideIcon; spin?: boolean }> = {
  agent_progress: { key: "progress.agent", variant: "info", icon: Bot },
  mcp_progress: { key: "progress.mcp", variant: "mcp", icon: Server },
  bash_progress: { key: "progress.bash", variant: "terminal", icon: Terminal },
  hook_progress: { key: "progress.hook", variant: "warning", icon: Webhook },
  search_results_received: { key: "progress.search", variant: "web", icon: Search },
  query_update: { key: "progress.query", variant: "info", icon: Loader2 },
  waiting_for_task: { key: "progress.waiting", variant: "neutral", icon: Clock },
};

const STATUSES: Record<string, { key: string; icon: LucideIcon; className: string }> = {
  completed: { key: "progress.completed", icon: CheckCircle2, className: "text-success" },
  started: { key: "progress.started", icon: Loader2, className: "animate-spin text-info" },
  running: { key: "progress.running", icon: Loader2, className: "animate-spin text-info" },
  error: { key: "progress.error", icon: AlertCircle, className: "text-destructive" },
};

export interface ProgressData {
  type?: string;
  status?: string;
  elapsedTimeMs?: number;
  serverName?: string;
  toolName?: string;
  agentId?: string;
  message?: unknown;
  [key: string]: unknown;
}

const Chip = ({ children, className }: { children: React.ReactNode; className?: string }) => (
  <span className={cn("inline-block max-w-[120px] truncate rounded bg-muted px-1.5 font-mono", className)}>{children}</span>
);

export function ProgressRenderer({ data, toolUseID }: { data: ProgressData; toolUseID?: string }) {
  const { t } = useTranslation();
  const type = typeof data.type === "string" ? data.type : "";
  const known = TYPES[type];
  const style = known ?? TYPES.agent_progress!;
  const v = VARIANTS[style.variant];
  const TypeIcon = style.icon;
  const status = typeof data.status === "string" && data.status !== "" ? data.status : undefined;
  const statusStyle = status ? STATUSES[status] : undefined;
  const StatusIcon = statusStyle?.icon ?? Circle;
  const elapsed = typeof data.elapsedTimeMs === "number" ? data.elapsedTimeMs : 0;
  const message = data.message === undefined || data.message === null ? "" : typeof data.message === "string" ? data.message : JSON.stringify(data.message);
  return (
    <div className={cn("mt-1 rounded-md border px-2.5 py-1.5 text-px12", v.frame)}>
      <div className="flex items-center gap-1.5">
        <TypeIcon className={cn("size-4 shrink-0", v.icon, type === "query_update" && "animate-spin")} aria-hidden />
        <span className={cn("font-bold", v.title)}>{known ? t(known.key) : type}</span>
        {status && (
          <span className="flex items-center gap-1">
            <StatusIcon className={cn("size-3", statusStyle?.className ?? v.icon)} aria-hidden />
            {statusStyle ? t(statusStyle.key) : status}
          </span>
        )}
        {elapsed !== 0 && <span className="ml-auto font-mono"><Elapsed ms={elapsed} /></span>}
      </div>
      <div className="mt-1 flex min-w-0 flex-wrap items-center gap-1">
        {typeof data.serverName === "string" && data.serverName && <Chip>{data.serverName}</Chip>}
        {typeof data.toolName === "string" && data.toolName && <Chip>{data.toolName}</Chip>}
        {typeof data.agentId === "string" && data.agentId && <Chip>{data.agentId}</Chip>}
        {toolUseID && <Chip>{`${toolUseID.slice(0, 12)}...`}</Chip>}
        {message && <span className="min-w-0 flex-1 truncate" title={message}>{message}</span>}
      </div>
    </div>
  );
}

export interface FileHistorySnapshot {
  trackedFileBackups?: Record<string, unknown>;
  timestamp?: string;
}

export function FileHistorySnapshotRenderer({
  messageId,
  snapshot,
  isSnapshotUpdate = false,
}: {
  messageId?: string;
  snapshot?: FileHistorySnapshot;
  isSnapshotUpdate?: boolean;
}) {
  const { t, i18n } = useTranslation();
  const v = VARIANTS.task;
  const backups = isObject(snapshot?.trackedFileBackups) ? (snapshot!.trackedFileBackups as Record<string, unknown>) : {};
  const files = Object.entries(backups).map(([key, entry]) =>
    isObject(entry) && typeof entry.originalPath === "string" ? entry.originalPath : key,
  );
  const when = snapshot?.timestamp ? new Date(snapshot.timestamp) : null;
  return (
    <div className={cn("mt-1 rounded-md border px-2.5 py-1.5 text-px12", v.frame)}>
      <div className="flex flex-wrap items-center gap-1.5">
        <History className={cn("size-4 shrink-0", v.icon)} aria-hidden />
        <span className="font-medium">{isSnapshotUpdate ? t("fileHistory.update") : t("fileHistory.snapshot")}</span>
        {files.length > 0 && <span className={v.accent}>{t("fileHistory.filesTracked", { count: files.length })}</span>}
        {messageId && <code className="font-mono text-muted-foreground">{messageId}</code>}
        {when && !Number.isNaN(when.getTime()) && (
          <span className="ml-auto text-muted-foreground">{formatDateTime(when, i18n.language, { year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "2-digit", second: "2-digit" })}</span>
        )}
      </div>
      {files.length > 0 ? (
        <div className="mt-1">
          <div className="text-muted-foreground">{t("fileHistory.trackedFiles")}</div>
          <ul className="max-h-32 overflow-auto font-mono">
            {files.map((f, i) => (
              <li key={i} className="break-all">
                {f}
              </li>
            ))}
          </ul>
        </div>
      ) : (
        <div className="mt-1 italic text-muted-foreground">{t("fileHistory.none")}</div>
      )}
    </div>
  );
}
