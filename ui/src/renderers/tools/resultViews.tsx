// The layouts of a tool call drawn with its results: one function per tool, each giving the
// card's colours, header right and body (the registry gives its label and icon). A function
// that answers null leaves the call to the generic card.
import { useState } from "react";
import { Folder, Search } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { isObject, toolCategory } from "../content/model";
import { ToolIdBadge, layout, variantOf } from "../cards";
import { AnsiText } from "../text/AnsiText";
import { includesQuery } from "../text/textUtils";
import { editEntries, lineCount, parseQuestions, questionTexts, readRangeSuffix, str, timeoutMs, truncateForDisplay, type ToolCall } from "./callLogic";
import { AskUserQuestionBody } from "./callViews";
import { FileEditBlock } from "./fileViews";
import type { ResultContext, ResultFrame } from "./registry";
import { Elapsed } from "../../lib/ui/elapsed";

/** Edits show the change itself, in place of a card; their results add nothing. */
export function editResult(call: ToolCall, ctx: ResultContext): ResultFrame {
  const name = call.name === "MultiEdit" ? "MultiEdit" : "Edit";
  return {
    alone: (
      <>
        {editEntries(name, call.input).map((e, i) => (
          <FileEditBlock key={i} edit={e} searchQuery={ctx.search.searchQuery} />
        ))}
      </>
    ),
  };
}

export function bashResult(call: ToolCall, ctx: ResultContext): ResultFrame | null {
  const { input } = call;
  const { status, list } = ctx;
  const results = ctx.props.toolResults;
  const first = results[0];
  const out = isObject(first) && isObject(first.content) ? first.content : null;
  const stdout = out && typeof out.stdout === "string" ? out.stdout : null;
  const stderr = out && typeof out.stderr === "string" ? out.stderr : null;
  const timeout = timeoutMs(input.timeout);
  return {
    variant: "terminal",
    right: (
      <>
        {timeout !== null && <span className="font-mono text-px12 text-muted-foreground"><Elapsed ms={timeout} digits={0} millis={false} /></span>}
        {status}
      </>
    ),
    body: (
      <>
        {str(input.description) && <div className="text-px12 text-muted-foreground">{str(input.description)}</div>}
        <pre className={cn("rounded bg-muted p-1.5 font-mono text-px12", layout.command)}>{str(input.command)}</pre>
        {stdout !== null || stderr !== null ? (
          <div className="mt-1 space-y-1">
            {stdout && (
              <div className="max-h-64 overflow-auto whitespace-pre-wrap font-mono text-px12">
                <AnsiText text={truncateForDisplay(stdout)} />
              </div>
            )}
            {stderr && (
              <div className="max-h-64 overflow-auto whitespace-pre-wrap font-mono text-px12 text-destructive">
                <AnsiText text={truncateForDisplay(stderr)} />
              </div>
            )}
          </div>
        ) : (
          list
        )}
      </>
    ),
  };
}

export function readResult(call: ToolCall, ctx: ResultContext): ResultFrame | null {
  const { input } = call;
  const { list } = ctx;
  const path = str(input.file_path) || str(input.path);
  return {
    variant: "code",
    body: (
      <>
        <div className="break-all font-mono text-px12">{`${path}${readRangeSuffix(input.offset, input.limit)}`}</div>
        {list}
      </>
    ),
  };
}

export function writeResult(call: ToolCall, ctx: ResultContext): ResultFrame | null {
  const { input } = call;
  const { list } = ctx;
  const path = str(input.file_path) || str(input.path);
  const content = str(input.content);
  return {
    variant: "success",
    body: (
      <>
        <div className="break-all font-mono text-px12">{path}</div>
        {content && <WriteContent content={content} />}
        {list}
      </>
    ),
  };
}

export function grepResult(call: ToolCall, ctx: ResultContext): ResultFrame | null {
  const { input } = call;
  const { status, list, t } = ctx;
  const where = str(input.path) || str(input.glob);
  return {
    variant: "search",
    right: (
      <>
        {str(input.output_mode) && <span className="font-mono text-px12">{str(input.output_mode)}</span>}
        {status}
      </>
    ),
    body: (
      <>
        <div className="flex items-center gap-1 text-px12">
          <Search className="size-3.5" aria-hidden />
          <span className="font-semibold">{str(input.pattern)}</span>
          {where && <span className="text-muted-foreground">{`${t("tools.call.in")} ${where}`}</span>}
        </div>
        {list}
      </>
    ),
  };
}

export function globResult(call: ToolCall, ctx: ResultContext): ResultFrame | null {
  const { input } = call;
  const { list, t } = ctx;
  const pattern = str(input.pattern);
  const path = str(input.path);
  return {
    variant: "file",
    body: (
      <>
        <div className="flex items-center gap-1 text-px12">
          <Folder className="size-3.5" aria-hidden />
          <span className="font-mono">{pattern || path}</span>
          {pattern && path && <span className="text-muted-foreground">{`${t("tools.call.in")} ${path}`}</span>}
        </div>
        {list}
      </>
    ),
  };
}

export function webSearchResult(call: ToolCall, ctx: ResultContext): ResultFrame | null {
  const { input } = call;
  const { list } = ctx;
  return {
    variant: "web",
    summary: false,
    body: (
      <>
        <div className="text-px12">{str(input.query)}</div>
        {list}
      </>
    ),
  };
}

export function webFetchResult(call: ToolCall, ctx: ResultContext): ResultFrame | null {
  const { input } = call;
  const { list } = ctx;
  return {
    variant: "web",
    body: (
      <>
        <div className="break-all font-mono text-px12">{str(input.url)}</div>
        {str(input.prompt) && <div className="text-px12 text-muted-foreground">{str(input.prompt)}</div>}
        {list}
      </>
    ),
  };
}

export function askUserQuestionResult(call: ToolCall, ctx: ResultContext): ResultFrame | null {
  const { input } = call;
  const { status, list, search } = ctx;
  const questions = parseQuestions(input);
  if (!questions) return null;
  return {
    variant: variantOf(toolCategory(call.name)),
    expandKey: `unified-ask-${call.id}`,
    autoExpand: questionTexts(questions).some((text) => includesQuery(text, search.searchQuery)),
    right: (
      <>
        {status}
        <ToolIdBadge toolId={call.id} />
      </>
    ),
    body: (
      <>
        <AskUserQuestionBody questions={questions} search={search} />
        {list}
      </>
    ),
  };
}

function WriteContent({ content }: { content: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <div className="mt-1">
      <button type="button" aria-expanded={open} className="text-px12 text-info hover:underline" onClick={() => setOpen(!open)}>
        {`${lineCount(content)} ${t("tools.lines")}`}
      </button>
      {open && <pre className="mt-1 max-h-64 overflow-auto whitespace-pre-wrap break-words font-mono text-px12">{truncateForDisplay(content)}</pre>}
    </div>
  );
}
