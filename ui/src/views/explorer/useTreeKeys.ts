// The tree's keyboard: one row in the tab order (roving focus), arrows, Home and End, typed
// letters, and star to open the closed groups beside the focused one; each move is said in
// the live region.
import { useLayoutEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { samePartsAs, type Announcement, type AnnouncementPart } from "./model";

const TYPEAHEAD_RESET_MS = 500;

export function useTreeKeys(tree: RefObject<HTMLDivElement | null>) {
  const [focusKey, setFocusKey] = useState<string | null>(null);
  const [announcement, setAnnouncement] = useState<Announcement | null>(null);
  const typeahead = useRef({ text: "", timer: 0 as unknown as ReturnType<typeof setTimeout> });
  // Saying the same thing again still has to reach the screen reader: flip a trailing blank.
  const announce = (parts: AnnouncementPart[]) => setAnnouncement((prev) => ({ parts, repeat: prev !== null && samePartsAs(prev.parts, parts) && !prev.repeat }));

  const treeItems = () => [...(tree.current?.querySelectorAll<HTMLElement>('[role="treeitem"]') ?? [])];
  useLayoutEffect(() => {
    const all = treeItems();
    if (all.length === 0) return;
    const current = all.find((el) => el.dataset.key === focusKey) ?? all.find((el) => el.getAttribute("aria-selected") === "true") ?? all[0]!;
    for (const el of all) el.tabIndex = el === current ? 0 : -1;
  });

  const moveFocus = (el: HTMLElement | undefined) => {
    if (!el) return;
    el.focus();
    setFocusKey(el.dataset.key ?? null);
    const expanded = el.getAttribute("aria-expanded");
    const states = [
      expanded === "true" ? "project.a11y.expandedState" : expanded === "false" ? "project.a11y.collapsedState" : null,
      el.getAttribute("aria-selected") === "true" ? "project.a11y.selectedState" : null,
    ].flatMap((key) => (key ? [{ key }] : []));
    announce([el.dataset.label ?? "", ...states]);
  };

  const onTreeKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const all = treeItems();
    const at = all.indexOf(document.activeElement as HTMLElement);
    if (at < 0) return;
    const key = e.key;
    if (!e.altKey && (key === "ArrowDown" || key === "ArrowUp" || key === "Home" || key === "End")) {
      e.preventDefault();
      const target = key === "ArrowDown" ? all[Math.min(all.length - 1, at + 1)] : key === "ArrowUp" ? all[Math.max(0, at - 1)] : key === "Home" ? all[0] : all[all.length - 1];
      moveFocus(target);
      return;
    }
    if (key === "*") {
      e.preventDefault();
      const level = all[at]!.getAttribute("aria-level");
      let count = 0;
      for (const el of all) {
        if (el !== all[at] && el.dataset.treeExpandable !== undefined && el.getAttribute("aria-level") === level && el.getAttribute("aria-expanded") === "false") {
          count++;
          el.click();
        }
      }
      announce([{ key: "project.expandedSiblingGroups", options: { count } }]);
      return;
    }
    if (key.length === 1 && !e.altKey && !e.ctrlKey && !e.metaKey && key.trim() !== "") {
      const ta = typeahead.current;
      clearTimeout(ta.timer);
      ta.text += key.toLowerCase();
      ta.timer = setTimeout(() => (ta.text = ""), TYPEAHEAD_RESET_MS);
      for (let i = 1; i <= all.length; i++) {
        const el = all[(at + i) % all.length]!;
        if ((el.dataset.label ?? el.textContent ?? "").trim().toLowerCase().startsWith(ta.text)) {
          moveFocus(el);
          break;
        }
      }
    }
  };

  return { setFocusKey, announcement, announce, onTreeKey };
}
