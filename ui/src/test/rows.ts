// Small session and project rows for store and view tests.
import type { QuorelProject, QuorelSession } from "../store/types";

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
