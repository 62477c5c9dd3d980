// Where the conversation's scroller stands, in one place: a session shown anew
// takes its remembered place (else the bottom); the view follows the bottom
// while it sticks, a reply streaming in included; the user's own scroll away
// from the bottom stops that, a new turn (the user sent something) starts it
// again. The list is drawn by a virtualizer (only the turns near the view), so
// the content's height is the turns' measured and remembered heights.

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
      if (stick.current && Math.abs(element.scrollTop - (element.scrollHeight - element.clientHeight)) >= 1) element.scrollTop = element.scrollHeight;
      return;
    }
    if (Math.abs(element.scrollTop - target) >= 1) element.scrollTop = target;
    if (settled && Math.abs(element.scrollTop - target) < 1) restoring.current = null;
  }

  // The user's own scroll ends a pending return to the remembered place.
  const giveUpPlace = () => {
    restoring.current = null;
  };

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
        stick.current = nearBottom(element);
        setAway(!stick.current);
        rememberPlace(sessionId, { top: element.scrollTop, stick: stick.current });
      },
      onWheel: giveUpPlace,
      onPointerDown: giveUpPlace,
      onKeyDown: giveUpPlace,
      onTouchStart: giveUpPlace,
    },
    jumpToLatest: () => {
      const element = scroller.current;
      restoring.current = null;
      stick.current = true;
      setAway(false);
      if (element) element.scrollTop = element.scrollHeight;
    },
  };
}
