// The application settings cards in the order the settings manager shows them; each id is
// the element id of the card's section, the target of "open-settings-section" requests.
import type { ComponentType } from "react";
import { CustomDirectoriesCard } from "./CustomDirectoriesCard";
import { RESUME_CARD_ELEMENT_ID, ResumeArgsCard } from "./ResumeArgsCard";
import { WslCard } from "./WslCard";

export const CARDS: { id: string; component: ComponentType }[] = [
  { id: "custom-directories-settings", component: CustomDirectoriesCard },
  { id: "wsl-settings", component: WslCard },
  { id: RESUME_CARD_ELEMENT_ID, component: ResumeArgsCard },
];
