// The Markdown view on first use: react-markdown, the GFM rules and the
// syntax highlighter are a chunk of their own that loads the first time a
// reply or a legal document is drawn. Until then the text stands as it is,
// in pieces laid out only near the screen (a stored session opened first
// thing may hold megabytes of it).

import { lazyScreen } from "../lazyScreen";
import { PlainPiece, plainPieces } from "./PlainReply";

export const MarkdownView = lazyScreen(
  () => import("./MarkdownView"),
  "MarkdownView",
  ({ text }) => (
    <div className="break-words" data-markdown-loading="">
      {plainPieces(text).map((piece, index) => (
        <PlainPiece key={index} text={piece} />
      ))}
    </div>
  ),
);
