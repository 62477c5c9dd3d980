// The diff view on first use: the line diff and the syntax highlighter are a
// chunk of their own that loads the first time a change is shown.

import { lazyScreen } from "../lazyScreen";

export const DiffView = lazyScreen(() => import("./DiffView"), "DiffView");
