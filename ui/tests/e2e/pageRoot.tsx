// Draws a tree in place of the page's own root: the page's app is unmounted
// first (its key listeners and dialogs go with it), so a test script's copy
// of the page (with its own store) is then the one app the tests and
// benchmarks drive.

import type { ReactNode } from "react";
import { createRoot } from "react-dom/client";

import { mountPageRoot, unmountPageRoot } from "../../src/pageRoot";

/**
 * Unmounts the page's own app and removes its root element. Throws when the
 * root holds an app that did not unmount: the page would run two.
 */
export function removePageRoot(): void {
  const old = document.getElementById("root");
  if (!old) return;
  if (!unmountPageRoot(old) && old.childElementCount > 0) throw new Error("the page's own app did not unmount");
  old.remove();
}

export function replacePageRoot(tree: ReactNode, create: typeof createRoot = createRoot): void {
  removePageRoot();
  const root = document.createElement("div");
  root.id = "root";
  document.body.prepend(root);
  mountPageRoot(root, tree, create);
}
