// Renderers of work that spans several messages: parallel task notifications, background
// agents, the steps of one agent and the task-list operations of a turn.
import { useMemo, type ReactNode } from "react";
import {
  AlertCircle, Bot, CheckCircle2, ChevronRight, Circle, Clock, Layers, ListTodo, Loader2, Pencil, Search, Terminal, XCircle,
} from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { useCopyToClipboard } from "../cards/useCopyToClipboard";
import { VARIANTS } from "../cards/variants";
import { parseTaskNotifications, type TaskNotification } from "../content/model";
import { useCaptureExpandState } from "../expand/expandState";
import { MarkdownBlock } from "../markdown/MarkdownBlock";
import { TodoEntryRow } from "../tools/widgets";
import { formatShortTime } from "../../lib/format";
import {
  firstLines, foldTaskOperations, notificationStatus, operationTaskId, progressIcon, progressLabel, progressState, textOutsideNotifications,
  type AgentProgressEntry, type FoldedTask, type NotificationStatus, type TaskOperation, type TaskRegistry,
} from "./systemUtils";

const Chevron = ({ open }: { open: boolean }) => (
  <ChevronRight className={cn("size-3 shrink-0 transition-transform", open && "rotate-90")} aria-hidden />
);

/** The frame of a group with its header button; the caller draws the rows while open. */
function GroupBox({ open, onToggle, ariaLabel, header, children }: { open: boolean; onToggle(): void; ariaLabel?: string; header: ReactNode; children?: ReactNode }) {
  return (
    <div className={cn("mt-1 overflow-hidden rounded-md border text-px12", VARIANTS.task.frame)}>
      <button
        type="button"
        aria-expanded={open}
        aria-label={ariaLabel}
        onClick={onToggle}
        className="flex w-full min-w-0 flex-wrap items-center gap-1.5 px-2.5 py-1.5 text-left"
      >
        <Chevron open={open} />
        {header}
      </button>
      {children}
    </div>
  );
}

function Chip({ children, className }: { children: ReactNode; className?: string }) {
  return <span className={cn("inline-flex items-center gap-1 rounded px-1.5 py-0.5", className)}>{children}</span>;
}

type RunState = "running" | "completed" | "error";

const RUN_ICONS: Record<RunState, ReactNode> = {
  running: <Loader2 className="size-3 animate-spin text-info" aria-hidden />,
  completed: <CheckCircle2 className="size-3 text-success" aria-hidden />,
  error: <AlertCircle className="size-3 text-destructive" aria-hidden />,
};

const RUN_CHIPS: Record<RunState, string> = {
  running: "bg-info/20 text-info",
  completed: "bg-success/20 text-success",
  error: "bg-destructive/20 text-destructive",
};

// ---- parallel task notifications ---------------------------------------------------

const NOTIFICATION_STYLE: Record<NotificationStatus, { key: string; text: string; dot: string }> = {
  completed: { key: "taskGroup.done", text: "text-success", dot: "bg-success" },
  running: { key: "taskGroup.active", text: "text-info", dot: "bg-info animate-pulse" },
  failed: { key: "taskGroup.fail", text: "text-destructive", dot: "bg-destructive" },
};

function NotificationRow({ n, index }: { n: TaskNotification; index: number }) {
  const { t } = useTranslation();
  const status = notificationStatus(n);
  const style = NOTIFICATION_STYLE[status];
  const [open, setOpen] = useCaptureExpandState(`notification-${n.taskId ?? index}`, false);
  const body = n.result ?? n.summary;
  const row = (
    <>
      <span className="font-mono text-muted-foreground">{String(index + 1).padStart(2, "0")}</span>
      <span className={cn("size-2 shrink-0 rounded-full", style.dot)} aria-hidden />
      <span className="font-mono">{n.taskId ? n.taskId.slice(0, 8) : "---"}</span>
      <span className="min-w-0 flex-1 truncate">{n.summary}</span>
      <span className={cn("font-medium", style.text)}>{t(style.key)}</span>
      {body ? <Chevron open={open} /> : RUN_ICONS[status === "failed" ? "error" : status]}
    </>
  );
  return (
    <div className="border-t border-border/60 px-2.5 py-1">
      {body ? (
        <button type="button" aria-expanded={open} onClick={() => setOpen(!open)} className="flex w-full min-w-0 items-center gap-1.5 text-left">
          {row}
        </button>
      ) : (
        <div className="flex min-w-0 items-center gap-1.5">{row}</div>
      )}
      {body && open && (
        <div className="mt-1 rounded border border-border bg-muted/40 p-1.5">
          <div className="font-medium text-muted-foreground">{t("taskGroup.output")}</div>
          <div className="max-h-48 overflow-auto">{n.result ? <MarkdownBlock text={n.result} /> : <span>{n.summary}</span>}</div>
        </div>
      )}
    </div>
  );
}

export function TaskNotificationGroup({ text }: { text: string }) {
  const { t } = useTranslation();
  const notifications = useMemo(() => parseTaskNotifications(text), [text]);
  const details = useMemo(() => textOutsideNotifications(text), [text]);
  const suffix = `-${notifications[0]?.taskId ?? ""}`;
  const [open, setOpen] = useCaptureExpandState(`task-group${suffix}`, true);
  const [detailsOpen, setDetailsOpen] = useCaptureExpandState(`task-details${suffix}`, false);
  if (notifications.length === 0) return null;
  const counts: Record<NotificationStatus, number> = { completed: 0, running: 0, failed: 0 };
  for (const n of notifications) counts[notificationStatus(n)]++;
  const overall =
    counts.completed === notifications.length ? t("taskGroup.complete") : counts.failed > 0 ? t("taskGroup.error") : t("taskGroup.running");
  const v = VARIANTS.task;
  return (
    <GroupBox open={open} onToggle={() => setOpen(!open)} header={
      <>
        <Chip className={cn(v.badgeBg, v.badgeText)}>
          <Layers className="size-3" aria-hidden />
          {t("taskGroup.parallel")}
        </Chip>
        <Chip className="bg-muted">{notifications.length}</Chip>
        {(Object.keys(counts) as NotificationStatus[]).map((s) =>
          counts[s] > 0 ? (
            <Chip key={s} className={cn("bg-muted", NOTIFICATION_STYLE[s].text)}>
              {t(NOTIFICATION_STYLE[s].key)} {counts[s]}
            </Chip>
          ) : null,
        )}
        <span className="ml-auto flex items-center gap-1">
          <Clock className="size-3" aria-hidden />
          {overall}
        </span>
      </>
    }>
      {open && notifications.map((n, i) => <NotificationRow key={i} n={n} index={i} />)}
      {details && (
        <div className="border-t border-border/60 px-2.5 py-1.5">
          <button type="button" aria-expanded={detailsOpen} onClick={() => setDetailsOpen(!detailsOpen)} className="flex w-full items-center gap-1.5 text-left">
            <Terminal className="size-3" aria-hidden />
            <span className="font-medium">{t("taskGroup.details")}</span>
            <span className="ml-auto text-muted-foreground">{detailsOpen ? t("taskGroup.collapse") : t("taskGroup.expand")}</span>
          </button>
          {detailsOpen ? (
            <MarkdownBlock text={details} />
          ) : (
            <div role="button" tabIndex={0} onClick={() => setDetailsOpen(true)} onKeyDown={(e) => e.key === "Enter" && setDetailsOpen(true)} className="cursor-pointer">
              <MarkdownBlock text={firstLines(details, 3)} className="line-clamp-3" />
              <span className="text-primary">{t("taskGroup.showMore")}</span>
            </div>
          )}
        </div>
      )}
    </GroupBox>
  );
}

// ---- background agents --------------------------------------------------------------

export interface AgentTask {
  agentId?: string;
  description?: string;
  status?: string;
  prompt?: string;
  outputFile?: string;
}

function AgentStatusIcon({ status }: { status?: string }) {
  return RUN_ICONS[status === "completed" || status === "error" ? status : "running"];
}

const fileNameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

function AgentTaskRow({ task }: { task: AgentTask }) {
  const [open, setOpen] = useCaptureExpandState(`agent-task-${task.agentId ?? ""}`, false);
  return (
    <div className="border-t border-border/60 px-2.5 py-1">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)} className="flex w-full min-w-0 items-center gap-1.5 text-left">
        <Chevron open={open} />
        <AgentStatusIcon status={task.status} />
        <span className="font-mono">{task.agentId}</span>
        <span className="min-w-0 flex-1 truncate">{task.description}</span>
      </button>
      {open && <AgentTaskDetails task={task} compact />}
    </div>
  );
}

/** Prompt and transcript of an agent; in a row of several, the transcript shows its file name and a copy button. */
function AgentTaskDetails({ task, compact = false }: { task: AgentTask; compact?: boolean }) {
  const { t } = useTranslation();
  const { button } = useCopyToClipboard();
  return (
    <div className={compact ? "mt-1 space-y-1" : "space-y-1 px-2.5 pb-2.5"}>
      {task.prompt && (
        <>
          <div className="text-muted-foreground">{t("agentTasks.prompt")}</div>
          <pre className={cn("overflow-auto whitespace-pre-wrap break-words rounded bg-muted/50 p-1.5", compact ? "max-h-32" : "max-h-40")}>{task.prompt}</pre>
        </>
      )}
      {task.outputFile && (
        <div className="flex items-center gap-1.5">
          <span className="text-muted-foreground">{t("agentTasks.transcript")}</span>
          {compact ? (
            <>
              <code className="font-mono" title={task.outputFile}>{fileNameOf(task.outputFile)}</code>
              {button(task.outputFile, `agent-output-${task.agentId ?? ""}`, t("agentTasks.copyPath"), true)}
            </>
          ) : (
            <code className="break-all font-mono">{task.outputFile}</code>
          )}
        </div>
      )}
    </div>
  );
}

export function AgentTaskGroup({ tasks }: { tasks: AgentTask[] }) {
  const { t } = useTranslation();
  const [open, setOpen] = useCaptureExpandState(tasks[0]?.agentId ? `agent-tasks-${tasks[0].agentId}` : "agent-tasks", false);
  if (tasks.length === 0) return null;
  const v = VARIANTS.task;
  if (tasks.length === 1) {
    const task = tasks[0]!;
    return (
      <GroupBox open={open} onToggle={() => setOpen(!open)} header={
        <>
          <Bot className={cn("size-4 shrink-0", v.icon)} aria-hidden />
          <span className="font-medium">{t("agentTasks.agent")}</span>
          <span className="font-mono">{task.agentId}</span>
          <span className="min-w-0 flex-1 truncate">{task.description}</span>
          <AgentStatusIcon status={task.status} />
        </>
      }>
        {open && <AgentTaskDetails task={task} />}
      </GroupBox>
    );
  }
  const completed = tasks.filter((x) => x.status === "completed").length;
  const failed = tasks.some((x) => x.status === "error");
  const running = tasks.some((x) => x.status !== "completed" && x.status !== "error");
  const chip = RUN_CHIPS[failed ? "error" : completed === tasks.length ? "completed" : "running"];
  const state: RunState = running ? "running" : failed ? "error" : "completed";
  return (
    <GroupBox open={open} onToggle={() => setOpen(!open)} header={
      <>
        <Bot className={cn("size-4 shrink-0", v.icon)} aria-hidden />
        <span className="font-medium">{t("taskGroup.parallel")}</span>
        <Chip className={chip}>{t("agentTasks.completedCount", { completed, total: tasks.length })}</Chip>
        <span className="ml-auto" data-state={state}>
          {RUN_ICONS[state]}
        </span>
      </>
    }>
      {open && tasks.map((task, i) => <AgentTaskRow key={task.agentId ?? i} task={task} />)}
    </GroupBox>
  );
}

// ---- steps of one agent -------------------------------------------------------------

const STEP_ICONS = { edit: Pencil, read: Search, terminal: Terminal, bot: Bot } as const;

export function AgentProgressGroup({ entries, agentId }: { entries: AgentProgressEntry[]; agentId?: string }) {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useCaptureExpandState("progress", false);
  if (entries.length === 0) return null;
  const last = entries.at(-1)!;
  const state = progressState(entries);
  const LastIcon = STEP_ICONS[progressIcon(last)];
  const v = VARIANTS.task;
  return (
    <GroupBox open={open} onToggle={() => setOpen(!open)} header={
      <>
        <Bot className={cn("size-4 shrink-0", v.icon)} aria-hidden />
        <span className="font-medium">{t("agentTasks.agent")}</span>
        {agentId && <span className="font-mono">{agentId}</span>}
        <LastIcon className="size-3 shrink-0" aria-hidden />
        <span className="min-w-0 flex-1 truncate">{progressLabel(last)}</span>
        <Chip className={RUN_CHIPS[state]}>{t("agentProgress.steps", { count: entries.length })}</Chip>
        {RUN_ICONS[state]}
      </>
    }>
      {open && (
        <ol className="max-h-64 overflow-auto px-2.5 pb-2">
          {entries.map((entry, i) => {
            const Icon = STEP_ICONS[progressIcon(entry)];
            return (
              <li key={entry.uuid ?? i} className="flex min-w-0 items-center gap-1.5 py-0.5">
                <span className="font-mono text-muted-foreground">{i + 1}.</span>
                <Icon className="size-3 shrink-0" aria-hidden />
                <span className="min-w-0 flex-1 truncate">{progressLabel(entry) || t("agentProgress.processing")}</span>
                {entry.timestamp && <span className="text-muted-foreground">{formatShortTime(entry.timestamp, i18n.language)}</span>}
              </li>
            );
          })}
        </ol>
      )}
    </GroupBox>
  );
}

// ---- task-list operations -----------------------------------------------------------

function TaskStatusIcon({ status }: { status: string }) {
  if (status === "in_progress") return <Loader2 className="size-3 animate-spin text-info" aria-label={status} />;
  if (status === "completed") return <CheckCircle2 className="size-3 text-success" aria-label={status} />;
  if (status === "deleted") return <XCircle className="size-3 text-destructive" aria-label={status} />;
  return <Circle className="size-3 text-muted-foreground" aria-label="pending" />;
}

function FoldedTaskRow({ task }: { task: FoldedTask }) {
  const [open, setOpen] = useCaptureExpandState(`task-item-${task.id}`, false);
  const toggles = task.createdHere && Boolean(task.description);
  const row = (
    <>
      {toggles && <Chevron open={open} />}
      <ListTodo className="size-3 shrink-0" aria-hidden />
      <span className="font-mono">#{task.id}</span>
      <span className="min-w-0 flex-1 truncate">{task.subject}</span>
      <TaskStatusIcon status={task.status} />
    </>
  );
  return (
    <div className="border-t border-border/60 px-2.5 py-1" data-task-id={task.id}>
      {toggles ? (
        <button type="button" aria-expanded={open} onClick={() => setOpen(!open)} className="flex w-full min-w-0 items-center gap-1.5 text-left">
          {row}
        </button>
      ) : (
        <div className="flex min-w-0 items-center gap-1.5">{row}</div>
      )}
      {toggles && open && <div className="mt-1 whitespace-pre-wrap break-words pl-5 text-muted-foreground">{task.description}</div>}
    </div>
  );
}

export function TaskOperationGroup({ operations, taskRegistry }: { operations: TaskOperation[]; taskRegistry?: TaskRegistry }) {
  const { t } = useTranslation();
  const firstId = operations[0] ? operationTaskId(operations[0]) : undefined;
  const [open, setOpen] = useCaptureExpandState(firstId ? `task-ops-${firstId}` : "task-ops", true);
  const { tasks, todos, others } = foldTaskOperations(operations, taskRegistry);
  const v = VARIANTS.task;
  const label = t("taskOperations.title");
  return (
    <GroupBox open={open} onToggle={() => setOpen(!open)} ariaLabel={`${open ? t("taskGroup.collapse") : t("taskGroup.expand")} ${label}`} header={
      <>
        <ListTodo className={cn("size-4 shrink-0", v.icon)} aria-hidden />
        <span className="font-medium">{label}</span>
        <Chip className={cn(v.badgeBg, v.badgeText)}>{t("taskOperations.count", { count: tasks.length + todos.length })}</Chip>
      </>
    }>
      {open && (
        <>
          {tasks.map((task) => (
            <FoldedTaskRow key={task.id} task={task} />
          ))}
          {todos.map((entry, i) => (
            <TodoEntryRow key={`todo-${i}`} entry={entry} className="border-t border-border/60 px-2.5 py-1" />
          ))}
          {others.map((op, i) => {
            const id = operationTaskId(op);
            const subject = op.task?.subject ?? (typeof op.input?.subject === "string" ? op.input.subject : undefined);
            return (
              <div key={i} className="flex min-w-0 items-center gap-1.5 border-t border-border/60 px-2.5 py-1">
                <span className="font-mono">{op.toolName}</span>
                {id && <span className="font-mono">#{id}</span>}
                <span className="min-w-0 flex-1 truncate">{subject}</span>
              </div>
            );
          })}
        </>
      )}
    </GroupBox>
  );
}
