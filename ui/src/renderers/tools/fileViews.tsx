// The file views, diffs, thinking blocks, images and size-guarded text the tool cards embed,
// adapted to the shapes the tool and result records carry.
import { SizeGuardedPre } from "../code/SizeGuardedPre";
import { FileContent, FileEditResult, StructuredPatch, type PatchHunk } from "../files";
import { ImageRenderer } from "../image/ImageRenderer";
import { ThinkingRenderer } from "../thinking/ThinkingRenderer";
import { num, str, type EditEntry, type JsonObject } from "./callLogic";
import type { SearchState } from "./widgets";

export function SizeGuarded({ content }: { content: string }) {
  return <SizeGuardedPre content={content} className="max-h-96 overflow-auto font-mono text-px12" />;
}

/** A replacement proposed by an Edit or MultiEdit call: no original file, not user-modified. */
export function FileEditBlock({ edit, searchQuery }: { edit: EditEntry; searchQuery?: string | undefined }) {
  return (
    <FileEditResult
      filePath={edit.filePath}
      oldString={edit.oldString}
      newString={edit.newString}
      replaceAll={edit.replaceAll}
      originalFile=""
      userModified={false}
      searchQuery={searchQuery ?? ""}
    />
  );
}

export function FileEditView({ value, searchQuery }: { value: JsonObject; searchQuery?: string | undefined }) {
  return (
    <FileEditResult
      filePath={str(value.filePath)}
      oldString={str(value.oldString)}
      newString={str(value.newString)}
      originalFile={str(value.originalFile)}
      replaceAll={value.replaceAll === true}
      userModified={value.userModified === true}
      searchQuery={searchQuery ?? ""}
    />
  );
}

export function FileContentView({ file, searchQuery, title }: { file: JsonObject; searchQuery?: string | undefined; title: string }) {
  const data: Parameters<typeof FileContent>[0]["fileData"] = { content: str(file.content), filePath: str(file.filePath) };
  const n = num(file.numLines);
  const start = num(file.startLine);
  const total = num(file.totalLines);
  if (n !== undefined) data.numLines = n;
  if (start !== undefined) data.startLine = start;
  if (total !== undefined) data.totalLines = total;
  return <FileContent fileData={data} title={title} searchQuery={searchQuery ?? ""} />;
}

export function StructuredPatchView({ value }: { value: JsonObject }) {
  const hunks = (Array.isArray(value.structuredPatch) ? value.structuredPatch : []) as PatchHunk[];
  return <StructuredPatch filePath={str(value.filePath)} content={str(value.content)} structuredPatch={hunks} />;
}

export function ThinkingBlock({ thinking, index, search }: { thinking: string; index: number; search: SearchState }) {
  return <ThinkingRenderer thinking={thinking} index={index} {...search} />;
}

export function ImageBlock({ imageUrl, alt }: { imageUrl: string; alt?: string }) {
  return alt === undefined ? <ImageRenderer imageUrl={imageUrl} /> : <ImageRenderer imageUrl={imageUrl} alt={alt} />;
}
