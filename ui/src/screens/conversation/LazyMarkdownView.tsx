// The Markdown view on first use: react-markdown, the GFM rules and the
// syntax highlighter are a chunk of their own that loads the first time a
// reply or a legal document is drawn. Until then the text stands as it is,
// and so it stays, above the load's error, if the chunk failed to load.

import { LoadError } from "../components/LoadError";
import { lazyScreen } from "../lazyScreen";

function PlainText({ text }: { text: string }) {
  return (
    <div className="whitespace-pre-wrap break-words" data-markdown-loading="">
      {text}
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
