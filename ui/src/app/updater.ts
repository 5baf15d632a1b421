// The page's one updater, on the shell's update service. Only the desktop ever calls it.
import { createUpdaterStore } from "../store/updater";
import { shellUpdateService } from "./updateService";

export const useUpdater = createUpdaterStore(shellUpdateService);
