// The application's own settings cards, shown in this order at the top of the settings
// manager, above the assistant's settings. A card joins by adding one entry here; `id`
// becomes the card's element id, the target of "open-settings-section" requests.
import type { ComponentType } from "react";
import { CARDS } from "./cards";

export interface AppSettingsCard {
  id: string;
  component: ComponentType;
}

export const APP_SETTINGS_CARDS: AppSettingsCard[] = [...CARDS];
