// The feedback dialog: a typed message handed to the mail client or the issue tracker.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { SystemInfo } from "../../api/types";
import { openExternalUrl } from "../../app/links";
import { usePlatform } from "../../app/platform";
import { client } from "../../store/client";
import { Alert, Button, Input, Label, Textarea } from "../../lib/ui/controls";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Switch,
} from "../../lib/ui/overlays";
import { useModal } from "../shell/ModalProvider";
import {
  FEEDBACK_TYPES,
  formFromPrefill,
  issueFeedback,
  mailFeedback,
  type FeedbackForm,
  type FeedbackType,
} from "./model";

const PLACEHOLDERS: Record<FeedbackType, string> = {
  bug: "feedback.placeholder.bug",
  feature: "feedback.placeholder.feature",
  improvement: "feedback.placeholder.other",
  other: "feedback.placeholder.other",
};

export function FeedbackDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const { isDesktop } = usePlatform();
  const { feedbackPrefill } = useModal();
  const [form, setForm] = useState<FeedbackForm>(() => formFromPrefill(null));
  const [info, setInfo] = useState<SystemInfo | null>(null);
  const [busy, setBusy] = useState(false);
  const [alert, setAlert] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setForm(formFromPrefill(feedbackPrefill));
    setAlert(null);
  }, [open, feedbackPrefill]);

  const edit = (patch: Partial<FeedbackForm>) => setForm((f) => ({ ...f, ...patch }));

  const preview = async () => {
    setAlert(null);
    try {
      setInfo(await client().api("get_system_info"));
    } catch (e) {
      console.error("Failed to load system information:", e);
      setAlert("feedback.systemInfoFailed");
    }
  };

  const sendMail = async () => {
    const feedback = mailFeedback(form);
    if (!feedback) return;
    setBusy(true);
    setAlert(null);
    try {
      await client().api("send_feedback", { feedback });
      setForm((f) => ({ ...f, subject: "", body: "" }));
      onClose();
    } catch (e) {
      console.error("Failed to send feedback:", e);
      setAlert("feedback.sendFailed");
    } finally {
      setBusy(false);
    }
  };

  const openIssue = async () => {
    const feedback = issueFeedback(form);
    setAlert(null);
    if (feedback === "tooLong") {
      setAlert("feedback.tooLong");
      return;
    }
    try {
      const answer = await client().api("open_github_issues", { feedback });
      // The desktop back end opens the page itself; a browser opens the address it is given.
      if (!isDesktop && answer && typeof answer.url === "string") await openExternalUrl(answer.url);
    } catch (e) {
      console.error("Failed to open GitHub:", e);
      setAlert("feedback.githubFailed");
    }
  };

  const canSend = !busy && form.subject.trim() !== "" && form.body.trim() !== "";

  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      {open && (
        <DialogContent className="max-w-lg" data-testid="feedback-dialog">
          <DialogHeader>
            <DialogTitle>{t("feedback.title")}</DialogTitle>
            <DialogDescription>{t("feedback.description")}</DialogDescription>
          </DialogHeader>
          <div className="space-y-3">
            <div className="space-y-1">
              <Label htmlFor="feedback-type">{t("feedback.type")}</Label>
              <Select value={form.type} onValueChange={(v) => edit({ type: v as FeedbackType })}>
                <SelectTrigger id="feedback-type">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {FEEDBACK_TYPES.map((type) => (
                    <SelectItem key={type} value={type}>
                      {t(`feedback.types.${type}`)}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
            <div className="space-y-1">
              <Label htmlFor="feedback-subject">{t("feedback.subject")}</Label>
              <Input id="feedback-subject" value={form.subject} onChange={(e) => edit({ subject: e.target.value })} placeholder={t("feedback.subjectPlaceholder")} />
            </div>
            <div className="space-y-1">
              <Label htmlFor="feedback-body">{t("feedback.content")}</Label>
              <Textarea id="feedback-body" rows={4} value={form.body} onChange={(e) => edit({ body: e.target.value })} placeholder={t(PLACEHOLDERS[form.type])} />
            </div>
            <label className="flex items-center gap-2 text-sm">
              <Switch checked={form.includeSystemInfo} onCheckedChange={(v) => edit({ includeSystemInfo: v })} />
              {t("feedback.includeSystemInfo")}
            </label>
            {form.includeSystemInfo && !info && (
              <Button variant="link" size="sm" className="h-auto p-0" onClick={() => void preview()}>
                {t("feedback.preview")}
              </Button>
            )}
            {form.includeSystemInfo && info && (
              <div className="rounded-md bg-muted p-2 text-px12" data-testid="feedback-system-info">
                <p className="font-medium">{t("feedback.systemInfoTitle")}</p>
                <p>{t("feedback.appVersion", { version: info.app_version })}</p>
                <p>{t("feedback.os", { os: info.os_type, version: info.os_version })}</p>
                <p>{t("feedback.arch", { arch: info.arch })}</p>
              </div>
            )}
            {alert && <Alert variant="destructive">{t(alert)}</Alert>}
            <div className="rounded-md border border-border p-2 text-px12 text-muted-foreground">
              <p className="font-medium">{t("feedback.tips.title")}</p>
              <ul className="list-disc pl-4">
                <li>{t("feedback.tips.bug")}</li>
                <li>{t("feedback.tips.feature")}</li>
                <li>{t("feedback.tips.screenshots")}</li>
              </ul>
            </div>
          </div>
          <DialogFooter>
            <Button variant="outline" onClick={() => void openIssue()}>
              {t("feedback.openIssue")}
            </Button>
            <Button variant="accent" disabled={!canSend} onClick={() => void sendMail()}>
              {busy ? t("feedback.sending") : t("feedback.sendEmail")}
            </Button>
          </DialogFooter>
        </DialogContent>
      )}
    </Dialog>
  );
}
