// The turns of the session on screen, one under the other, in a scroller
// that keeps to the bottom while a reply streams unless the user scrolled up
// (then a button leads back to the latest), and remembers each session's
// place for the life of the page (useConversationScroll). Only the turns near
// the view are drawn (a virtualizer from @tanstack/react-virtual measures
// them); the last turn, the one holding the focus and the ones a selection
// runs across are always drawn, so its editor, cards, focus and the user's
// selection live on while the user scrolls far away. Finished replies are
// kept parsed across drawings (markdownCache).

import { defaultRangeExtractor, measureElement, useVirtualizer, type Range, type VirtualItem, type Virtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useRef, useState, type FocusEvent } from "react";
import { useStore } from "zustand";

import type { SessionDocument } from "../../engine/persistence/sessionDocument";
import { runIsDisplayed } from "../../engine/persistence/sessions";
import { appStore, type AppState } from "../../engine/store";
import { prepareNumberFormat } from "../../i18n/format";
import { useT } from "../../i18n/useT";
import { IconArrowDown } from "../components/icons";
import { useCopyLabels } from "./CopyButton";
import { EmptyConversation } from "./EmptyConversation";
import { MarkdownCacheContext, ParsedCache, replyCacheKey } from "./markdownCache";
import type { CopyLabels, ReplyToKeep } from "./MarkdownView";
import { rememberTurnHeight, turnHeight } from "./scrollMemory";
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

/** Room above the first turn and below the last, in pixels. */
const LIST_TOP_PX = 16;
const LIST_BOTTOM_PX = 40;
/** Turns drawn beyond each edge of the view. */
const OVERSCAN_TURNS = 2;
/**
 * Turns a selection may run across and all stay drawn; past that only the
 * two holding its ends do (the selection lives on, what lies between is not
 * drawn).
 */
const SELECTED_TURNS_DRAWN = 100;
/** How long the view is shown before the number format of its turns is made. */
const NUMBER_FORMAT_AFTER_MS = 200;
/** How long a session is shown before its replies are parsed in the background. */
const KEEP_PARSED_AFTER_MS = 400;

/** The finished replies of `session`, the latest first, as the turn view keys them in the cache. */
function finishedReplies(session: SessionDocument): ReplyToKeep[] {
  const replies: ReplyToKeep[] = [];
  for (let index = session.turns.length - 1; index >= 0; index -= 1) {
    const turn = session.turns[index]!;
    if (turn.status === "running") continue;
    for (const block of turn.blocks) if (block.type === "text") replies.push({ key: replyCacheKey(turn.id, block.id), text: block.text });
  }
  return replies;
}

/**
 * Keeps the replies of the session shown parsed ahead of their drawing, in
 * the background once it has been shown for a moment (so scrolling to them
 * draws them from the cache).
 */
function useRepliesKeptParsed(session: SessionDocument, cache: ParsedCache<unknown>, labels: CopyLabels): void {
  const shown = useRef(session);
  shown.current = session;
  useEffect(() => {
    let stop = () => {};
    let gone = false;
    const start = setTimeout(() => {
      void import("./MarkdownView").then(
        ({ keepRepliesParsed }) => {
          if (!gone) stop = keepRepliesParsed(cache, finishedReplies(shown.current), labels);
        },
        () => undefined,
      );
    }, KEEP_PARSED_AFTER_MS);
    return () => {
      gone = true;
      clearTimeout(start);
      stop();
    };
  }, [session.id, cache, labels]);
}

export function ConversationView() {
  const session = useOncePerFrame(selectSession);
  const running = useStore(appStore, (state) => state.run !== null);
  const replying = useStore(appStore, runIsDisplayed);
  const [cache] = useState(() => new ParsedCache<unknown>());
  const lang = useStore(appStore, (state) => state.settings.lang);
  // The number format the turns show is made once the view has been up a moment, so that the
  // first session opened does not wait for it.
  useEffect(() => {
    const idle = setTimeout(() => prepareNumberFormat(lang), NUMBER_FORMAT_AFTER_MS);
    return () => clearTimeout(idle);
  }, [lang]);

  if (session.turns.length === 0) return <EmptyConversation />;
  return (
    <MarkdownCacheContext value={cache}>
      <TurnList key={session.id} session={session} running={running} replying={replying} cache={cache} />
    </MarkdownCacheContext>
  );
}

/** The index of the turn that holds `element`, from its slot in the list. */
function slotIndex(element: EventTarget | null): number | null {
  const slot = element instanceof Element ? element.closest<HTMLElement>("[data-turn-slot]") : null;
  const index = slot ? Number(slot.dataset["index"]) : Number.NaN;
  return Number.isInteger(index) ? index : null;
}

/** The index of the turn that holds `node`, from its slot in the list. */
function turnIndexOf(node: Node): number | null {
  return slotIndex(node instanceof Element ? node : node.parentElement);
}

/**
 * The first and the last index of the turns that the page's selection runs
 * across in `column` (the list of `count` turns), or null when it has none
 * there. An end outside the list stands for the list's end on its side.
 */
function selectedTurns(column: HTMLElement | null, count: number): [number, number] | null {
  const selection = document.getSelection();
  if (!column || !selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  if (!range.intersectsNode(column)) return null;
  const before = (node: Node) => (column.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_PRECEDING) !== 0;
  let first = turnIndexOf(range.startContainer) ?? (before(range.startContainer) ? 0 : null);
  let last = turnIndexOf(range.endContainer) ?? (column.contains(range.endContainer) ? null : count - 1);
  first ??= last;
  last ??= first;
  return first === null || last === null ? null : [first, Math.min(last, count - 1)];
}

/** The turns of a selection that stay drawn (see `SELECTED_TURNS_DRAWN`). */
function keptForSelection([first, last]: [number, number]): number[] {
  if (last - first < SELECTED_TURNS_DRAWN) return Array.from({ length: last - first + 1 }, (_, at) => first + at);
  return [first, last];
}

/** One session's turns, drawn near the view only. */
function TurnList({ session, running, replying, cache }: { session: SessionDocument; running: boolean; replying: boolean; cache: ParsedCache<unknown> }) {
  const t = useT();
  const labels = useCopyLabels();
  useRepliesKeptParsed(session, cache, labels);
  const turns = session.turns;
  const last = turns.length - 1;
  const { scroller, column, away, startTop, handlers, jumpToLatest } = useConversationScroll(session.id, turns.at(-1)?.id ?? null);
  // The turn holding the focus stays drawn while it does. It is in view when it
  // takes the focus, so it is read only when the drawn range changes: a redraw
  // at the focus itself would land between a press and its release.
  const focused = useRef<number | null>(null);
  // The turns a live selection runs across stay drawn, or the selection would
  // lose the text it holds (a drag past the edge scrolls the view away from
  // where it started). They are read whenever the drawn range changes, and a
  // selection that comes to run across turns not drawn (a Shift+click far
  // from its start) draws them at once.
  const [selectionDrawn, drawSelection] = useState(0);

  const getItemKey = useCallback((index: number) => turns[index]?.id ?? index, [turns]);
  const estimateSize = useCallback((index: number) => turnHeight(session.id, turns[index]?.id ?? ""), [session.id, turns]);
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = new Set(defaultRangeExtractor(range));
      indexes.add(last);
      const holder = focused.current;
      if (holder !== null && holder <= last) indexes.add(holder);
      const selected = selectedTurns(column.current, last + 1);
      if (selected) for (const index of keptForSelection(selected)) indexes.add(index);
      return [...indexes].sort((a, b) => a - b);
    },
    // A new extractor (selectionDrawn) draws a selection's turns not drawn yet.
    [last, column, selectionDrawn],
  );
  const measure = useCallback((element: HTMLDivElement, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLDivElement, HTMLDivElement>) => {
    const px = measureElement(element, entry, instance);
    const id = element.dataset["turnSlot"];
    if (id) rememberTurnHeight(session.id, id, px);
    return px;
  }, [session.id]);

  const virtualizer = useVirtualizer<HTMLDivElement, HTMLDivElement>({
    count: turns.length,
    getScrollElement: () => scroller.current,
    estimateSize,
    getItemKey,
    rangeExtractor,
    measureElement: measure,
    overscan: OVERSCAN_TURNS,
    paddingStart: LIST_TOP_PX,
    paddingEnd: LIST_BOTTOM_PX,
    // The first drawing is at the remembered place, else at the end.
    initialOffset: () => startTop(LIST_TOP_PX + LIST_BOTTOM_PX + turns.reduce((sum, turn) => sum + turnHeight(session.id, turn.id), 0)),
  });
  // A turn wholly above the view that changes height (measured as it comes
  // near, a block opened) moves the view with it, so what the user reads
  // stays put. A turn in view changes where it grows, at its end (a reply
  // streaming in) or inside it (a long code block laid out as it shows),
  // which moves nothing above it.
  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = (item: VirtualItem, _delta: number, instance: Virtualizer<HTMLDivElement, HTMLDivElement>) =>
    item.end <= (instance.scrollOffset ?? 0);

  useEffect(() => {
    const onSelection = () => {
      const selected = selectedTurns(column.current, turns.length);
      if (!selected) return;
      const drawn = new Set(virtualizer.getVirtualItems().map((item) => item.index));
      if (keptForSelection(selected).some((index) => !drawn.has(index))) drawSelection((n) => n + 1);
    };
    document.addEventListener("selectionchange", onSelection);
    return () => document.removeEventListener("selectionchange", onSelection);
  }, [column, turns.length, virtualizer]);

  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    focused.current = slotIndex(event.target);
  };
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (slotIndex(event.relatedTarget) === null) focused.current = null;
  };

  return (
    <div className="relative h-full">
      <div ref={scroller} data-conversation={session.id} {...handlers} className="h-full overflow-y-auto overscroll-none">
        <div
          ref={column}
          data-turn-list=""
          onFocus={onFocus}
          onBlur={onBlur}
          className="relative mx-auto w-full max-w-[48rem]"
          style={{ height: virtualizer.getTotalSize() }}
        >
          {virtualizer.getVirtualItems().map((item) => {
            const turn = turns[item.index]!;
            return (
              <div
                key={item.key}
                ref={virtualizer.measureElement}
                data-index={item.index}
                data-turn-slot={turn.id}
                className="absolute inset-x-0 px-6"
                style={{ top: item.start }}
              >
                <TurnView
                  turn={turn}
                  index={item.index}
                  isLast={item.index === last}
                  // Only the last turn and turns with changes draw anything that depends on a run,
                  // so a run's start and end redraw just those.
                  running={running && (item.index === last || turn.changes.length > 0)}
                />
              </div>
            );
          })}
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
