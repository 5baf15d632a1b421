// The recent file edits the back end gathers from the sessions of a project.

export interface RecentFileEdit {
  file_path: string;
  timestamp: string;
  /** "write" created the file; anything else edited it. */
  operation_type: string;
  content_after_change: string;
  original_content?: string | null;
  lines_added: number;
  lines_removed: number;
  message_uuid?: string | null;
  /** False when the file is missing on disk now. */
  exists_on_disk: boolean;
  /** Only a "full" (whole-file) content can be written back. */
  content_kind: string;
}

export interface RecentEditsPage {
  files: RecentFileEdit[];
  total_edits_count: number;
  unique_files_count: number;
  project_cwd?: string | null;
  offset: number;
  limit: number;
  has_more: boolean;
}

export type RecentEditsGrouping = "file" | "edit";
