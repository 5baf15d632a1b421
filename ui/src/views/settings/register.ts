// Makes the settings manager the "settings" view of the shell.
import { registerView } from "../shell/viewRegistry";
import { UnifiedSettingsManager } from "./UnifiedSettingsManager";

registerView("settings", { component: UnifiedSettingsManager });
