// Commands run at the assistant's lifecycle events.
import { Webhook } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Badge, Card, Input, Label } from "../../../lib/ui/controls";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../../../lib/ui/overlays";
import { addHookCommand, HOOK_NAMES, hooksOf, removeHookCommand, type HookCommand } from "../model/editing";
import { AddButton, AddEntryDialog, ConfirmRemove, FieldHint, SectionFrame, type SectionProps } from "./SectionFrame";

function HookCard({ name, commands, readOnly, onRemoveHook, onRemoveCommand }: { name: string; commands: HookCommand[]; readOnly: boolean; onRemoveHook(): void; onRemoveCommand(i: number): void }) {
  const { t } = useTranslation();
  return (
    <Card className="flex flex-col gap-2 p-3">
      <div className="flex items-center justify-between gap-2">
        <span className="font-mono text-sm font-medium">{name}</span>
        <span className="flex items-center gap-2">
          <Badge variant="secondary">{t("settingsManager.hooks.commandCount", { count: commands.length })}</Badge>
          {!readOnly && <ConfirmRemove label={t("settingsManager.hooks.deleteHook")} onConfirm={onRemoveHook} />}
        </span>
      </div>
      <ul className="flex flex-col gap-1">
        {commands.map((c, i) => (
          <li key={i} className="flex items-center justify-between gap-2 rounded-md bg-muted/50 px-2 py-1 font-mono text-xs">
            <span className="truncate">
              {[c.command, ...(c.args ?? [])].join(" ")}
              {typeof c.timeout === "number" && <span className="ml-2 text-muted-foreground">({c.timeout}ms)</span>}
            </span>
            {!readOnly && <ConfirmRemove label={t("settingsManager.common.remove")} onConfirm={() => onRemoveCommand(i)} />}
          </li>
        ))}
      </ul>
    </Card>
  );
}

export function HooksSection(p: SectionProps) {
  const { t } = useTranslation();
  const hooks = Object.entries(hooksOf(p.settings)).filter(([, list]) => list.length > 0);
  const [adding, setAdding] = useState(false);
  const [hook, setHook] = useState<string>(HOOK_NAMES[0]);
  const [command, setCommand] = useState("");
  const [args, setArgs] = useState("");
  const close = () => {
    setAdding(false);
    setHook(HOOK_NAMES[0]);
    setCommand("");
    setArgs("");
  };

  return (
    <SectionFrame icon={Webhook} title={t("settingsManager.hooks.title")} summary={hooks.length > 0 ? String(hooks.length) : undefined} expanded={p.expanded} onToggle={p.onToggle} testId="section-hooks">
      <FieldHint>{t("settingsManager.hooks.hint")}</FieldHint>
      {hooks.map(([name, list]) => (
        <HookCard
          key={name}
          name={name}
          commands={list}
          readOnly={p.readOnly}
          onRemoveHook={() => p.onChange(removeHookCommand(p.settings, name, null))}
          onRemoveCommand={(i) => p.onChange(removeHookCommand(p.settings, name, i))}
        />
      ))}
      {!p.readOnly && <AddButton label={t("settingsManager.hooks.add")} onClick={() => setAdding(true)} />}
      <AddEntryDialog
        open={adding}
        title={t("settingsManager.hooks.addTitle")}
        description={t("settingsManager.hooks.hint")}
        confirmLabel={t("settingsManager.common.save")}
        confirmDisabled={command.trim() === ""}
        onConfirm={() => {
          p.onChange(addHookCommand(p.settings, hook, command, args));
          close();
        }}
        onClose={close}
      >
        <div className="flex flex-col gap-1">
          <Label>{t("settingsManager.hooks.type")}</Label>
          <Select value={hook} onValueChange={setHook}>
            <SelectTrigger aria-label={t("settingsManager.hooks.type")}>
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {HOOK_NAMES.map((n) => (
                <SelectItem key={n} value={n}>
                  {n}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
        <div className="flex flex-col gap-1">
          <Label htmlFor="hook-command">{t("settingsManager.mcp.command")}</Label>
          <Input id="hook-command" value={command} placeholder="npx" onChange={(e) => setCommand(e.target.value)} />
        </div>
        <div className="flex flex-col gap-1">
          <Label htmlFor="hook-args">{t("settingsManager.mcp.arguments")}</Label>
          <Input id="hook-args" value={args} placeholder="-y @modelcontextprotocol/server-name" onChange={(e) => setArgs(e.target.value)} />
        </div>
      </AddEntryDialog>
    </SectionFrame>
  );
}
