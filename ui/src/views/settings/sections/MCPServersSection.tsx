// The MCP servers of all five sources. Changes are written to their source at once, not
// through the editor's pending edits.
import { Check, Pencil, Plus, Server, Trash2, X } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { Badge, Button, Card, Input, Label } from "../../../lib/ui/controls";
import { ConfirmDialog } from "../../../lib/ui/confirm";
import { argsFromFields } from "../model/editing";
import {
  commandLine,
  keyOfSource,
  saveLocation,
  serverRows,
  serversOf,
  type McpSource,
  type ServerRow as Row,
} from "../model/mcp";
import type { JsonObject } from "../model/merged";
import { useSettingsManager } from "../useSettingsManager";
import { AddButton, AddEntryDialog, FieldHint, SectionFrame } from "./SectionFrame";

/** Arguments edited one per field, so that an argument may hold spaces. */
function ArgsEditor({ args, onChange }: { args: string[]; onChange(next: string[]): void }) {
  const { t } = useTranslation();
  const fields = args.length === 0 ? [""] : args;
  return (
    <div className="flex flex-col gap-1" data-testid="mcp-args">
      {fields.map((a, i) => (
        <div key={i} className="flex gap-1">
          <Input
            size="sm"
            value={a}
            aria-label={t("settingsManager.mcp.argument", { index: i + 1 })}
            placeholder={i === 0 ? "-y @modelcontextprotocol/server-name" : undefined}
            onChange={(e) => onChange(fields.map((x, j) => (j === i ? e.target.value : x)))}
          />
          <Button variant="ghost" size="icon-sm" aria-label={t("settingsManager.mcp.removeArgument")} onClick={() => onChange(fields.filter((_, j) => j !== i))}>
            <X className="h-4 w-4" aria-hidden />
          </Button>
        </div>
      ))}
      <Button variant="ghost" size="sm" className="self-start" onClick={() => onChange([...fields, ""])}>
        <Plus className="h-4 w-4" aria-hidden />
        {t("settingsManager.mcp.addArgument")}
      </Button>
    </div>
  );
}

const argsOf = (config: JsonObject) => (Array.isArray(config.args) ? config.args.map(String) : undefined);

function ServerRow({ row, readOnly, onSave, onDelete }: { row: Row; readOnly: boolean; onSave(config: JsonObject): void; onDelete(): void }) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  const [command, setCommand] = useState("");
  const [args, setArgs] = useState<string[]>([]);
  const [touched, setTouched] = useState(false);
  const start = () => {
    setCommand(typeof row.config.command === "string" ? row.config.command : "");
    setArgs(argsOf(row.config) ?? []);
    setTouched(false);
    setEditing(true);
  };
  const confirm = () => {
    setEditing(false);
    if (command.trim() === "") return;
    const next: JsonObject = { ...row.config, command };
    const a = argsFromFields(args, argsOf(row.config), touched);
    if (a) next.args = a;
    else delete next.args;
    onSave(next);
  };
  return (
    <Card className="flex flex-col gap-2 p-2" data-testid="mcp-server-row">
      <div className="flex items-center justify-between gap-2">
        <div className="min-w-0">
          <div className="flex items-center gap-2 text-sm font-medium">
            {row.name}
            <Badge variant={row.scope === "user" ? "secondary" : row.scope === "project" ? "info" : "accent"} size="sm">
              {t(`settingsManager.scope.${row.scope}`)}
            </Badge>
          </div>
          {!editing && <div className="truncate font-mono text-xs text-muted-foreground">{commandLine(row.config)}</div>}
        </div>
        {!readOnly && !editing && (
          <span className="flex items-center gap-1">
            <Button variant="ghost" size="icon-sm" aria-label={t("settingsManager.common.edit")} onClick={start}>
              <Pencil className="h-4 w-4" aria-hidden />
            </Button>
            <Button variant="ghost" size="icon-sm" aria-label={t("settingsManager.common.delete")} onClick={onDelete}>
              <Trash2 className="h-4 w-4" aria-hidden />
            </Button>
          </span>
        )}
      </div>
      {editing && (
        <div className="flex flex-col gap-2">
          <Input size="sm" value={command} placeholder="npx" aria-label={t("settingsManager.mcp.command")} onChange={(e) => setCommand(e.target.value)} />
          <ArgsEditor
            args={args}
            onChange={(next) => {
              setArgs(next);
              setTouched(true);
            }}
          />
          <div className="flex gap-1">
            <Button size="sm" onClick={confirm}>
              <Check className="h-4 w-4" aria-hidden />
              {t("settingsManager.common.save")}
            </Button>
            <Button size="sm" variant="ghost" onClick={() => setEditing(false)}>
              {t("settingsManager.common.cancel")}
            </Button>
          </div>
        </div>
      )}
    </Card>
  );
}

type Location = "user" | "project" | "local";

export function MCPServersSection({ expanded, onToggle }: { expanded: boolean; onToggle(): void }) {
  const { t } = useTranslation();
  const { mcp, isReadOnly, projectPath } = useSettingsManager();
  const rows = serverRows(mcp.servers);
  const [deleting, setDeleting] = useState<Row | null>(null);
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState("");
  const [command, setCommand] = useState("npx");
  const [args, setArgs] = useState<string[]>([]);
  const [location, setLocation] = useState<Location>("user");

  const write = async (source: McpSource, servers: Record<string, JsonObject>) => {
    try {
      await mcp.saveMCPServers(source, servers, source === "project_mcp" ? projectPath : undefined);
    } catch (e) {
      toast.error(t("settingsManager.mcp.updateFailed", { detail: e instanceof Error ? e.message : String(e) }));
      await mcp.loadAllMCPServers();
    }
  };
  const sourceMap = (source: McpSource) => ({ ...serversOf(mcp.servers, keyOfSource(source)) });

  const resetForm = () => {
    setAdding(false);
    setName("");
    setCommand("npx");
    setArgs([]);
    setLocation("user");
  };
  const add = async () => {
    const source = saveLocation(location);
    const config: JsonObject = { command: command.trim() };
    const a = argsFromFields(args, undefined, true);
    if (a) config.args = a;
    const map = sourceMap(source);
    map[name.trim()] = config;
    resetForm();
    await write(source, map);
  };

  const locations: { id: Location; disabled: boolean }[] = [
    { id: "user", disabled: false },
    { id: "project", disabled: !projectPath },
    { id: "local", disabled: false },
  ];

  return (
    <SectionFrame icon={Server} title={t("settingsManager.mcp.title")} summary={String(rows.length)} expanded={expanded} onToggle={onToggle} testId="section-mcp">
      <FieldHint>{t("settingsManager.mcp.hint")}</FieldHint>
      {rows.length === 0 && <p className="text-sm text-muted-foreground">{t("settingsManager.mcp.none")}</p>}
      {rows.map((row) => (
        <ServerRow
          key={`${row.source}:${row.name}`}
          row={row}
          readOnly={isReadOnly}
          onSave={(config) => void write(row.source, { ...sourceMap(row.source), [row.name]: config })}
          onDelete={() => setDeleting(row)}
        />
      ))}
      {!isReadOnly && <AddButton label={t("settingsManager.mcp.add")} onClick={() => setAdding(true)} />}
      <ConfirmDialog
        open={deleting !== null}
        title={t("settingsManager.mcp.deleteTitle")}
        description={t("settingsManager.mcp.deleteConfirm", { name: deleting?.name ?? "" })}
        confirmLabel={t("settingsManager.common.delete")}
        cancelLabel={t("settingsManager.common.cancel")}
        destructive
        onCancel={() => setDeleting(null)}
        onConfirm={() => {
          const row = deleting;
          setDeleting(null);
          if (!row) return;
          const map = sourceMap(row.source);
          delete map[row.name];
          void write(row.source, map);
        }}
      />
      <AddEntryDialog
        open={adding}
        title={t("settingsManager.mcp.addTitle")}
        description={t("settingsManager.mcp.addDescription")}
        describeVisibly
        confirmLabel={t("settingsManager.mcp.add")}
        confirmDisabled={name.trim() === "" || command.trim() === ""}
        onConfirm={() => void add()}
        onClose={resetForm}
      >
        <div className="flex flex-col gap-1">
          <Label htmlFor="mcp-name">{t("settingsManager.mcp.name")}</Label>
          <Input id="mcp-name" value={name} placeholder="my-mcp-server" onChange={(e) => setName(e.target.value)} />
        </div>
        <div className="flex flex-col gap-1">
          <Label htmlFor="mcp-command">{t("settingsManager.mcp.command")}</Label>
          <Input id="mcp-command" value={command} onChange={(e) => setCommand(e.target.value)} />
        </div>
        <div className="flex flex-col gap-1">
          <Label>{t("settingsManager.mcp.arguments")}</Label>
          <ArgsEditor args={args} onChange={setArgs} />
        </div>
        <fieldset className="flex flex-col gap-1">
          <legend className="text-sm font-medium">{t("settingsManager.mcp.location")}</legend>
          {locations.map((l) => (
            <label key={l.id} className={`flex items-start gap-2 rounded-md border border-border p-2 text-sm ${l.disabled ? "opacity-50" : ""}`}>
              <input type="radio" name="mcp-location" value={l.id} checked={location === l.id} disabled={l.disabled} onChange={() => setLocation(l.id)} />
              <span>
                <span className="font-medium">{t(`settingsManager.mcp.locations.${l.id}`)}</span>
                <FieldHint>{t(`settingsManager.mcp.locations.${l.id}Hint`)}</FieldHint>
              </span>
            </label>
          ))}
        </fieldset>
      </AddEntryDialog>
    </SectionFrame>
  );
}
