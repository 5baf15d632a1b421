// The explorer's context menu on a project: the same project under another provider, its
// path to the clipboard, hiding it from the tree.
import { toast } from "sonner";
import { useTranslation } from "react-i18next";
import type { ReactNode } from "react";
import { copyText } from "../../lib/clipboard";
import { placePopup } from "../../lib/placement";
import { providerDisplayName } from "../../lib/providers";
import { useAppStore } from "../../store";
import type { QuorelProject } from "../../api/types";
import { projectDisplayName, type ProjectItem } from "./model";

const MENU_MARGIN = 8;

export interface MenuState {
  x: number;
  y: number;
  item: ProjectItem;
}

function MenuEntry({ children, onClick }: { children: ReactNode; onClick: () => void }) {
  return (
    <button type="button" role="menuitem" className="block w-full rounded px-2 py-1 text-left hover:bg-muted" onClick={onClick}>
      {children}
    </button>
  );
}

/** The menu at the pointer, moved inside the explorer's bounds. */
function placePopupInside(menu: MenuState, container: HTMLElement): { x: number; y: number } {
  const bounds = container.getBoundingClientRect();
  const width = 200;
  const height = 40 + 28 * (menu.item.siblings.length + 2);
  return placePopup({ x: menu.x, y: menu.y }, { width, height }, { left: bounds.left, top: bounds.top, right: bounds.right, bottom: bounds.bottom }, MENU_MARGIN);
}

export interface ExplorerMenuProps {
  menu: MenuState;
  container: HTMLElement;
  close(): void;
  onProjectClick(project: QuorelProject): void;
}

export function ExplorerMenu({ menu, container, close, onProjectClick }: ExplorerMenuProps) {
  const { t } = useTranslation();
  const store = useAppStore.getState;
  const copyPath = async (p: QuorelProject) => {
    const path = p.actual_path?.trim() ?? "";
    try {
      if (path === "") throw new Error("empty path");
      await copyText(path);
      toast.success(t("project.pathCopied"));
    } catch {
      toast.error(t("error.clipboardFailed"));
    }
  };

  const menuPos = placePopupInside(menu, container);
  return (
    <div data-explorer-menu="" role="menu" className="fixed z-50 min-w-48 rounded-md border border-border bg-popover p-1 text-px12 shadow-lg" style={{ left: menuPos.x, top: menuPos.y }}>
      <div className="px-2 py-1 font-semibold">{projectDisplayName(menu.item.project)}</div>
      {menu.item.siblings.map((sib) => (
        <MenuEntry key={`${sib.provider}:${sib.path}`} onClick={() => (close(), onProjectClick(sib))}>
          {t("project.switchProvider", { provider: providerDisplayName(t, sib.provider), count: sib.session_count })}
        </MenuEntry>
      ))}
      <MenuEntry onClick={() => (close(), void copyPath(menu.item.project))}>
        {menu.item.project.path_status === "unavailable" ? t("project.copyLastKnownPath") : t("project.copyPath")}
      </MenuEntry>
      {store().isProjectHidden(menu.item.project.actual_path) ? (
        <MenuEntry onClick={() => (close(), void store().unhideProject(menu.item.project.actual_path))}>{t("project.unhide")}</MenuEntry>
      ) : (
        <MenuEntry onClick={() => (close(), void store().hideProject(menu.item.project.actual_path))}>{t("project.hide")}</MenuEntry>
      )}
    </div>
  );
}
