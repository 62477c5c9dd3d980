// The turns of the session on screen, one under the other, in a scroller
// that keeps to the bottom while a reply streams unless the user scrolled up,
// and remembers each session's place for the life of the page.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useStore } from "zustand";

import { appStore, type AppState } from "../../engine/store";
import { EmptyConversation } from "./EmptyConversation";
import { TurnView } from "./TurnView";

/** Within this many pixels of the bottom the view follows new content. */
export const STICK_PX = 80;

/** Each session's place: its scroll position and whether it follows the bottom. */
const scrollMemory = new Map<string, { top: number; stick: boolean }>();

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
  const empty = session.turns.length === 0;

  // A session shown anew takes its remembered place, else the bottom.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (empty || !element) return;
    const memory = scrollMemory.get(session.id);
    stick.current = memory?.stick ?? true;
    element.scrollTop = memory && !memory.stick ? memory.top : element.scrollHeight;
  }, [session.id, empty]);

  // After every render the view follows the bottom while it sticks.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (element && stick.current) element.scrollTop = element.scrollHeight;
  });

  // Content that grows by itself (an opened block, a late font) is followed too.
  useEffect(() => {
    const element = scroller.current;
    const content = column.current;
    if (!element || !content || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (stick.current) element.scrollTop = element.scrollHeight;
    });
    observer.observe(content);
    return () => observer.disconnect();
  }, [empty]);

  if (empty) return <EmptyConversation />;
  const last = session.turns.length - 1;
  return (
    <div
      ref={scroller}
      data-conversation={session.id}
      onScroll={(event) => {
        const element = event.currentTarget;
        stick.current = element.scrollHeight - element.scrollTop - element.clientHeight < STICK_PX;
        scrollMemory.set(session.id, { top: element.scrollTop, stick: stick.current });
      }}
      className="h-full overflow-y-auto"
    >
      <div ref={column} className="mx-auto w-full max-w-[48rem] px-6 pt-4 pb-10">
        {session.turns.map((turn, index) => (
          <TurnView key={turn.id} turn={turn} index={index} isLast={index === last} running={running} />
        ))}
      </div>
    </div>
  );
}
