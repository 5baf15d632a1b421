// The window's header: where the user is, the view buttons, refresh-all and the settings menu.
import { ChevronDown, Copy, Download, Loader2, RefreshCw, Search, Settings } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { isMac, usePlatform } from "../../app/platform";
import { useUpdater } from "../../app/updater";
import { useTheme, type ThemePreference } from "../../app/theme";
import { LANGUAGES, NATIVE_NAMES } from "../../i18n";
import { useLanguageStore } from "../../app/languageStore";
import { normalizeProviderId, parseResumeArgs, PRIMARY_PROVIDER, providerDisplayName, recordsRecentEdits, resumeArgsFor } from "../../lib/providers";
import { useAppSelector, useAppStore } from "../../store";
import { selectDisplaySettings, selectHeader, selectOpenSession } from "../../store/selectors";
import type { AnalyticsView } from "../../store/slices/viewState";
import { cn } from "../../lib/cn";
import { Button } from "../../lib/ui/controls";
import {
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuSeparator,
  DropdownMenuShortcut,
  DropdownMenuTrigger,
  Tooltip,
} from "../../lib/ui/overlays";
import { projectDisplayName } from "../explorer/model";
import { copyWithNotice } from "../sessions/copy";
import { resumeCommandFor } from "../sessions/model";
import { RESUME_SECTION, requestSettingsSection } from "../settings/cards/sectionRequest";
import { useModal } from "./ModalProvider";
import { useIsWideScreen } from "../../lib/useMediaQuery";
import { openView, pressRecentEditsButton } from "./navigation";
import { HEADER_VIEWS, hasView, VIEW_DESCRIPTIONS } from "./viewRegistry";
import { MANUAL_UPDATE_CHECK } from "../update/texts";

const FONT_SCALES = [
  [90, "shell.settings.font.compact"],
  [100, "shell.settings.font.default"],
  [110, "shell.settings.font.large"],
  [120, "shell.settings.font.extraLarge"],
  [130, "shell.settings.font.maximum"],
] as const;

export function SettingsMenu() {
  const { t } = useTranslation();
  const { openModal } = useModal();
  const { isDesktop } = usePlatform();
  const checkingUpdate = useUpdater((u) => u.isChecking);
  const { theme, setTheme } = useTheme();
  const language = useLanguageStore((s) => s.language);
  const s = useAppSelector(selectDisplaySettings);
  const store = useAppStore.getState;
  const keep = (e: Event) => e.preventDefault();
  const minimapKeys = isMac() ? "⌘⇧F" : "Ctrl+Shift+F";
  const archiveAllowed = s.provider === null || s.provider === PRIMARY_PROVIDER;
  const themeNames: Record<ThemePreference, string> = {
    light: t("shell.settings.themeLight"),
    dark: t("shell.settings.themeDark"),
    system: t("shell.settings.themeSystem"),
  };

  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button id="app-settings-button" variant="ghost" size="icon" aria-label={t("shell.settings.button")} className="relative">
          <Settings className="h-4 w-4" aria-hidden />
          {isDesktop && checkingUpdate && (
            <span className="absolute right-1 top-1 rounded-full bg-popover" data-testid="update-check-badge">
              <Loader2 className="h-2.5 w-2.5 animate-spin text-accent" aria-hidden />
            </span>
          )}
        </Button>
      </DropdownMenuTrigger>
      {/* The menu is long: in a low window it scrolls rather than hiding its last entries. */}
      <DropdownMenuContent align="end" className="max-h-[var(--radix-dropdown-menu-content-available-height)] w-64 overflow-y-auto">
        {(hasView("settings") || hasView("archive")) && (
          <>
            <DropdownMenuLabel>{t("shell.settings.quorelSection")}</DropdownMenuLabel>
            {hasView("settings") && <DropdownMenuItem onSelect={() => void openView(useAppStore, "settings")}>{t("shell.settings.settingsManager")}</DropdownMenuItem>}
            {hasView("archive") && (
              <DropdownMenuItem disabled={!archiveAllowed} onSelect={() => void openView(useAppStore, "archive")}>
                {archiveAllowed ? t("shell.settings.archiveManager") : t("shell.views.quorelOnly", { name: t("shell.settings.archiveManager") })}
              </DropdownMenuItem>
            )}
            <DropdownMenuSeparator />
          </>
        )}
        <DropdownMenuLabel>{t("shell.settings.section")}</DropdownMenuLabel>
        <DropdownMenuItem onSelect={() => openModal("folderSelector", { mode: "change" })}>{t("shell.settings.changeFolder")}</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => openModal("feedback")}>{t("feedback.title")}</DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>{t("shell.settings.filter")}</DropdownMenuLabel>
        <DropdownMenuCheckboxItem checked={s.showSystemMessages} onSelect={keep} onCheckedChange={(v) => void store().setShowSystemMessages(v === true)}>
          {t("shell.settings.showSystemMessages")}
        </DropdownMenuCheckboxItem>
        <DropdownMenuCheckboxItem checked={!s.excludeSidechain} onSelect={keep} onCheckedChange={() => void store().setExcludeSidechain(!store().excludeSidechain)}>
          {t("shell.settings.showSubagentMessages")}
        </DropdownMenuCheckboxItem>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>{t("shell.settings.view")}</DropdownMenuLabel>
        <DropdownMenuCheckboxItem
          checked={s.isMinimapOpen}
          onSelect={keep}
          title={t("shell.settings.minimapTooltip", { keys: minimapKeys })}
          onCheckedChange={() => useAppStore.setState((st) => ({ isMinimapOpen: !st.isMinimapOpen }))}
        >
          {t("shell.settings.minimap")}
          <DropdownMenuShortcut>{minimapKeys}</DropdownMenuShortcut>
        </DropdownMenuCheckboxItem>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>
          {t("shell.settings.fontSize")} · {s.fontScale}%
        </DropdownMenuLabel>
        <DropdownMenuRadioGroup value={String(s.fontScale)} onValueChange={(v) => void store().setFontScale(Number(v))}>
          {FONT_SCALES.map(([value, key]) => (
            <DropdownMenuRadioItem key={value} value={String(value)} onSelect={keep}>
              {t(key)} ({value}%)
            </DropdownMenuRadioItem>
          ))}
        </DropdownMenuRadioGroup>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>{t("shell.settings.accessibility")}</DropdownMenuLabel>
        <DropdownMenuCheckboxItem checked={s.highContrast} onSelect={keep} onCheckedChange={(v) => void store().setHighContrast(v === true)}>
          {t("shell.settings.highContrast")}
        </DropdownMenuCheckboxItem>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>
          {t("shell.settings.theme")} · {themeNames[theme]}
        </DropdownMenuLabel>
        <DropdownMenuRadioGroup value={theme} onValueChange={(v) => setTheme(v as ThemePreference)}>
          {(["light", "dark", "system"] as const).map((v) => (
            <DropdownMenuRadioItem key={v} value={v} onSelect={keep}>
              {themeNames[v]}
            </DropdownMenuRadioItem>
          ))}
        </DropdownMenuRadioGroup>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>
          {t("shell.settings.language")} · {NATIVE_NAMES[language as keyof typeof NATIVE_NAMES] ?? language}
        </DropdownMenuLabel>
        <DropdownMenuRadioGroup value={language} onValueChange={(v) => void useLanguageStore.getState().setLanguage(v)}>
          {LANGUAGES.map((l) => (
            <DropdownMenuRadioItem key={l} value={l} onSelect={keep}>
              {NATIVE_NAMES[l]}
            </DropdownMenuRadioItem>
          ))}
        </DropdownMenuRadioGroup>
        {isDesktop && (
          <>
            <DropdownMenuSeparator />
            <DropdownMenuItem disabled={checkingUpdate} onSelect={() => window.dispatchEvent(new Event(MANUAL_UPDATE_CHECK))}>
              {checkingUpdate ? <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden /> : <Download className="h-3.5 w-3.5" aria-hidden />}
              {checkingUpdate ? t("common.settings.checking") : t("update.checkForUpdates")}
            </DropdownMenuItem>
          </>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function SessionCopyMenu({ compact }: { compact: boolean }) {
  const { t } = useTranslation();
  const { session, project, metadata } = useAppSelector(selectOpenSession);
  if (!session) return null;
  const provider = normalizeProviderId(session.provider ?? project?.provider ?? PRIMARY_PROVIDER);
  const customArgs = parseResumeArgs(resumeArgsFor(metadata.settings.resumeCliArgs, provider)).tokens.length > 0;
  const resume = resumeCommandFor({ ...session, provider }, project, metadata);
  const hasResume = resume.kind === "ok";
  const label = hasResume ? `${t("shell.copy.sessionId")} / ${t("shell.copy.resumeCommand")}…` : `${t("shell.copy.sessionId")}…`;
  return (
    <DropdownMenu>
      <Tooltip content={label}>
        <DropdownMenuTrigger asChild>
          <Button variant="outline" size="sm" aria-label={label} data-testid="session-copy-menu">
            <Copy className="h-3.5 w-3.5" aria-hidden />
            {!compact && <span className="font-mono text-px11">{session.actual_session_id.slice(0, 8)}</span>}
            <ChevronDown className="h-3 w-3" aria-hidden />
          </Button>
        </DropdownMenuTrigger>
      </Tooltip>
      <DropdownMenuContent>
        <DropdownMenuItem onSelect={() => void copyWithNotice(session.actual_session_id, t("shell.copy.sessionIdCopied"))}>{t("shell.copy.sessionId")}</DropdownMenuItem>
        {resume.kind === "ok" && (
          <DropdownMenuItem
            onSelect={() => void copyWithNotice(resume.command, project?.actual_path ? t("shell.copy.resumeCopied") : t("shell.copy.resumeCopiedNoCwd"))}
          >
            {t("shell.copy.resumeCommand")}
            {customArgs && <span className="ml-2 text-px11 text-muted-foreground">{t("shell.copy.withCustomArgs")}</span>}
          </DropdownMenuItem>
        )}
        {customArgs && hasView("settings") && (
          <DropdownMenuItem
            onSelect={() => {
              requestSettingsSection(RESUME_SECTION);
              void openView(useAppStore, "settings");
            }}
          >
            {t("shell.copy.editCustomArgs")}
          </DropdownMenuItem>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

interface ViewButton {
  id: AnalyticsView;
  label: string;
  icon: ReactNode;
}

function SearchButton() {
  const { t } = useTranslation();
  const { openModal } = useModal();
  return (
    <Button
      variant="outline"
      size="sm"
      aria-label={t("search.global.name")}
      aria-keyshortcuts={isMac() ? "Meta+K" : "Control+K"}
      className="gap-2 text-muted-foreground"
      onClick={() => openModal("globalSearch")}
      data-testid="global-search-button"
    >
      <Search className="h-3.5 w-3.5" aria-hidden />
      <span className="hidden md:inline">{t("search.global.placeholder")}</span>
      <kbd className="hidden rounded border border-border px-1 font-mono text-px10 md:inline">{isMac() ? "⌘+K" : "Ctrl+K"}</kbd>
    </Button>
  );
}

export function Header() {
  const { t } = useTranslation();
  const { isMobile } = usePlatform();
  const s = useAppSelector(selectHeader);
  const wide = useIsWideScreen();
  const isPrimary = s.project !== null && normalizeProviderId(s.project.provider) === PRIMARY_PROVIDER;
  const hasEdits = s.project !== null && recordsRecentEdits(s.project.provider);
  const buttons: ViewButton[] = HEADER_VIEWS.filter(hasView).map((id) => {
    const { label, icon: Icon } = VIEW_DESCRIPTIONS[id];
    return { id, label: t(label), icon: <Icon className="h-4 w-4" aria-hidden /> };
  });
  const summary = s.session ? s.session.summary || s.session.session_id.slice(-8) : null;

  return (
    <header className="flex items-center gap-3 border-b border-sidebar-border bg-sidebar px-3 py-1.5 text-sidebar-foreground" data-testid="app-header">
      <div className="min-w-0 flex-1">
        <div className="flex min-w-0 items-center gap-1.5 text-px13">
          <span className="font-semibold">{t("common.appName")}</span>
          {s.project && (
            <>
              <span className="text-muted-foreground">/</span>
              <span className="truncate" title={s.project.actual_path} data-testid="header-project">
                {projectDisplayName(s.project)}
              </span>
            </>
          )}
        </div>
        {!(isMobile && !s.project) && (
          <div className="truncate text-px11 text-muted-foreground" data-testid="header-subtitle">
            {summary !== null ? `${t("shell.sessionLabel")} ${summary}` : t("shell.description")}
          </div>
        )}
      </div>
      {s.view === "messages" && s.session && <SessionCopyMenu compact={isMobile} />}
      <SearchButton />
      {s.project && !isMobile && buttons.length > 1 && (
        <div role="group" aria-label={t("shell.views.group")} className="flex items-center gap-0.5">
          {buttons.map((b) => {
            // The board reads primary-provider logs only; the recent edits, the logs that record edits.
            const noBoard = b.id === "board" && !isPrimary;
            const noEdits = b.id === "recentEdits" && !hasEdits;
            const disabled = noBoard || noEdits;
            const label = noBoard
              ? t("shell.views.quorelOnly", { name: b.label })
              : noEdits
                ? t("shell.views.notRecorded", { name: b.label, provider: providerDisplayName(t, s.project?.provider) })
                : b.label;
            return (
              <Tooltip key={b.id} content={label}>
                <Button
                  variant="ghost"
                  size="sm"
                  aria-label={label}
                  aria-pressed={s.view === b.id}
                  disabled={disabled}
                  className={cn(s.view === b.id && "bg-accent")}
                  onClick={() => {
                    const fail = (e: unknown) => console.error("Failed to switch view:", e);
                    // Recent Edits also works from its own view: it docks, undocks or leaves.
                    if (b.id === "recentEdits") return void pressRecentEditsButton(useAppStore, wide).catch(fail);
                    if (s.view === b.id) return;
                    void openView(useAppStore, b.id).catch(fail);
                  }}
                >
                  {b.icon}
                  <span className="hidden xl:inline">{b.label}</span>
                </Button>
              </Tooltip>
            );
          })}
        </div>
      )}
      <Tooltip content={t("shell.refreshAll")}>
        <Button
          variant="ghost"
          size="icon"
          aria-label={t("shell.refreshAll")}
          disabled={s.busy}
          onClick={() => void useAppStore.getState().refreshAllConversations()}
          data-testid="refresh-all"
        >
          <RefreshCw className={cn("h-4 w-4", s.spinning && "animate-spin")} aria-hidden />
        </Button>
      </Tooltip>
      <SettingsMenu />
    </header>
  );
}

