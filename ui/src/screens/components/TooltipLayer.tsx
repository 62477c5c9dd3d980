// The page's own tooltips, drawn in place of the web view's: the `title` of
// the element under the pointer, shown after a moment under it (above it
// near the window's bottom). Mounted once at the page root.
//
// The web view's tooltip lives outside the page: it stays on screen when the
// element it belongs to goes away under a still pointer (a card answered, a
// stop button that gives way to send), as the web view looks for a new one
// only when the pointer moves. This one goes with its element: the pointer
// events the page gets for what now lies under the pointer take it away.
// While the pointer is over an element its `title` is set to the empty text,
// so the web view finds none to show, and the text comes back when the
// pointer leaves. The attribute is watched meanwhile: a new text the page
// gives it is taken up, and a removed one is left removed.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

/** How long the pointer rests on an element before its tooltip shows. */
const TOOLTIP_DELAY_MS = 500;
/** Room kept between a tooltip and its element, and the window's edges. */
const GAP_PX = 6;

interface Shown {
  text: string;
  anchor: DOMRect;
}

export function TooltipLayer() {
  const [shown, setShown] = useState<Shown | null>(null);

  useEffect(() => {
    /** The element whose title is held while the pointer is over it, and that title (null once the page removed it). */
    let anchor: Element | null = null;
    let text: string | null = null;
    /** True once a press, a key or leaving the window put the tooltip away; it shows again only on another element. */
    let spent = false;
    let timer = 0;
    let watch: MutationObserver | null = null;

    const hide = () => {
      window.clearTimeout(timer);
      setShown(null);
    };
    const show = () => {
      if (anchor && anchor.isConnected && text && !spent) setShown({ text, anchor: anchor.getBoundingClientRect() });
    };
    const leave = () => {
      hide();
      watch?.disconnect();
      watch = null;
      if (anchor && text !== null && anchor.getAttribute("title") === "") anchor.setAttribute("title", text);
      anchor = null;
      text = null;
    };
    const take = (element: Element) => {
      anchor = element;
      text = element.getAttribute("title");
      spent = false;
      element.setAttribute("title", "");
      watch = new MutationObserver(() => {
        const now = element.getAttribute("title");
        if (now === "") return;
        text = now;
        if (now === null) {
          hide();
          return;
        }
        element.setAttribute("title", "");
        setShown((current) => (current ? { text: now, anchor: element.getBoundingClientRect() } : current));
      });
      watch.observe(element, { attributes: true, attributeFilter: ["title"] });
      timer = window.setTimeout(show, TOOLTIP_DELAY_MS);
    };

    const onOver = (event: PointerEvent) => {
      if (event.pointerType === "touch") return;
      const target = event.target instanceof Element ? event.target : null;
      const element = target?.closest("[title]") ?? null;
      if (element === anchor) return;
      leave();
      if (element && element.getAttribute("title")) take(element);
    };
    const onOut = (event: PointerEvent) => {
      // The pointer left the page.
      if (event.relatedTarget === null) leave();
    };
    const putAway = () => {
      spent = true;
      hide();
    };
    // A scroll that moves the element (not one elsewhere, such as a reply followed as it streams in).
    const onScroll = (event: Event) => {
      if (anchor && (event.target === document || (event.target instanceof Node && event.target.contains(anchor)))) putAway();
    };

    document.addEventListener("pointerover", onOver, true);
    document.addEventListener("pointerout", onOut, true);
    document.addEventListener("pointerdown", putAway, true);
    document.addEventListener("keydown", putAway, true);
    document.addEventListener("wheel", putAway, { capture: true, passive: true });
    document.addEventListener("scroll", onScroll, true);
    window.addEventListener("blur", putAway);
    return () => {
      leave();
      document.removeEventListener("pointerover", onOver, true);
      document.removeEventListener("pointerout", onOut, true);
      document.removeEventListener("pointerdown", putAway, true);
      document.removeEventListener("keydown", putAway, true);
      document.removeEventListener("wheel", putAway, true);
      document.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("blur", putAway);
    };
  }, []);

  return shown ? <Tooltip shown={shown} /> : null;
}

function Tooltip({ shown }: { shown: Shown }) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const box = ref.current?.getBoundingClientRect();
    if (!box) return;
    const { anchor } = shown;
    const left = Math.min(Math.max(GAP_PX, anchor.left + anchor.width / 2 - box.width / 2), window.innerWidth - box.width - GAP_PX);
    const below = anchor.bottom + GAP_PX;
    const top = below + box.height + GAP_PX <= window.innerHeight ? below : Math.max(GAP_PX, anchor.top - GAP_PX - box.height);
    setPlace({ left, top });
  }, [shown]);
  return createPortal(
    <div
      ref={ref}
      role="tooltip"
      data-tooltip=""
      className="pointer-events-none fixed z-[90] max-w-xs whitespace-pre-line rounded-md border border-line-strong bg-surface px-2 py-1 text-[12px] leading-snug text-fg shadow-lift"
      style={place ?? { left: 0, top: 0, visibility: "hidden" }}
    >
      {shown.text}
    </div>,
    document.body,
  );
}
