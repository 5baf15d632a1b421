// The feedback form's rules: the limits, counted after trimming, and what each button sends.
import type { FeedbackData } from "../../api/types";

export const SUBJECT_LIMIT = 100;
export const BODY_LIMIT = 1000;
export type FeedbackType = FeedbackData["feedback_type"];
export const FEEDBACK_TYPES: readonly FeedbackType[] = ["bug", "feature", "improvement", "other"];

export interface FeedbackForm {
  type: FeedbackType;
  subject: string;
  body: string;
  includeSystemInfo: boolean;
}

export interface FeedbackPrefill {
  feedbackType?: FeedbackType;
  subject?: string;
  body?: string;
  includeSystemInfo?: boolean;
}

const length = (text: string) => Array.from(text).length;

export function formFromPrefill(prefill: unknown): FeedbackForm {
  const p = (prefill && typeof prefill === "object" ? prefill : {}) as FeedbackPrefill;
  return {
    type: p.feedbackType && FEEDBACK_TYPES.includes(p.feedbackType) ? p.feedbackType : "bug",
    subject: typeof p.subject === "string" ? p.subject : "",
    body: typeof p.body === "string" ? p.body : "",
    includeSystemInfo: typeof p.includeSystemInfo === "boolean" ? p.includeSystemInfo : true,
  };
}

export const withinLimits = (subject: string, body: string) => length(subject.trim()) <= SUBJECT_LIMIT && length(body.trim()) <= BODY_LIMIT;

const data = (form: FeedbackForm): FeedbackData => ({
  subject: form.subject.trim(),
  body: form.body.trim(),
  include_system_info: form.includeSystemInfo,
  feedback_type: form.type,
});

/** What "Send via Email" sends, or null when nothing may be sent. */
export function mailFeedback(form: FeedbackForm): FeedbackData | null {
  const d = data(form);
  if (d.subject === "" || d.body === "" || !withinLimits(d.subject, d.body)) return null;
  return d;
}

/** What "Open GitHub Issue" sends: "tooLong" stops it; null asks for the bare page. */
export function issueFeedback(form: FeedbackForm): FeedbackData | null | "tooLong" {
  const d = data(form);
  if (!withinLimits(d.subject, d.body)) return "tooLong";
  return d.subject === "" || d.body === "" ? null : d;
}
