// Results of tools the vendor ran on its own side, MCP results, documents, search results,
// container uploads and provider step records. All are headed, non-collapsible cards.
import type { ReactNode } from "react";
import {
  AlertCircle,
  AlertTriangle,
  Check,
  Clock,
  Code2,
  Coins,
  Eye,
  FilePlus,
  FileText,
  Globe,
  Hash,
  Link as LinkIcon,
  Pencil,
  Server,
  Terminal,
  Trash2,
  Upload,
  Wrench,
  Zap,
} from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { isObject, type ContentBlock } from "../content/model";
import { ResultCard, VARIANTS, prettyJson } from "../cards";
import { useCaptureExpandState } from "../expand/expandState";
import { MarkdownBlock } from "../markdown/MarkdownBlock";
import { AnsiText } from "../text/AnsiText";
import { formatFullDateTime, formatNumber } from "../../lib/format";
import { num, str } from "./callLogic";
import {
  cutPreview,
  documentKind,
  editorOperation,
  errorCodeKey,
  mcpContent,
  readStepTokens,
  serverError,
  stepChips,
  webFetchPreview,
  webSearchResults,
  type ServerResultKind,
} from "./serverLogic";
import { ImageBlock, SizeGuarded } from "./fileViews";
import { Disclosure, ExternalLink } from "./widgets";

const ERROR_TITLES: Record<ServerResultKind, string> = {
  webSearch: "tools.server.searchError",
  webFetch: "tools.server.webFetchError",
  codeExecution: "tools.server.codeExecutionError",
  bashExecution: "tools.server.bashExecutionError",
  textEditor: "tools.server.textEditorError",
  toolSearch: "tools.server.toolSearchError",
  advisor: "tools.server.advisorError",
  mcp: "tools.server.mcpError",
};

function ErrorCard({ kind, error, toolUseId }: { kind: ServerResultKind; error: Record<string, unknown>; toolUseId: string }) {
  const { t } = useTranslation();
  const code = str(error.error_code);
  const key = errorCodeKey(kind, code);
  const sentence = key ? t(key) : code;
  let body: ReactNode;
  if (kind === "webSearch") {
    body = (
      <>
        <span className="font-semibold">{sentence}</span>
        {typeof error.message === "string" && `: ${error.message}`}
      </>
    );
  } else if (kind === "mcp") {
    const shown = mcpContent(error.content);
    body = shown.kind === "text" ? shown.text : prettyJson(error.content);
  } else {
    body = sentence;
  }
  return (
    <ResultCard title={t(ERROR_TITLES[kind])} variant="error" icon={<AlertCircle className="size-4" aria-hidden />} toolUseId={toolUseId}>
      <div className="whitespace-pre-wrap text-px12" data-error-code={code}>
        {body}
      </div>
    </ResultCard>
  );
}

interface ResultProps {
  toolUseId: string;
  content: unknown;
}

export function WebSearchToolResult({ toolUseId, content }: ResultProps) {
  const { t } = useTranslation();
  const error = serverError("webSearch", content);
  if (error) return <ErrorCard kind="webSearch" error={error} toolUseId={toolUseId} />;
  const results = webSearchResults(content);
  return (
    <ResultCard
      title={t("tools.server.webSearchResults")}
      variant="web"
      icon={<Globe className="size-4" aria-hidden />}
      toolUseId={toolUseId}
      rightContent={<span className="text-px12">{t("tools.server.resultCount", { count: results.length })}</span>}
    >
      {results.length === 0 ? (
        <div className="text-px12 italic text-muted-foreground">{t("tools.server.noResults")}</div>
      ) : (
        <div className="space-y-1">
          {results.map((r, i) => (
            <ExternalLink key={i} href={r.url} className="group block rounded border border-border p-1.5 hover:bg-muted">
              <div className="flex items-center gap-1 text-px12">
                <LinkIcon className="size-3 shrink-0" aria-hidden />
                <span className="truncate font-medium group-hover:text-info">{r.title}</span>
              </div>
              <div className="truncate text-[11px] text-muted-foreground">{r.url}</div>
              {r.pageAge && (
                <div className="flex items-center gap-1 text-[11px] text-muted-foreground">
                  <Clock className="size-3" aria-hidden />
                  {r.pageAge}
                </div>
              )}
            </ExternalLink>
          ))}
        </div>
      )}
    </ResultCard>
  );
}

export function WebFetchToolResult({ toolUseId, content }: ResultProps) {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useCaptureExpandState(`web-fetch-preview-${toolUseId}`, false);
  const error = serverError("webFetch", content);
  if (error) return <ErrorCard kind="webFetch" error={error} toolUseId={toolUseId} />;
  const c = isObject(content) ? content : {};
  const doc = isObject(c.content) ? c.content : {};
  const source = isObject(doc.source) ? doc.source : undefined;
  const pdf = source?.media_type === "application/pdf";
  const preview = webFetchPreview(source);
  const previewText = preview?.kind === "text" ? preview.text : preview?.kind === "pdf" ? t("tools.server.pdfPlaceholder") : null;
  return (
    <ResultCard
      title={t("tools.server.webFetchResult")}
      variant="web"
      icon={pdf ? <FileText className="size-4" aria-hidden /> : <Globe className="size-4" aria-hidden />}
      toolUseId={toolUseId}
    >
      <div className="space-y-0.5 text-px12">
        {str(c.url) && (
          <div className="flex items-center gap-1">
            <LinkIcon className="size-3 shrink-0" aria-hidden />
            <ExternalLink href={str(c.url)} className="truncate text-info hover:underline">
              {str(c.url)}
            </ExternalLink>
          </div>
        )}
        {str(doc.title) && <div className="font-semibold">{str(doc.title)}</div>}
        {str(c.retrieved_at) && (
          <div className="flex items-center gap-1 text-muted-foreground">
            <Clock className="size-3" aria-hidden />
            {`${t("tools.server.retrieved")}: ${formatFullDateTime(str(c.retrieved_at), i18n.language)}`}
          </div>
        )}
        {previewText !== null && (
          <div>
            <button type="button" aria-expanded={open} className="text-info hover:underline" onClick={() => setOpen(!open)}>
              {t("tools.server.showPreview")}
            </button>
            {open && (
              <div className="mt-1 max-h-64 overflow-auto rounded border border-border p-1.5">
                <MarkdownBlock text={previewText} />
              </div>
            )}
          </div>
        )}
      </div>
    </ResultCard>
  );
}

function Output({ label, text, className }: { label: string; text: string; className: string }) {
  return (
    <div>
      <div className="text-px12 font-medium">{label}</div>
      <div className={cn("max-h-64 overflow-auto whitespace-pre-wrap font-mono text-px12", className)}>
        <AnsiText text={text} />
      </div>
    </div>
  );
}

export function CodeExecutionToolResult({ toolUseId, content, bash = false }: ResultProps & { bash?: boolean }) {
  const { t } = useTranslation();
  const kind = bash ? "bashExecution" : "codeExecution";
  const error = serverError(kind, content);
  if (error) return <ErrorCard kind={kind} error={error} toolUseId={toolUseId} />;
  const c = isObject(content) ? content : {};
  const code = num(c.return_code);
  const hasCode = c.return_code !== undefined && c.return_code !== null;
  const stdout = str(c.stdout);
  const stderr = str(c.stderr);
  const Icon = bash ? Terminal : Code2;
  return (
    <ResultCard
      title={bash ? t("tools.server.bashExecution") : t("tools.server.codeExecutionResult")}
      variant={bash ? "system" : "success"}
      icon={
        <span className="inline-flex items-center gap-0.5">
          <Icon className="size-4" aria-hidden />
          {code === 0 ? <Check className="size-3 text-success" aria-hidden data-exit="ok" /> : <AlertTriangle className="size-3 text-warning" aria-hidden data-exit="fail" />}
        </span>
      }
      toolUseId={toolUseId}
      rightContent={
        hasCode && (
          <span className={cn("rounded px-1.5 font-mono text-px12", code === 0 ? "bg-success/20 text-success" : "bg-amber-500/20 text-amber-600")}>
            {`exit: ${String(c.return_code)}`}
          </span>
        )
      }
    >
      {stdout && <Output label="stdout:" text={stdout} className="text-success" />}
      {stderr && <Output label="stderr:" text={stderr} className="text-destructive" />}
      {!stdout && !stderr && <div className="text-px12 italic text-muted-foreground">{t("tools.server.noOutput")}</div>}
    </ResultCard>
  );
}

const EDITOR = {
  view: { key: "tools.server.viewFile", icon: Eye, color: "" },
  create: { key: "tools.server.createFile", icon: FilePlus, color: "text-success" },
  delete: { key: "tools.server.deleteFile", icon: Trash2, color: "text-destructive" },
  edit: { key: "tools.server.editFile", icon: Pencil, color: "" },
} as const;

export function TextEditorToolResult({ toolUseId, content }: ResultProps) {
  const { t } = useTranslation();
  const error = serverError("textEditor", content);
  if (error) return <ErrorCard kind="textEditor" error={error} toolUseId={toolUseId} />;
  const c = isObject(content) ? content : {};
  const op = EDITOR[editorOperation(c.operation)];
  const Icon = op.icon;
  const ok = c.success !== false;
  return (
    <ResultCard
      title={t(op.key)}
      variant="warning"
      icon={
        <span className="inline-flex items-center gap-0.5">
          <Icon className={cn("size-4", op.color)} aria-hidden />
          {ok ? <Check className="size-3 text-success" aria-hidden data-success="true" /> : <AlertTriangle className="size-3 text-warning" aria-hidden data-success="false" />}
        </span>
      }
      toolUseId={toolUseId}
    >
      <div className="rounded bg-warning/10 px-1.5 font-mono text-px12">{str(c.path)}</div>
      {c.content !== undefined && c.content !== null && (
        <Disclosure expandKey={`text-editor-${toolUseId}`} label={t("tools.server.showFileContent")}>
          <pre className="mt-1 max-h-64 overflow-auto whitespace-pre-wrap break-words font-mono text-px12">{cutPreview(typeof c.content === "string" ? c.content : prettyJson(c.content))}</pre>
        </Disclosure>
      )}
    </ResultCard>
  );
}

export function ToolSearchToolResult({ toolUseId, content }: ResultProps) {
  const { t } = useTranslation();
  const error = Array.isArray(content) ? null : serverError("toolSearch", content);
  if (error) return <ErrorCard kind="toolSearch" error={error} toolUseId={toolUseId} />;
  const tools = Array.isArray(content) ? content.filter(isObject) : [];
  if (tools.length === 0) {
    return (
      <ResultCard title={t("tools.server.toolSearchResults")} variant="neutral" icon={<Wrench className="size-4" aria-hidden />} toolUseId={toolUseId}>
        <div className="text-px12 italic text-muted-foreground">{t("tools.server.noTools")}</div>
      </ResultCard>
    );
  }
  return (
    <ResultCard
      title={t("tools.server.toolSearchResults")}
      variant="info"
      icon={<Wrench className="size-4" aria-hidden />}
      toolUseId={toolUseId}
      rightContent={<span className="text-px12">{t("tools.server.toolsFound", { count: tools.length })}</span>}
    >
      <div className="space-y-1">
        {tools.map((tool, i) => (
          <div key={i} className="rounded border border-border p-1.5 text-px12">
            <div className="flex items-center gap-1 font-semibold">
              <Wrench className="size-3" aria-hidden />
              {str(tool.tool_name)}
            </div>
            {str(tool.server_name) && (
              <div className="flex items-center gap-1 font-mono text-muted-foreground">
                <Server className="size-3" aria-hidden />
                {str(tool.server_name)}
              </div>
            )}
            {str(tool.description) && <div>{str(tool.description)}</div>}
          </div>
        ))}
      </div>
    </ResultCard>
  );
}

export function AdvisorToolResultRenderer({ toolUseId, content }: ResultProps) {
  const { t } = useTranslation();
  const error = serverError("advisor", content);
  if (error) return <ErrorCard kind="advisor" error={error} toolUseId={toolUseId} />;
  const text = isObject(content) ? str(content.text) : "";
  return (
    <ResultCard title={t("tools.server.advisor")} variant="info" icon={<Zap className="size-4" aria-hidden />} toolUseId={toolUseId}>
      {text ? <MarkdownBlock text={text} /> : <div className="text-px12 italic text-muted-foreground">{t("tools.server.noAdvice")}</div>}
    </ResultCard>
  );
}

export function McpToolResult({ toolUseId, content, isError }: ResultProps & { isError?: boolean }) {
  const { t } = useTranslation();
  const error = serverError("mcp", content, isError === true);
  if (error) return <ErrorCard kind="mcp" error={error} toolUseId={toolUseId} />;
  const c = mcpContent(content);
  return (
    <ResultCard
      title={t("tools.server.mcpResult")}
      variant="mcp"
      icon={
        <span className="relative inline-flex">
          <Server className="size-4" aria-hidden />
          <Check className="absolute -bottom-1 -right-1 size-2.5 text-success" aria-hidden />
        </span>
      }
      toolUseId={toolUseId}
    >
      {c.kind === "text" && <pre className="whitespace-pre-wrap break-words rounded bg-muted p-1.5 font-mono text-px12">{c.text}</pre>}
      {c.kind === "image" && <ImageBlock imageUrl={c.url} alt={t("tools.server.mcpImage")} />}
      {c.kind === "resource" && (
        <div className="text-px12">
          {`${t("tools.server.resource")} `}
          <span className="font-mono">{c.uri}</span>
        </div>
      )}
      {c.kind === "json" && <SizeGuarded content={prettyJson(c.value)} />}
    </ResultCard>
  );
}

export function DocumentRenderer({ block }: { block: ContentBlock }) {
  const { t } = useTranslation();
  const doc = documentKind(block.source);
  const titles = { pdf: "tools.doc.pdf", text: "tools.doc.text", url: "tools.doc.url", other: "tools.doc.other" } as const;
  const citations = isObject(block.citations) && Boolean(block.citations.enabled);
  return (
    <ResultCard title={t(titles[doc.kind])} variant="document" icon={<FileText className="size-4" aria-hidden />}>
      <div className="space-y-0.5 text-px12">
        {str(block.title) && <div className="font-semibold">{str(block.title)}</div>}
        {str(block.context) && <div className="italic">{str(block.context)}</div>}
        {doc.kind === "pdf" && <div className="text-muted-foreground">{t("tools.doc.base64Pdf")}</div>}
        {doc.kind === "text" && <pre className="whitespace-pre-wrap break-words font-mono">{doc.preview}</pre>}
        {doc.kind === "url" && (
          <ExternalLink href={doc.url!} className="break-all text-info hover:underline">
            {doc.url}
          </ExternalLink>
        )}
        {citations && <div className="text-muted-foreground">{t("tools.doc.citations")}</div>}
      </div>
    </ResultCard>
  );
}

export function SearchResultRenderer({ block }: { block: ContentBlock }) {
  const { t } = useTranslation();
  const items = Array.isArray(block.content) ? block.content : [];
  return (
    <ResultCard title={t("tools.doc.searchResult")} variant="search" icon={<FileText className="size-4" aria-hidden />}>
      <div className="flex items-center gap-1 text-px12 font-semibold">
        <FileText className="size-3" aria-hidden />
        {str(block.title)}
      </div>
      <div className="text-[11px] text-muted-foreground">{str(block.source)}</div>
      {items.map((item, i) =>
        isObject(item) && typeof item.text === "string" ? (
          <div key={i} className="mt-1 rounded bg-tool-search/10 p-1.5 text-px12">
            {item.text}
          </div>
        ) : null,
      )}
    </ResultCard>
  );
}

export function ContainerUploadRenderer({ fileId }: { fileId: string }) {
  const { t } = useTranslation();
  return (
    <ResultCard title={t("tools.doc.upload")} variant="neutral" icon={<Upload className="size-4" aria-hidden />}>
      <div className="text-px12">{t("tools.doc.uploaded")}</div>
      <div className="font-mono text-[11px] opacity-60">{fileId}</div>
    </ResultCard>
  );
}

export interface OpenCodeStepProps {
  reason: string;
  snapshot: string;
  cost: number;
  tokens: unknown;
}

const CHIP_KEYS = { in: "tools.step.in", out: "tools.step.out", think: "tools.step.think", cache: "tools.step.cache" } as const;

export function OpenCodeStepRenderer({ reason, snapshot, cost, tokens }: OpenCodeStepProps) {
  const { t, i18n } = useTranslation();
  const chips = stepChips(readStepTokens(tokens));
  return (
    <div className={cn("mt-1 rounded-md border p-2 text-px12", VARIANTS.system.frame)} data-step>
      <div className="flex items-center gap-1.5">
        <Zap className="size-3" aria-hidden />
        <span className="font-semibold">{t("tools.step.title")}</span>
        {snapshot && (
          <span className="inline-flex items-center gap-0.5 rounded bg-muted px-1 font-mono">
            <Hash className="size-3" aria-hidden />
            {snapshot}
          </span>
        )}
        {chips.length > 0 && (
          <span className="ml-auto inline-flex items-center gap-0.5" data-step-cost>
            <Coins className="size-3" aria-hidden />
            {`$${cost.toFixed(4)}`}
          </span>
        )}
      </div>
      <div className="text-muted-foreground">{t(`renderers.opencodeStep.reason.${reason}`, { defaultValue: reason })}</div>
      {chips.length > 0 && (
        <div className="mt-1 flex flex-wrap gap-1">
          {chips.map((c) => (
            <span key={c.label} className="rounded bg-muted px-1.5" data-chip={c.label}>
              {`${t(CHIP_KEYS[c.label])}: ${formatNumber(c.value, i18n.language)}`}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}

type BlockView = (block: ContentBlock, id: string) => ReactNode;

// The server-side result blocks by their type: each draws the block it is given.
const BLOCK_VIEWS: Readonly<Record<string, BlockView>> = {
  web_search_tool_result: (b, id) => <WebSearchToolResult toolUseId={id} content={b.content} />,
  web_fetch_tool_result: (b, id) => <WebFetchToolResult toolUseId={id} content={b.content} />,
  code_execution_tool_result: (b, id) => <CodeExecutionToolResult toolUseId={id} content={b.content} />,
  bash_code_execution_tool_result: (b, id) => <CodeExecutionToolResult toolUseId={id} content={b.content} bash />,
  text_editor_code_execution_tool_result: (b, id) => <TextEditorToolResult toolUseId={id} content={b.content} />,
  tool_search_tool_result: (b, id) => <ToolSearchToolResult toolUseId={id} content={b.content} />,
  advisor_tool_result: (b, id) => <AdvisorToolResultRenderer toolUseId={id} content={b.content} />,
  mcp_tool_result: (b, id) => <McpToolResult toolUseId={id} content={b.content} isError={b.is_error === true} />,
  document: (b) => <DocumentRenderer block={b} />,
  search_result: (b) => <SearchResultRenderer block={b} />,
  container_upload: (b) => <ContainerUploadRenderer fileId={str(b.file_id)} />,
  opencode_step: (b) => (
    <OpenCodeStepRenderer
      reason={typeof b.reason === "string" ? b.reason : "completed"}
      snapshot={str(b.snapshot)}
      cost={num(b.cost) ?? 0}
      tokens={b.tokens}
    />
  ),
};

/** Whether `ServerBlockRenderer` draws this block type. */
export function isServerBlockType(type: string): boolean {
  return Object.hasOwn(BLOCK_VIEWS, type);
}

/** One entry for every server-side result, document, search result, upload and step block. */
export function ServerBlockRenderer({ block }: { block: ContentBlock }) {
  const view = isServerBlockType(block.type) ? BLOCK_VIEWS[block.type] : undefined;
  return view ? view(block, str(block.tool_use_id)) : null;
}
