// Small session and project rows for store and view tests.
import type { QuorelProject, QuorelSession } from "../api/types";
import type { RecentFileEdit } from "../api/recentEdits";

export const sessionRow = (id: string, extra: Partial<QuorelSession> = {}): QuorelSession => ({
  session_id: id,
  actual_session_id: id,
  file_path: `/q/projects/p/${id}.jsonl`,
  project_name: "p",
  message_count: 1,
  last_modified: "2024-01-01T00:00:00Z",
  ...extra,
});

export const projectRow = (name: string, extra: Partial<QuorelProject> = {}): QuorelProject => ({
  name,
  path: `/q/projects/${name}`,
  actual_path: `/w/${name}`,
  session_count: 1,
  last_modified: "2024-01-01T00:00:00Z",
  ...extra,
});

export const editRow = (path: string, extra: Partial<RecentFileEdit> = {}): RecentFileEdit => ({
  file_path: path,
  timestamp: "2025-03-01T10:00:00Z",
  operation_type: "edit",
  content_after_change: "line one\nline two\n",
  original_content: "line one\n",
  lines_added: 1,
  lines_removed: 0,
  message_uuid: "m1",
  exists_on_disk: true,
  content_kind: "full",
  ...extra,
});
