// Draws a tree in place of the page's own root: a test script's copy of the
// page (with its own store) then is the page the tests and benchmarks drive.

import type { ReactNode } from "react";
import { createRoot } from "react-dom/client";

export function replacePageRoot(tree: ReactNode, create: typeof createRoot = createRoot): void {
  document.getElementById("root")?.remove();
  const root = document.createElement("div");
  root.id = "root";
  document.body.prepend(root);
  create(root).render(tree);
}
