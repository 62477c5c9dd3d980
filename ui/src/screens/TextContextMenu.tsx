// The page's own menu in place of the web view's: Cut, Copy, Paste and Select
// all for text fields, Copy for text selected in readable regions. Mounted
// once at the page root.

import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { useT } from "../i18n/useT";
import { cx } from "./components/cx";
import { useEscapeLayer } from "./components/hooks";
import {
  MENU_ITEM_TEXTS,
  fieldFacts,
  fieldItems,
  firstEnabled,
  placeMenu,
  readableSelectionText,
  runMenuItem,
  stepHighlight,
  textFieldAt,
  type MenuItem,
  type TextFieldElement,
} from "./textMenu";

interface MenuState {
  x: number;
  y: number;
  items: MenuItem[];
  field: TextFieldElement | null;
}

export function TextContextMenu() {
  const t = useT();
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [highlight, setHighlight] = useState(-1);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const ref = useRef<HTMLDivElement | null>(null);
  const open = menu !== null;
  const close = () => setMenu(null);

  useEffect(() => {
    const onContextMenu = (event: MouseEvent) => {
      event.preventDefault();
      const field = textFieldAt(event.target);
      const items: MenuItem[] = field
        ? fieldItems(fieldFacts(field))
        : readableSelectionText() !== ""
          ? [{ id: "copy", enabled: true }]
          : [];
      if (items.length === 0) {
        setMenu(null);
        return;
      }
      setMenu({ x: event.clientX, y: event.clientY, items, field });
      setHighlight(firstEnabled(items));
      setPlace(null);
    };
    window.addEventListener("contextmenu", onContextMenu, true);
    return () => window.removeEventListener("contextmenu", onContextMenu, true);
  }, []);

  // Laid out unseen at the pointer first, then moved inside the window and shown.
  useLayoutEffect(() => {
    if (!menu || place || !ref.current) return;
    const { offsetWidth: width, offsetHeight: height } = ref.current;
    setPlace(placeMenu(menu, { width, height }, { width: window.innerWidth, height: window.innerHeight }));
  }, [menu, place]);

  useEscapeLayer(close, open);

  useEffect(() => {
    if (!menu) return;
    const capture = { capture: true };
    const onPress = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "ArrowDown" && event.key !== "ArrowUp" && event.key !== "Enter") return;
      event.preventDefault();
      event.stopPropagation();
      if (event.key === "Enter") {
        const item = menu.items[highlight];
        if (item?.enabled) choose(item);
        else close();
      } else {
        setHighlight(stepHighlight(menu.items, highlight, event.key === "ArrowDown" ? 1 : -1));
      }
    };
    window.addEventListener("mousedown", onPress, capture);
    window.addEventListener("keydown", onKey, capture);
    window.addEventListener("wheel", close, capture);
    window.addEventListener("blur", close);
    window.addEventListener("resize", close);
    return () => {
      window.removeEventListener("mousedown", onPress, capture);
      window.removeEventListener("keydown", onKey, capture);
      window.removeEventListener("wheel", close, capture);
      window.removeEventListener("blur", close);
      window.removeEventListener("resize", close);
    };
  });

  function choose(item: MenuItem) {
    const field = menu?.field ?? null;
    close();
    void runMenuItem(item.id, field);
  }

  if (!menu) return null;
  return (
    <div
      ref={ref}
      role="menu"
      data-context-menu=""
      onMouseDown={(event) => event.preventDefault()}
      style={{ left: place?.left ?? menu.x, top: place?.top ?? menu.y, visibility: place ? "visible" : "hidden" }}
      className="fixed z-[80] min-w-[188px] rounded-lg border border-line-strong bg-surface p-1 shadow-lift"
    >
      {menu.items.map((item, index) => (
        <div
          key={item.id}
          role="menuitem"
          tabIndex={-1}
          aria-disabled={!item.enabled}
          data-menu-item={item.id}
          data-highlighted={index === highlight ? "" : undefined}
          onMouseEnter={() => item.enabled && setHighlight(index)}
          onClick={() => item.enabled && choose(item)}
          className={cx(
            "flex cursor-default items-center justify-between gap-6 rounded-md px-2.5 py-1.5 text-[13px]",
            item.enabled ? "text-fg" : "text-subtle opacity-50",
            index === highlight && "bg-surface-3",
          )}
        >
          <span>{t(MENU_ITEM_TEXTS[item.id].label)}</span>
          <span className="text-[11.5px] text-subtle">{MENU_ITEM_TEXTS[item.id].shortcut}</span>
        </div>
      ))}
    </div>
  );
}
