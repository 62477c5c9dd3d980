// The page's one React root, on its root element. A script loaded into the
// page later (the browser tests' probes, with their own copy of the sources
// and store) unmounts it through the element before drawing in its place, so
// the page never runs two apps: one set of window key listeners, one layer of
// dialogs.

import type { ReactNode } from "react";
import { createRoot } from "react-dom/client";

// The element's event that unmounts what was mounted on it. A copy of this
// module in another bundle names the same event, so it reaches the root the
// page itself mounted.
const unmountEvent = "vexlo:unmount-root";

/** Draws `tree` on `element` until `unmountPageRoot(element)`. */
export function mountPageRoot(element: HTMLElement, tree: ReactNode, create: typeof createRoot = createRoot): void {
  const root = create(element);
  element.addEventListener(
    unmountEvent,
    (event) => {
      event.preventDefault();
      root.unmount();
    },
    { once: true },
  );
  root.render(tree);
}

/**
 * Unmounts the tree drawn on `element` (its listeners and portals go with
 * it); false when none was mounted there.
 */
export function unmountPageRoot(element: HTMLElement): boolean {
  return !element.dispatchEvent(new Event(unmountEvent, { cancelable: true }));
}
