// The Markdown view on first use: react-markdown, the GFM rules and the
// syntax highlighter are a chunk of their own that loads the first time a
// reply or a legal document is drawn. Until then the text stands as it is,
// in pieces laid out only near the screen (a stored session opened first
// thing may hold megabytes of it), and so it stays, above the load's error,
// if the chunk failed to load.

import { LoadError } from "../components/LoadError";
import { lazyScreen } from "../lazyScreen";
import { PlainPiece, plainPieces } from "./PlainReply";

function PlainText({ text }: { text: string }) {
  return (
    <div className="break-words" data-markdown-loading="">
      {plainPieces(text).map((piece, index) => (
        <PlainPiece key={index} text={piece} />
      ))}
    </div>
  );
}

export const MarkdownView = lazyScreen(
  () => import("./MarkdownView"),
  "MarkdownView",
  PlainText,
  (props, retry) => (
    <>
      <PlainText text={props.text} />
      <LoadError onRetry={retry} />
    </>
  ),
);
