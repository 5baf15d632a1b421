// The file views, diffs, thinking blocks, images and size-guarded text the tool cards embed,
// adapted to the shapes the tool and result records carry.
import type { JsonObject, EditEntry } from "./callLogic";
import { str } from "./callLogic";
import { imageSourceKind } from "../markdown/safeUrls";
import type { SearchState } from "./widgets";

export function SizeGuarded({ content }: { content: string }) {
  return <pre className="max-h-96 overflow-auto whitespace-pre-wrap break-words font-mono text-px12">{content}</pre>;
}

export function FileEditBlock({ edit }: { edit: EditEntry; searchQuery?: string }) {
  return (
    <div className="mt-1 rounded-md border border-border p-2 text-px12" data-file-edit={edit.filePath}>
      <div className="font-mono">{edit.filePath}</div>
      <pre className="whitespace-pre-wrap text-destructive">{edit.oldString}</pre>
      <pre className="whitespace-pre-wrap text-success">{edit.newString}</pre>
    </div>
  );
}

export function FileEditView({ value }: { value: JsonObject; searchQuery?: string }) {
  return (
    <FileEditBlock
      edit={{ filePath: str(value.filePath), oldString: str(value.oldString), newString: str(value.newString), replaceAll: value.replaceAll === true }}
    />
  );
}

export function FileContentView({ file }: { file: JsonObject; searchQuery?: string }) {
  return (
    <div className="mt-1 rounded-md border border-border p-2 text-px12">
      <div className="font-mono">{str(file.filePath)}</div>
      <SizeGuarded content={str(file.content)} />
    </div>
  );
}

export function StructuredPatchView({ value }: { value: JsonObject }) {
  return (
    <div className="mt-1 rounded-md border border-border p-2 text-px12">
      <div className="font-mono">{str(value.filePath)}</div>
    </div>
  );
}

export function ThinkingBlock({ thinking }: { thinking: string; index: number; search: SearchState }) {
  return <div className="whitespace-pre-wrap text-px12 italic">{thinking}</div>;
}

export function ImageBlock({ imageUrl, alt }: { imageUrl: string; alt?: string }) {
  // A remote address is never fetched on its own: the log would learn that it was opened.
  if (imageSourceKind(imageUrl) !== "data") return <span className="font-mono text-px12">{imageUrl}</span>;
  return <img src={imageUrl} alt={alt ?? ""} className="max-h-[400px] max-w-full" referrerPolicy="no-referrer" />;
}
