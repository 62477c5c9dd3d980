// A reply, or the part of one past the Markdown caps, drawn as plain text
// with a short note. A long text is laid out in pieces that the browser lays
// out only near the screen, each standing in with an estimated height until
// then, so that even megabytes of text draw at once.

import { Component, memo, type ReactNode } from "react";

import { useT } from "../../i18n/useT";

/** About how many characters one piece of plain text holds; pieces end at a line's end where one is near. */
export const PLAIN_PIECE_CHARS = 20_000;

/** A 14.5 px text with a line height of 1.7, about 95 characters a line in the reply column. */
const LINE_PX = 24.65;
const CHARS_PER_LINE = 95;

/** The text in pieces of about `PLAIN_PIECE_CHARS`, each ending after a line feed where one is in its last half. */
export function plainPieces(text: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  while (text.length - start > PLAIN_PIECE_CHARS) {
    let end = text.lastIndexOf("\n", start + PLAIN_PIECE_CHARS - 1) + 1;
    if (end <= start + PLAIN_PIECE_CHARS / 2) end = start + PLAIN_PIECE_CHARS;
    const unit = text.charCodeAt(end - 1);
    if (unit >= 0xd800 && unit <= 0xdbff) end -= 1;
    pieces.push(text.slice(start, end));
    start = end;
  }
  pieces.push(text.slice(start));
  return pieces;
}

/** About how high a text is drawn: its lines, each wrapped at `CHARS_PER_LINE`. */
export function estimatedHeight(text: string): number {
  let lines = 0;
  for (let start = 0; start <= text.length; ) {
    const end = text.indexOf("\n", start);
    const lineEnd = end < 0 ? text.length : end;
    lines += Math.max(1, Math.ceil((lineEnd - start) / CHARS_PER_LINE));
    start = lineEnd + 1;
  }
  return Math.round(lines * LINE_PX);
}

/** A text not drawn yet, standing in with about the height it will take. */
export function HeldText({ text }: { text: string }) {
  return <div data-held-text="" style={{ height: estimatedHeight(text) }} />;
}

/** Plain text laid out only near the screen, standing in with its estimated height until then. */
export const PlainPiece = memo(function PlainPiece({ text }: { text: string }) {
  return (
    <div className="md-plain" style={{ contentVisibility: "auto", containIntrinsicSize: `auto ${estimatedHeight(text)}px` }}>
      {text}
    </div>
  );
});

/** Plain text with its note: `note` is the key of the note's text. */
export function PlainReply({ text, note }: { text: string; note: "turn.plainRest" | "turn.plainReply" }) {
  const t = useT();
  return (
    <div data-plain-reply="" className="selectable">
      <p data-plain-note="" className="my-2 text-[12px] text-subtle italic">
        {t(note)}
      </p>
      {plainPieces(text).map((piece, index) => (
        <PlainPiece key={index} text={piece} />
      ))}
    </div>
  );
}

/**
 * Keeps a reply that fails to draw from taking the page with it: the reply
 * falls back to its plain text with a short note. Once fallen back it stays
 * so for the life of the view.
 */
export class ReplyBoundary extends Component<{ text: string; children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override render(): ReactNode {
    return this.state.failed ? <PlainReply text={this.props.text} note="turn.plainReply" /> : this.props.children;
  }
}
