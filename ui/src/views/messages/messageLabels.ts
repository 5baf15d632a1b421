// Texts of the message header that are worked out from the record alone.
import { isObject, type QuorelMessage } from "../../renderers/content/model";

const DATED_FAMILY_MINOR = /^quorel-(\w+?)-(\d+)-(\d+)-\d{8}$/;
const DATED_FAMILY = /^quorel-(\w+?)-(\d+)-\d{8}$/;
const DATED_VERSION_FIRST = /^quorel-(\d+)-(\d+)-(\w+?)-\d{8}$/;

/** A model id as the header shows it: family and version, without the vendor prefix and date. */
export function shortModelName(id: string): string {
  let m = DATED_FAMILY_MINOR.exec(id);
  if (m && !/^\d+$/.test(m[1]!)) return `${m[1]}-${m[2]}.${m[3]}`;
  m = DATED_VERSION_FIRST.exec(id);
  if (m) return `${m[3]}-${m[1]}.${m[2]}`;
  m = DATED_FAMILY.exec(id);
  if (m && !/^\d+$/.test(m[1]!)) return `${m[1]}-${m[2]}`;
  if (id.startsWith("quorel")) return id.replace(/-\d{8}$/, "");
  return id;
}

/** The tool a structured result came from, told by its shape. */
export function toolNameOfResult(m: QuorelMessage): string {
  if (isObject(m.toolUse) && typeof m.toolUse.name === "string" && m.toolUse.name !== "") return m.toolUse.name;
  const r = m.toolUseResult;
  if (!isObject(r)) return "Result";
  if ("agentId" in r || "totalDurationMs" in r) return "Task";
  if ("file" in r) return "Read";
  if ("stdout" in r || "stderr" in r) return "Bash";
  if ("edits" in r || "oldString" in r || "newString" in r) return "Edit";
  if ("oldTodos" in r || "newTodos" in r) return "TodoWrite";
  return "Result";
}
