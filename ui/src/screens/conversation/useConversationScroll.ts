// Where the conversation's scroller stands, in one place: a session shown anew
// takes its remembered place (else the bottom); the view follows the bottom
// while it sticks, a reply streaming in included; the user's own scroll away
// from the bottom stops that, a new turn (the user sent something) starts it
// again; and each turn's drawn height is remembered for the next showing.

import { useEffect, useLayoutEffect, useRef, useState, type RefObject, type SyntheticEvent } from "react";

import { nearBottom, rememberPlace, rememberTurnHeight, scrollPlace } from "./scrollMemory";

export interface ConversationScroll {
  scroller: RefObject<HTMLDivElement | null>;
  /** The element whose children are the turns. */
  column: RefObject<HTMLDivElement | null>;
  /** True while the user is scrolled away from the bottom. */
  away: boolean;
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
 * The scroll behaviour of the list of `sessionId`'s turns (`empty` while it
 * has none, when no list is drawn); `lastTurnId` is the id of its last turn.
 */
export function useConversationScroll(sessionId: string, empty: boolean, lastTurnId: string | null): ConversationScroll {
  const scroller = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const stick = useRef(true);
  const [away, setAway] = useState(false);
  // A remembered place not yet reached: the content may still be shorter than
  // it was, and a scroll set now would be cut short at the bottom.
  const restoring = useRef<number | null>(null);
  const sizes = useRef<ResizeObserver | null>(null);
  const shownLast = useRef<{ sessionId: string; turnId: string | null } | null>(null);

  // A session shown anew takes its remembered place, else the bottom.
  useLayoutEffect(() => {
    if (empty || !scroller.current) return;
    const memory = scrollPlace(sessionId);
    stick.current = memory?.stick ?? true;
    restoring.current = memory && !memory.stick ? memory.top : null;
    setAway(!stick.current);
  }, [sessionId, empty]);

  // A new last turn in the same session is what the user just sent: it comes
  // into view, and the view follows the bottom again.
  useLayoutEffect(() => {
    const before = shownLast.current;
    shownLast.current = { sessionId, turnId: lastTurnId };
    if (before === null || before.sessionId !== sessionId || lastTurnId === null || before.turnId === lastTurnId) return;
    stick.current = true;
    restoring.current = null;
    setAway(false);
  }, [sessionId, lastTurnId]);

  // After every render the view follows the bottom while it sticks, and watches the size of every turn.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (element) keepPlace(element, false);
    for (const turn of column.current?.children ?? []) sizes.current?.observe(turn);
  });

  // Content that grows by itself (an opened block, a late font) is followed too;
  // each turn's drawn height is remembered for when the session is shown again.
  useEffect(() => {
    const element = scroller.current;
    const content = column.current;
    if (!element || !content || typeof ResizeObserver === "undefined") return;
    const follow = new ResizeObserver(() => keepPlace(element, true));
    follow.observe(content);
    sizes.current = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const id = (entry.target as HTMLElement).dataset["turn"];
        if (id) rememberTurnHeight(id, entry.borderBoxSize[0]?.blockSize ?? 0);
      }
    });
    for (const turn of content.children) sizes.current.observe(turn);
    return () => {
      follow.disconnect();
      sizes.current?.disconnect();
      sizes.current = null;
    };
  }, [empty]);

  // Goes to the remembered place while it is pending, else to the bottom while
  // the view sticks. The place is reached once the laid-out content (`settled`:
  // seen by the size observer) holds it.
  function keepPlace(element: HTMLElement, settled: boolean) {
    const target = restoring.current;
    if (target === null) {
      if (stick.current) element.scrollTop = element.scrollHeight;
      return;
    }
    element.scrollTop = target;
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
