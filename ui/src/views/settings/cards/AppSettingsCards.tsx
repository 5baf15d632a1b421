// The three application settings cards at the top of the settings manager, and the requests
// that open one of them from elsewhere.
import { useCallback, useState } from "react";
import { CustomDirectoriesCard } from "./CustomDirectoriesCard";
import { RESUME_CARD_ELEMENT_ID, ResumeArgsCard } from "./ResumeArgsCard";
import { RESUME_SECTION, useSettingsSectionRequests } from "./sectionRequest";
import { WslCard } from "./WslCard";

type CardId = "customDirs" | "wsl" | "resume";

// The card is drawn expanded first; the scroll waits for that.
export const SCROLL_DELAY_MS = 100;

export function AppSettingsCards() {
  const [open, setOpen] = useState<Record<CardId, boolean>>({ customDirs: false, wsl: false, resume: false });
  const toggle = (id: CardId) => (o: boolean) => setOpen((s) => ({ ...s, [id]: o }));

  const onRequest = useCallback((id: string) => {
    if (id !== RESUME_SECTION) return;
    setOpen((s) => ({ ...s, resume: true }));
    setTimeout(() => document.getElementById(RESUME_CARD_ELEMENT_ID)?.scrollIntoView({ behavior: "smooth", block: "start" }), SCROLL_DELAY_MS);
  }, []);
  useSettingsSectionRequests(onRequest);

  return (
    <div className="space-y-3" data-testid="app-settings-cards">
      <CustomDirectoriesCard open={open.customDirs} onOpenChange={toggle("customDirs")} />
      <WslCard open={open.wsl} onOpenChange={toggle("wsl")} />
      <ResumeArgsCard open={open.resume} onOpenChange={toggle("resume")} />
    </div>
  );
}
