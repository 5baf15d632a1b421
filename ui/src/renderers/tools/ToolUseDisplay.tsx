// A tool call standing alone (no result paired with it), the MCP and server-side calls, and
// the `toolUse` field some providers write beside the content. A known tool's layout comes
// from the registry; any other falls back to the generic layouts here.
import { CheckCircle2, Globe, Server } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cn } from "../../lib/cn";
import { toolCategory } from "../content/model";
import { ToolIcon, ToolUseCard, VARIANTS, prettyJson, prettyJsonLenient, variantOf } from "../cards";
import { HighlightedText } from "../text/HighlightedText";
import { languageFromPath } from "../text/textUtils";
import { editEntries, fallbackLayout, legacyToolUse, readToolCall, splitMcpName, str, type JsonObject, type ToolCall } from "./callLogic";
import { Box } from "./callViews";
import { FileEditBlock, SizeGuarded } from "./fileViews";
import { toolRenderer } from "./registry";
import { CodeBox, Disclosure, type SearchState } from "./widgets";

export { AskUserQuestionBody } from "./callViews";

export interface ToolUseDisplayProps extends SearchState {
  toolUse: Record<string, unknown>;
}

const has = (v: unknown) => v !== undefined && v !== null && v !== "";
const text = (v: unknown) => (typeof v === "string" ? v : prettyJsonLenient(v));

export function ToolUseDisplay({ toolUse, searchQuery, isCurrentMatch, currentMatchIndex }: ToolUseDisplayProps) {
  const { t } = useTranslation();
  const search: SearchState = { searchQuery, isCurrentMatch, currentMatchIndex };
  const call = readToolCall(toolUse);
  const name = call.name || t("tools.unknownTool");
  const layout = toolRenderer(name)?.call?.({ ...call, name }, t);
  if (layout) {
    return (
      <ToolUseCard title={layout.title} icon={<ToolIcon toolName={name} />} variant={layout.variant} toolId={call.id} rightContent={layout.right} {...search}>
        <IdLine id={call.id} search={search} />
        {layout.body}
      </ToolUseCard>
    );
  }
  const mcp = splitMcpName(name);
  if (mcp) return <McpToolUseRenderer id={call.id} serverName={mcp.server} toolName={mcp.tool} input={call.input} />;
  return <FallbackLayout call={{ ...call, name }} search={search} />;
}

function IdLine({ id, search }: { id: string; search: SearchState }) {
  const { t } = useTranslation();
  if (!id) return null;
  return (
    <div className="mb-1 font-mono text-[11px] text-muted-foreground">
      {`${t("toolIdBadge.id")}: `}
      <HighlightedText text={id} {...search} />
    </div>
  );
}

function FallbackLayout({ call, search }: { call: ToolCall; search: SearchState }) {
  const { t } = useTranslation();
  const { input } = call;
  const kind = fallbackLayout(call.name, input);
  if (kind === "fileEdit") {
    const [edit] = editEntries("Edit", input);
    return <FileEditBlock edit={edit!} searchQuery={search.searchQuery} />;
  }
  const variant = kind === "fileCreation" ? "success" : kind === "task" ? "info" : variantOf(toolCategory(call.name));
  const title = kind === "fileCreation" ? t("tools.use.fileCreation") : kind === "task" ? t("tools.use.task") : call.name;
  const path = str(input.file_path);
  return (
    <ToolUseCard title={<span className={cn(kind === "task" && "font-bold")}>{title}</span>} icon={<ToolIcon toolName={call.name} />} variant={variant} toolId={call.id} {...search}>
      <IdLine id={call.id} search={search} />
      {kind === "fileCreation" && (
        <>
          <div className={cn("rounded border p-1.5 font-mono text-px12", VARIANTS.info.frame)}>{path}</div>
          <div className="mt-1 flex items-center gap-1 text-px12 font-medium">
            <CheckCircle2 className="size-3.5 text-success" aria-hidden />
            {t("tools.use.createdContent")}
          </div>
          <CodeBox code={str(input.content)} language={languageFromPath(path)} />
        </>
      )}
      {kind === "task" && (
        <>
          <Box label={t("tools.use.taskDescription")}>{str(input.description)}</Box>
          <Box label={t("tools.use.instructions")}>{str(input.prompt)}</Box>
        </>
      )}
      {kind === "generic" && (
        <>
          <div className="text-px12 font-medium">{t("tools.use.parameters")}</div>
          <CodeBox code={prettyJsonLenient(input)} language="json" />
        </>
      )}
    </ToolUseCard>
  );
}

function InputToggle({ expandKey, input }: { expandKey: string; input: JsonObject }) {
  const { t } = useTranslation();
  return (
    <Disclosure expandKey={expandKey} label={t("tools.use.showInput")}>
      <SizeGuarded content={prettyJson(input)} />
    </Disclosure>
  );
}

export interface McpToolUseRendererProps {
  id: string;
  serverName: string;
  toolName: string;
  input: JsonObject;
}

export function McpToolUseRenderer({ id, serverName, toolName, input }: McpToolUseRendererProps) {
  const { t } = useTranslation();
  return (
    <ToolUseCard title={t("tools.use.mcpTool")} icon={<Server className="size-4" aria-hidden />} variant="mcp" toolId={id}>
      <div className="text-px12">
        <span className="font-semibold">{serverName}</span>
        {` / ${toolName}`}
      </div>
      {Object.keys(input).length > 0 && <InputToggle expandKey={`mcp-input-${id}`} input={input} />}
    </ToolUseCard>
  );
}

export interface ServerToolUseRendererProps {
  id: string;
  name: string;
  input: JsonObject;
}

export function ServerToolUseRenderer({ id, name, input }: ServerToolUseRendererProps) {
  const { t } = useTranslation();
  const webSearch = name === "web_search";
  const keys = Object.keys(input).length;
  const offerInput = keys > 0 && !(webSearch && keys === 1);
  return (
    <ToolUseCard
      title={webSearch ? t("tools.use.webSearch") : t("tools.use.serverTool", { name })}
      icon={webSearch ? <Globe className="size-4" aria-hidden /> : <Server className="size-4" aria-hidden />}
      variant={webSearch ? "web" : "mcp"}
      toolId={id}
    >
      {webSearch && has(input.query) && <div className="text-px12">{`${t("tools.use.query")}: ${text(input.query)}`}</div>}
      {offerInput && <InputToggle expandKey={`server-input-${id}`} input={input} />}
    </ToolUseCard>
  );
}

export function LegacyToolUseDisplay({ toolUse }: { toolUse: unknown }) {
  const { t } = useTranslation();
  const legacy = legacyToolUse(toolUse);
  const name = legacy.name ?? t("tools.unknownTool");
  return (
    <div className="mt-1 rounded-md border border-border bg-muted/50 p-2.5">
      <div className="flex items-center gap-1.5 text-px12 font-medium">
        <ToolIcon toolName={name} />
        {name}
        {legacy.description !== null && <span className="font-normal text-muted-foreground">{` - ${legacy.description}`}</span>}
      </div>
      <CodeBox code={prettyJsonLenient(legacy.body)} language="json" className="mt-1" />
    </div>
  );
}

