// The command client's typed entry: a name of the map and its arguments, through the
// transport of the running mode.
import { api } from "./api";
import type { CommandArgList, CommandName, CommandResult } from "../api/commands";

/** Runs a command of the map through the command client of the running mode. */
export function invoke<K extends CommandName>(name: K, ...args: CommandArgList<K>): Promise<CommandResult<K>> {
  return api<CommandResult<K>>(name, args[0] as Record<string, unknown> | undefined);
}
