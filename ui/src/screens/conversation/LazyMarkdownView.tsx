// The Markdown view on first use: react-markdown, the GFM rules and the
// syntax highlighter are a chunk of their own that loads the first time a
// reply or a legal document is drawn. Until then the text stands as it is.

import { lazyScreen } from "../lazyScreen";

export const MarkdownView = lazyScreen(
  () => import("./MarkdownView"),
  "MarkdownView",
  ({ text }) => (
    <div className="whitespace-pre-wrap break-words" data-markdown-loading="">
      {text}
    </div>
  ),
);
