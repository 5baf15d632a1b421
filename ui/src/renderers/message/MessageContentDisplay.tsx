// The text of a message: chat bubbles for user and assistant text, and the hand-off to the
// command, task-notification and image renderers when the text is one of those.
import { Copy } from "lucide-react";
import { useTranslation } from "react-i18next";
import { copyText } from "../../lib/clipboard";
import { cn } from "../../lib/cn";
import { isImageSource } from "../content/model";
import { useCaptureExpandState } from "../expand/expandState";
import { ImageRenderer } from "../image/ImageRenderer";
import { MarkdownBlock } from "../markdown/MarkdownBlock";
import { CommandRenderer } from "../system/CommandRenderer";
import { TaskNotificationGroup } from "../system/TaskGroups";
import { HighlightedText, type SearchState } from "../text/HighlightedText";
import { isSearching } from "../text/textUtils";
import { firstImageReference, previewText, textKind } from "./messageText";

export interface MessageContentDisplayProps extends SearchState {
  content: unknown;
  messageType: string;
}

export function MessageContentDisplay({ content, messageType, ...search }: MessageContentDisplayProps) {
  if (typeof content !== "string" || content === "") return null;
  const kind = textKind(content);
  if (kind === "task-notification") return <TaskNotificationGroup text={content} />;
  if (kind === "command") return <CommandRenderer text={content} searchQuery={search.searchQuery} isCurrentMatch={search.isCurrentMatch} currentMatchIndex={search.currentMatchIndex} />;
  if (isImageSource(content.trim())) return <ImageRenderer imageUrl={content.trim()} />;
  const image = firstImageReference(content);
  if (image) {
    return (
      <div className="space-y-1.5">
        <ImageRenderer imageUrl={image.url} />
        {image.rest && <MessageContentDisplay content={image.rest} messageType={messageType} {...search} />}
      </div>
    );
  }
  if (messageType === "user" || messageType === "assistant") return <Bubble text={content} role={messageType} {...search} />;
  return (
    <div className="whitespace-pre-wrap break-words text-px13">
      <HighlightedText text={content} {...search} />
    </div>
  );
}

function Bubble({ text, role, searchQuery = "", isCurrentMatch, currentMatchIndex }: { text: string; role: "user" | "assistant" } & SearchState) {
  const { t } = useTranslation();
  const [expanded, setExpanded] = useCaptureExpandState("content", false);
  const searching = isSearching(searchQuery);
  const preview = searching ? null : previewText(text);
  const shown = preview !== null && !expanded ? preview : text;
  const body = searching ? (
    <div className="whitespace-pre-wrap break-words">
      <HighlightedText text={text} searchQuery={searchQuery} isCurrentMatch={isCurrentMatch} currentMatchIndex={currentMatchIndex} />
    </div>
  ) : role === "assistant" ? (
    <MarkdownBlock text={shown} collapsibleTables />
  ) : (
    <div className="whitespace-pre-wrap break-words">{shown}</div>
  );
  return (
    <div className={cn("flex", role === "user" ? "justify-end" : "justify-start")}>
      <div
        className={cn(
          "group relative rounded-2xl px-3 py-2 text-px13",
          role === "user" ? "max-w-[85%] bg-accent text-accent-foreground md:max-w-[75%]" : "max-w-[95%] border border-border bg-secondary text-secondary-foreground",
        )}
        data-role={role}
      >
        {body}
        {preview !== null && (
          <button type="button" className="mt-1 text-px12 text-primary hover:underline" onClick={() => setExpanded(!expanded)}>
            {expanded ? t("messageContentDisplay.showLess") : t("messageContentDisplay.showMore")}
          </button>
        )}
        <button
          type="button"
          aria-label={t("messageContentDisplay.copy")}
          title={t("messageContentDisplay.copy")}
          onClick={() => copyText(text).catch(() => {})}
          className="absolute -top-2 right-1 hidden size-6 items-center justify-center rounded-md border border-border bg-card text-muted-foreground group-hover:inline-flex"
        >
          <Copy className="size-3" aria-hidden />
        </button>
      </div>
    </div>
  );
}
