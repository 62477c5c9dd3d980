// Loaded into the bridge's page by the tests of the parts that load on first
// use: draws a screen of `lazyScreen` whose chunk the probe holds, and lets
// the chunk in at the moment the page's start met it in the real window:
// after the render that drew the stand-in, before that render's effects.

import { StrictMode, useEffect, useLayoutEffect } from "react";
import { createRoot } from "react-dom/client";

import { lazyScreen } from "../../src/screens/lazyScreen";

function Screen() {
  return <p data-lazy="in">The screen</p>;
}

/** What the test reads: what the commit drew, and whether the chunk was in before the effects ran. */
const seen = { drawn: "", inBeforeEffects: false };

const probe = {
  /**
   * Preloads a screen, as the page root does for the signed-in window once a
   * stored sign-in is known, then draws it in a root of its own (in strict
   * mode, as the page does). A component after it in the same commit lets the
   * chunk in from its layout effect; the chunk's promise settles in the
   * microtasks that run before the commit's effects.
   */
  draw(): void {
    let letIn!: (module: { Screen: typeof Screen }) => void;
    const chunk = new Promise<{ Screen: typeof Screen }>((resolve) => {
      letIn = resolve;
    });
    const Lazy = lazyScreen(() => chunk, "Screen", () => <p data-lazy="stand-in">Loading</p>);
    void Lazy.preload();

    function LetIn() {
      useLayoutEffect(() => {
        seen.drawn = host.querySelector<HTMLElement>("[data-lazy]")?.dataset.lazy ?? "";
        letIn({ Screen });
        void chunk.then(() => {
          seen.inBeforeEffects = !effectsRan;
        });
      }, []);
      useEffect(() => {
        effectsRan = true;
      }, []);
      return null;
    }

    let effectsRan = false;
    const host = document.createElement("div");
    document.body.append(host);
    createRoot(host).render(
      <StrictMode>
        <Lazy />
        <LetIn />
      </StrictMode>,
    );
  },
  seen: () => ({ ...seen }),
};

declare global {
  interface Window {
    vexloLazyProbe?: typeof probe;
  }
}

window.vexloLazyProbe = probe;
