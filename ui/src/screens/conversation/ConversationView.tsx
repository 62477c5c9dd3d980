// The turns of the session on screen, one under the other, in a scroller
// that keeps to the bottom while a reply streams unless the user scrolled up
// (then a button leads back to the latest), and remembers each session's
// place for the life of the page (useConversationScroll).

import { useEffect, useRef, useState } from "react";
import { useStore } from "zustand";

import { runIsDisplayed } from "../../engine/sessions";
import { appStore, type AppState } from "../../engine/store";
import { useT } from "../../i18n/useT";
import { IconArrowDown } from "../components/icons";
import { EmptyConversation } from "./EmptyConversation";
import { TurnView } from "./TurnView";
import { useConversationScroll } from "./useConversationScroll";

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
  const t = useT();
  const session = useOncePerFrame(selectSession);
  const running = useStore(appStore, (state) => state.run !== null);
  const replying = useStore(appStore, runIsDisplayed);
  const empty = session.turns.length === 0;
  const { scroller, column, away, handlers, jumpToLatest } = useConversationScroll(session.id, empty, session.turns.at(-1)?.id ?? null);

  if (empty) return <EmptyConversation />;
  const last = session.turns.length - 1;
  return (
    <div className="relative h-full">
      <div ref={scroller} data-conversation={session.id} {...handlers} className="h-full overflow-y-auto overscroll-none">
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
      {away && replying ? (
        <button
          type="button"
          data-action="jump-latest"
          onClick={jumpToLatest}
          className="absolute bottom-3 left-1/2 inline-flex -translate-x-1/2 animate-fade-in items-center gap-1.5 rounded-full border border-line-strong bg-surface px-3 py-1.5 text-[12.5px] font-medium text-fg shadow-lift hover:bg-surface-2"
        >
          <IconArrowDown className="h-3.5 w-3.5" />
          {t("chatx.jumpToLatest")}
        </button>
      ) : null}
    </div>
  );
}
