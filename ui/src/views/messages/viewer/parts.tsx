// The small parts around the message list: day dividers, the filter bar and the list of the session's sub-agent conversations.
import { ChevronDown, ChevronRight, Filter } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../../../lib/cn";
import { useAppSelector } from "../../../store";
import { selectMessageFilterControls } from "../../../store/selectors";
import type { SubagentSession } from "../../../api/types";
import { isFilterActive, type MessageContentType, type MessageRole } from "../../../store/slices/messageFilters";

export function DateDivider({ label }: { label: string }) {
  return (
    <div role="separator" aria-label={label} className="flex items-center gap-3 px-4 py-2 text-px11 text-muted-foreground">
      <span className="h-px flex-1 bg-border" />
      <span>{label}</span>
      <span className="h-px flex-1 bg-border" />
    </div>
  );
}

function Toggle({ pressed, onClick, label, title }: { pressed: boolean; onClick(): void; label: string; title?: string }) {
  return (
    <button type="button" aria-pressed={pressed} title={title ?? label} onClick={onClick} className={cn("rounded px-2 py-0.5 text-px12", pressed ? "bg-accent text-accent-foreground" : "text-muted-foreground hover:bg-muted")}>
      {label}
    </button>
  );
}

export function FilterBar({ loaded, filtered, hasParallelTasks }: { loaded: number; filtered: number; hasParallelTasks: boolean }) {
  const { t } = useTranslation();
  const { messageFilter, toggleRole, toggleContentType, resetMessageFilter } = useAppSelector(selectMessageFilterControls);
  const active = isFilterActive(messageFilter);
  const roles: [MessageRole, string][] = [
    ["user", t("filter.role.user")],
    ["assistant", t("filter.role.assistant")],
  ];
  const contents: [MessageContentType, string][] = [
    ["text", t("filter.content.text")],
    ["thinking", t("filter.content.thinking")],
    ["toolCalls", t("filter.content.toolCalls")],
    ["commands", t("filter.content.commands")],
  ];
  if (hasParallelTasks) contents.push(["parallelTasks", t("filter.content.parallelTasks")]);
  return (
    <div className="flex flex-wrap items-center gap-1 border-b border-border px-3 py-1" data-testid="message-filter-bar">
      <span className="flex items-center gap-1 text-px12 text-muted-foreground" data-testid="filter-count">
        <Filter className="h-3.5 w-3.5" aria-hidden />
        {active ? t("filter.showing", { filtered, total: loaded }) : loaded}
      </span>
      {roles.map(([k, label]) => (
        <Toggle key={k} pressed={messageFilter.roles[k]} onClick={() => toggleRole(k)} label={label} />
      ))}
      <span className="mx-1 h-4 w-px bg-border" />
      {contents.map(([k, label]) => (
        <Toggle key={k} pressed={messageFilter.contentTypes[k]} onClick={() => toggleContentType(k)} label={label} />
      ))}
      {active && (
        <button type="button" className="ml-auto text-px12 underline" onClick={resetMessageFilter}>
          {t("filter.reset")}
        </button>
      )}
    </div>
  );
}

export function SubagentList({ rows, onOpen }: { rows: SubagentSession[]; onOpen(row: SubagentSession): void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(true);
  return (
    <div className="border-b border-border px-3 py-1">
      <button type="button" aria-expanded={open} onClick={() => setOpen((o) => !o)} className="flex items-center gap-1 text-px12 font-medium">
        {open ? <ChevronDown className="h-3.5 w-3.5" aria-hidden /> : <ChevronRight className="h-3.5 w-3.5" aria-hidden />}
        {t("renderers.agentTool.subagentSessions")} ({rows.length})
      </button>
      {open && (
        <div className="max-h-[6.25rem] overflow-y-auto scrollbar-thin">
          {rows.map((r) => (
            <button key={r.file_path} type="button" onClick={() => onOpen(r)} className="flex h-7 w-full items-center justify-between gap-2 rounded px-2 text-left text-px12 hover:bg-muted">
              <span className="truncate">{r.summary || r.agent_id}</span>
              <span className="shrink-0 text-muted-foreground">{t("renderers.agentTool.messages", { count: r.message_count })}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
