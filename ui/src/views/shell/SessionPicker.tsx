// Lets the user choose among the sessions a title hint matched.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { toastNotifier } from "../../app/Notices";
import { sessionDisplayName } from "../../app/sessionHint";
import { useAppStore } from "../../store";
import type { SessionCandidate } from "../../store/slices/sessionPicker";
import { cn } from "../../lib/cn";
import { formatDateTime } from "../../lib/format";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../../lib/ui/overlays";

const rowKey = (c: SessionCandidate) => `${c.project.path}::${c.session.session_id}`;

export function SessionPicker() {
  const { t, i18n } = useTranslation();
  const candidates = useAppStore((s) => s.sessionPickerCandidates);
  const value = useAppStore((s) => s.sessionPickerHintValue);
  const names = useAppStore((s) => s.userMetadata.sessions);
  const [active, setActive] = useState(0);
  const list = useRef<HTMLUListElement>(null);
  const chosen = useRef(false);

  useEffect(() => {
    setActive(0);
    chosen.current = false;
  }, [candidates]);
  useEffect(() => {
    list.current?.children[active]?.scrollIntoView({ block: "nearest" });
  }, [active]);

  const open = (candidates?.length ?? 0) > 0;
  if (!open || !candidates) return null;

  const choose = (c: SessionCandidate | undefined) => {
    if (!c) return;
    chosen.current = true;
    const st = useAppStore.getState();
    st.closeSessionPicker();
    void st.selectProject(c.project).then(() => useAppStore.getState().selectSession(c.session));
  };
  const dismiss = () => {
    if (chosen.current) return;
    useAppStore.getState().closeSessionPicker();
    toastNotifier.warning("search.pickerCancelled");
  };
  const onKey = (e: KeyboardEvent) => {
    const n = candidates.length;
    if (e.key === "ArrowDown") setActive((i) => (i + 1) % n);
    else if (e.key === "ArrowUp") setActive((i) => (i - 1 + n) % n);
    else if (e.key === "Enter") choose(candidates[active]);
    else return;
    e.preventDefault();
  };
  const when = (text: string) => {
    const d = new Date(text);
    return Number.isNaN(d.getTime())
      ? text
      : formatDateTime(d, i18n.language, { year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "2-digit", second: "2-digit" });
  };

  return (
    <Dialog open onOpenChange={(o) => !o && dismiss()}>
      <DialogContent onKeyDown={onKey} data-testid="session-picker">
        <DialogHeader>
          <DialogTitle>{t("search.pickerTitle")}</DialogTitle>
          <DialogDescription>{t("search.pickerSubtitle", { count: candidates.length, value: value ?? "" })}</DialogDescription>
        </DialogHeader>
        <ul ref={list} role="listbox" aria-label={t("search.pickerTitle")} className="max-h-80 overflow-y-auto">
          {candidates.map((c, i) => (
            <li
              key={rowKey(c)}
              role="option"
              aria-selected={i === active}
              className={cn("cursor-pointer rounded px-2 py-1.5", i === active && "bg-accent/15 ring-1 ring-inset ring-accent/60")}
              onMouseEnter={() => setActive(i)}
              onClick={() => choose(c)}
            >
              <div className="truncate text-sm">
                {sessionDisplayName(c.session, names[c.session.session_id]?.customName) || c.session.actual_session_id}
              </div>
              <div className="truncate text-px11 text-muted-foreground">
                {c.project.name}
                {c.session.last_modified ? ` · ${when(c.session.last_modified)}` : ""}
              </div>
            </li>
          ))}
        </ul>
      </DialogContent>
    </Dialog>
  );
}
