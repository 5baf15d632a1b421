// The result of a string replacement in a file: the change, and the file before and after.
import { useMemo, type ReactNode } from "react";
import { FileCode, Pencil } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { CollapsibleCard, CollapsibleCardBody, CollapsibleCardHeader } from "../cards/CollapsibleCard";
import { useCopyToClipboard } from "../cards/useCopyToClipboard";
import { VARIANTS } from "../cards/variants";
import { DiffViewer } from "./DiffViewer";
import { FileContent } from "./FileContent";
import { applyEdit, rebuildFromHunks, shortPath, type PatchHunk } from "./fileUtils";

const str = (v: unknown) => (typeof v === "string" ? v : "");

export interface EditData {
  filePath?: string;
  oldString?: string;
  newString?: string;
  originalFile?: string;
  replaceAll?: boolean;
  userModified?: boolean;
}

function PathLine({ path }: { path: string }) {
  const { t } = useTranslation();
  if (!path) return null;
  return (
    <div className="flex items-center gap-1.5">
      <span className="text-muted-foreground">{t("fileContent.filePath")}</span>
      <code className="break-all rounded bg-muted px-1 font-mono">{path}</code>
    </div>
  );
}

function CodeCard({ title, icon, path, right, children }: { title: string; icon: ReactNode; path: string; right?: ReactNode; children: ReactNode }) {
  return (
    <CollapsibleCard className={VARIANTS.code.frame}>
      <CollapsibleCardHeader
        title={title}
        icon={<span className={cn("inline-flex", VARIANTS.code.icon)}>{icon}</span>}
        rightContent={
          <>
            {path && (
              <span className="max-w-[150px] truncate font-mono text-px12 text-muted-foreground lg:max-w-[250px]" title={path}>
                {shortPath(path)}
              </span>
            )}
            {right}
          </>
        }
      />
      <CollapsibleCardBody className="space-y-1.5">{children}</CollapsibleCardBody>
    </CollapsibleCard>
  );
}

const lineCount = (text: string) => text.split("\n").length;

export function FileEditResult({ searchQuery = "", ...data }: EditData & { searchQuery?: string }) {
  const { t } = useTranslation();
  const { button } = useCopyToClipboard();
  const filePath = str(data.filePath);
  const oldString = str(data.oldString);
  const newString = str(data.newString);
  const original = str(data.originalFile);
  const replaceAll = data.replaceAll === true;
  const userModified = data.userModified === true;
  const after = useMemo(() => applyEdit(original, oldString, newString, replaceAll), [original, oldString, newString, replaceAll]);
  return (
    <CodeCard
      title={t("fileEditResult.title")}
      icon={<Pencil className="size-4" aria-hidden />}
      path={filePath}
      right={
        <>
          {newString && button(newString, `edit-result-${filePath}`, t("fileEditResult.copyChanged"), true)}
          {after && button(after, `file-after-change-${filePath}`, t("fileEditResult.copyAfter"))}
          {original && button(original, `original-file-${filePath}`, t("fileEditResult.copyOriginal"), true)}
        </>
      }
    >
      <PathLine path={filePath} />
      <div className="grid grid-cols-2 gap-2">
        <div>
          <div className="text-muted-foreground">{t("fileEditResult.editType")}</div>
          <div>{replaceAll ? t("fileEditResult.fullReplace") : t("fileEditResult.partialReplace")}</div>
        </div>
        <div>
          <div className="text-muted-foreground">{t("fileEditResult.userModified")}</div>
          <div className={userModified ? "text-warning" : "text-success"}>{userModified ? t("fileEditResult.yes") : t("fileEditResult.no")}</div>
        </div>
      </div>
      {oldString && newString && <DiffViewer oldText={oldString} newText={newString} filePath={filePath} showAdvancedDiff />}
      {original && (
        <FileContent
          title={t("fileEditResult.originalContent")}
          fileData={{ content: original, filePath, startLine: 1, numLines: lineCount(original), totalLines: lineCount(original) }}
          searchQuery={searchQuery}
        />
      )}
    </CodeCard>
  );
}

export interface PatchData {
  filePath?: string;
  content?: string;
  structuredPatch?: PatchHunk[];
}

export function StructuredPatch({ filePath: rawPath, content: rawContent, structuredPatch }: PatchData) {
  const { t } = useTranslation();
  const filePath = str(rawPath);
  const content = str(rawContent);
  const hunks = Array.isArray(structuredPatch) ? structuredPatch : [];
  const { oldText, newText } = rebuildFromHunks(hunks);
  return (
    <CodeCard title={t("structuredPatch.title")} icon={<FileCode className="size-4" aria-hidden />} path={filePath}>
      <PathLine path={filePath} />
      {hunks.length > 0 && (
        <>
          <div className="flex items-center gap-1.5">
            <span className="text-muted-foreground">{t("structuredPatch.statistics")}</span>
            <span>{t("structuredPatch.areas", { count: hunks.length })}</span>
          </div>
          {(oldText || newText) && <DiffViewer oldText={oldText} newText={newText} filePath={filePath} showAdvancedDiff />}
        </>
      )}
      {content && (
        <>
          <div className="text-muted-foreground">{t("structuredPatch.updatedFile")}</div>
          <FileContent
            title={t("structuredPatch.updatedContent")}
            fileData={{ content, filePath, startLine: 1, numLines: lineCount(content), totalLines: lineCount(content) }}
          />
        </>
      )}
    </CodeCard>
  );
}
