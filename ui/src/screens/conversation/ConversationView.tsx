// The turns of the session on screen, one under the other, in a scroller
// that keeps to the bottom while a reply streams unless the user scrolled up,
// and remembers each session's place for the life of the page.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useStore } from "zustand";

import { appStore, type AppState } from "../../engine/store";
import { EmptyConversation } from "./EmptyConversation";
import { nearBottom, rememberPlace, rememberTurnHeight, scrollPlace } from "./scrollMemory";
import { TurnView } from "./TurnView";

/**
 * A member of the store, taken at most once per animation frame: a streamed
 * reply changes the session many times a frame and is drawn once.
 */
function useOncePerFrame<T>(select: (state: AppState) => T): T {
  const [value, setValue] = useState(() => select(appStore.getState()));
  const latest = useRef(select);
  latest.current = select;
  useEffect(() => {
    let frame = 0;
    const take = () => {
      frame = 0;
      setValue(latest.current(appStore.getState()));
    };
    const unsubscribe = appStore.subscribe(() => {
      if (frame === 0) frame = requestAnimationFrame(take);
    });
    take();
    return () => {
      unsubscribe();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, []);
  return value;
}

const selectSession = (state: AppState) => state.session;

export function ConversationView() {
  const session = useOncePerFrame(selectSession);
  const running = useStore(appStore, (state) => state.run !== null);
  const scroller = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const stick = useRef(true);
  // A remembered place not yet reached: the content may still be shorter than
  // it was, and a scroll set now would be cut short at the bottom.
  const restoring = useRef<number | null>(null);
  const sizes = useRef<ResizeObserver | null>(null);
  const empty = session.turns.length === 0;

  // A session shown anew takes its remembered place, else the bottom.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (empty || !element) return;
    const memory = scrollPlace(session.id);
    stick.current = memory?.stick ?? true;
    restoring.current = memory && !memory.stick ? memory.top : null;
  }, [session.id, empty]);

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

  const giveUpPlace = () => {
    restoring.current = null;
  };

  if (empty) return <EmptyConversation />;
  const last = session.turns.length - 1;
  return (
    <div
      ref={scroller}
      data-conversation={session.id}
      // The user's own scroll ends a pending return to the remembered place.
      onWheel={giveUpPlace}
      onPointerDown={giveUpPlace}
      onKeyDown={giveUpPlace}
      onTouchStart={giveUpPlace}
      onScroll={(event) => {
        // Until the remembered place is reached, scrolls are the content's own.
        if (restoring.current !== null) return;
        const element = event.currentTarget;
        stick.current = nearBottom(element);
        rememberPlace(session.id, { top: element.scrollTop, stick: stick.current });
      }}
      className="h-full overflow-y-auto overscroll-none"
    >
      <div ref={column} className="mx-auto w-full max-w-[48rem] px-6 pt-4 pb-10">
        {session.turns.map((turn, index) => (
          <TurnView
            key={turn.id}
            turn={turn}
            index={index}
            isLast={index === last}
            // Only the last turn and turns with changes draw anything that depends on a run,
            // so a run's start and end redraw just those.
            running={running && (index === last || turn.changes.length > 0)}
          />
        ))}
      </div>
    </div>
  );
}
