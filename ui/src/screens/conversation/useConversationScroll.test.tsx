// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useConversationScroll } from "./useConversationScroll";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

/** A list of `height` px in a 500 px view, redrawn for each `tick` (a streamed chunk). */
function List({ height, tick }: { height: number; tick: number }) {
  const { scroller, column, away, handlers } = useConversationScroll("a session", "a turn");
  return (
    <div ref={scroller} {...handlers} data-away={String(away)}>
      <div ref={column} data-tick={tick} data-height={height} />
    </div>
  );
}

/** Gives the scroller the layout the DOM test environment lacks: a 500 px view of the column's height. */
function laidOut(element: HTMLElement): void {
  let top = 0;
  const max = () => Number(element.querySelector("[data-height]")?.getAttribute("data-height")) - 500;
  Object.defineProperties(element, {
    clientHeight: { get: () => 500 },
    scrollHeight: { get: () => max() + 500 },
    scrollTop: {
      get: () => top,
      set: (value: number) => {
        top = Math.max(0, Math.min(value, max()));
      },
    },
  });
}

describe("the conversation view's place while a reply streams in", () => {
  let host: HTMLElement;
  let root: Root;

  beforeEach(() => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("keeps a scroll up that a chunk drawn before its scroll event would undo, and follows a chunk otherwise", () => {
    act(() => root.render(<List height={2_000} tick={0} />));
    const scroller = host.firstElementChild as HTMLElement;
    laidOut(scroller);
    act(() => root.render(<List height={2_100} tick={1} />));
    expect(scroller.scrollTop).toBe(1_600);

    // The user scrolls up; a chunk is drawn before the browser sends the scroll event.
    scroller.scrollTop = 1_000;
    act(() => root.render(<List height={2_200} tick={2} />));
    expect(scroller.scrollTop).toBe(1_000);
    act(() => scroller.dispatchEvent(new Event("scroll")));
    expect(scroller.dataset["away"]).toBe("true");
    act(() => root.render(<List height={2_300} tick={3} />));
    expect(scroller.scrollTop).toBe(1_000);

    // Back at the bottom, the view follows again.
    scroller.scrollTop = 1_800;
    act(() => scroller.dispatchEvent(new Event("scroll")));
    expect(scroller.dataset["away"]).toBe("false");
    act(() => root.render(<List height={2_400} tick={4} />));
    expect(scroller.scrollTop).toBe(1_900);
  });
});
