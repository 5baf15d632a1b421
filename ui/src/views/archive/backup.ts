// The full backup: one archive per primary-provider project, one project after another.
import { PRIMARY_PROVIDER } from "../../lib/providers";
import { client } from "../../store/client";
import type { QuorelProject } from "../../api/types";
import { backupFiles } from "./model";

export interface BackupOutcome {
  projects: number;
  sessions: number;
  failed: number;
}

export async function runFullBackup(
  projects: readonly QuorelProject[],
  options: { includeSubagents: boolean; archiveName: (project: QuorelProject) => string; onProgress: (current: number, total: number) => void },
): Promise<BackupOutcome> {
  const outcome: BackupOutcome = { projects: 0, sessions: 0, failed: 0 };
  for (const [i, project] of projects.entries()) {
    options.onProgress(i + 1, projects.length);
    try {
      const sessions = await client().api("load_project_sessions", { projectPath: project.path, excludeSidechain: false });
      const files = backupFiles(sessions);
      if (files.length === 0) continue;
      await client().api("create_archive", {
        name: options.archiveName(project),
        description: null,
        sessionFilePaths: files,
        sourceProvider: project.provider ?? PRIMARY_PROVIDER,
        sourceProjectPath: project.actual_path,
        sourceProjectName: project.name,
        includeSubagents: options.includeSubagents,
      });
      outcome.projects++;
      outcome.sessions += files.length;
    } catch (e) {
      console.error(`Failed to back up project ${project.name}:`, e);
      outcome.failed++;
    }
  }
  return outcome;
}
