// Where the conversation's scroller stands, in one place: a session shown anew
// takes its remembered place (else the bottom); the view follows the bottom
// while it sticks, a reply streaming in included; the user's own scroll away
// from the bottom stops that, a new turn (the user sent something) starts it
// again. The list is drawn by a virtualizer (only the turns near the view), so
// the content's height is the turns' measured and remembered heights. Home and
// End lead to the first and the last turn.

import { useEffect, useLayoutEffect, useRef, useState, type RefObject, type SyntheticEvent } from "react";

import { nearBottom, rememberPlace, scrollPlace } from "./scrollMemory";

export interface ConversationScroll {
  scroller: RefObject<HTMLDivElement | null>;
  /** The element as tall as all the turns. */
  column: RefObject<HTMLDivElement | null>;
  /** True while the user is scrolled away from the bottom. */
  away: boolean;
  /** Where the scroller starts: the remembered place, else `bottom` (where the content ends). */
  startTop: (bottom: number) => number;
  /** Handlers for the scroller element. */
  handlers: {
    onScroll: (event: SyntheticEvent<HTMLDivElement>) => void;
    onWheel: () => void;
    onPointerDown: () => void;
    onKeyDown: () => void;
    onTouchStart: () => void;
  };
  /** Goes to the bottom and follows it again. */
  jumpToLatest: () => void;
}

/**
 * The scroll behaviour of the list of `sessionId`'s turns, for the life of
 * one showing of the session (the list is drawn anew for each session);
 * `lastTurnId` is the id of its last turn.
 */
export function useConversationScroll(sessionId: string, lastTurnId: string | null): ConversationScroll {
  const scroller = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const memory = useRef(scrollPlace(sessionId));
  const stick = useRef(memory.current?.stick ?? true);
  const [away, setAway] = useState(!stick.current);
  // A remembered place not yet reached: the content may still be shorter than
  // it was, and a scroll set now would be cut short at the bottom.
  const restoring = useRef<number | null>(memory.current && !memory.current.stick ? memory.current.top : null);
  const shownLast = useRef(lastTurnId);
  // Where the scroller stood when the view last set it or saw its scroll event.
  // Above it and away from the bottom, the user has scrolled and the browser
  // has not sent that scroll's event yet: following now would undo it.
  const seenTop = useRef(0);

  // A new last turn is what the user just sent: it comes into view, and the
  // view follows the bottom again.
  useLayoutEffect(() => {
    const before = shownLast.current;
    shownLast.current = lastTurnId;
    if (lastTurnId === null || before === lastTurnId) return;
    stick.current = true;
    restoring.current = null;
    setAway(false);
  }, [lastTurnId]);

  // After every render the view follows the bottom while it sticks.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (element) keepPlace(element, false);
  });

  // Content that changes height by itself (a turn measured, an opened block,
  // a late font) is followed too.
  useEffect(() => {
    const element = scroller.current;
    const content = column.current;
    if (!element || !content || typeof ResizeObserver === "undefined") return;
    const follow = new ResizeObserver(() => keepPlace(element, true));
    follow.observe(content);
    return () => follow.disconnect();
  }, []);

  // Goes to the remembered place while it is pending, else to the bottom while
  // the view sticks. The place is reached once the laid-out content (`settled`:
  // seen by the size observer) holds it.
  function keepPlace(element: HTMLElement, settled: boolean) {
    const target = restoring.current;
    if (target === null) {
      const bottom = element.scrollHeight - element.clientHeight;
      if (!stick.current || Math.abs(element.scrollTop - bottom) < 1) return;
      if (element.scrollTop < seenTop.current - 1 && !nearBottom(element)) return;
      toBottom(element);
      return;
    }
    if (Math.abs(element.scrollTop - target) >= 1) element.scrollTop = target;
    if (settled && Math.abs(element.scrollTop - target) < 1) restoring.current = null;
  }

  function toBottom(element: HTMLElement) {
    element.scrollTop = element.scrollHeight;
    seenTop.current = element.scrollTop;
  }

  // The user's own scroll ends a pending return to the remembered place.
  const giveUpPlace = () => {
    restoring.current = null;
  };

  const jumpToLatest = () => {
    const element = scroller.current;
    restoring.current = null;
    stick.current = true;
    setAway(false);
    if (element) toBottom(element);
  };

  // Home and End go to the first and the last turn at once, where the browser
  // would scroll the view (the focus in it, else the last press in it). Its
  // own smooth scroll stops short: each turn measured on the way moves the
  // view to keep what is in it in place, which ends the scroll, and the end it
  // aims at moves as the turns below take their heights. (jumpToLatest and
  // giveUpPlace touch only references and the state setter: those of the
  // first drawing serve.)
  useEffect(() => {
    let pressed: EventTarget | null = null;
    const onPress = (event: PointerEvent) => {
      pressed = event.target;
    };
    const onKey = (event: KeyboardEvent) => {
      const element = scroller.current;
      if (!element || event.defaultPrevented || event.isComposing || event.altKey || event.metaKey || event.shiftKey) return;
      if (event.key !== "Home" && event.key !== "End") return;
      const from = event.target instanceof Node && event.target !== document.body ? event.target : pressed;
      if (!scrollsWithKeys(element, from)) return;
      event.preventDefault();
      if (event.key === "End") {
        jumpToLatest();
      } else {
        // The view stops following the bottom now, not at the scroll event:
        // a turn measured before it would take the view back there.
        giveUpPlace();
        element.scrollTop = 0;
        stick.current = nearBottom(element);
        setAway(!stick.current);
      }
    };
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("keydown", onKey);
    };
  }, []);

  return {
    scroller,
    column,
    away,
    startTop: (bottom) => restoring.current ?? (stick.current ? bottom : 0),
    handlers: {
      onScroll: (event) => {
        // Until the remembered place is reached, scrolls are the content's own.
        if (restoring.current !== null) return;
        const element = event.currentTarget;
        seenTop.current = element.scrollTop;
        stick.current = nearBottom(element);
        setAway(!stick.current);
        rememberPlace(sessionId, { top: element.scrollTop, stick: stick.current });
      },
      onWheel: giveUpPlace,
      onPointerDown: giveUpPlace,
      onKeyDown: giveUpPlace,
      onTouchStart: giveUpPlace,
    },
    jumpToLatest,
  };
}

/**
 * True when the keys that scroll a page (Home, End) pressed from `from` scroll
 * `scroller`: `from` is inside it, and no field or scroller of its own between
 * them takes the keys first.
 */
function scrollsWithKeys(scroller: HTMLElement, from: EventTarget | null): boolean {
  if (!(from instanceof Node) || !scroller.contains(from)) return false;
  for (let element = from instanceof Element ? from : from.parentElement; element && element !== scroller; element = element.parentElement) {
    if (element.matches("input, textarea, select") || (element instanceof HTMLElement && element.isContentEditable)) return false;
    if (element.scrollHeight > element.clientHeight && /auto|scroll/.test(getComputedStyle(element).overflowY)) return false;
  }
  return true;
}
