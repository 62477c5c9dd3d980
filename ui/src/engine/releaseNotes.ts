// Release notes as the update dialog shows them: headings, paragraphs and
// lists of plain, bold and code pieces. Never HTML, never full Markdown.

/** Notes are cut to this many UTF-16 code units before parsing. */
export const NOTES_MAX_CHARS = 8_000;
/** At most this many blocks are shown. */
export const NOTES_MAX_BLOCKS = 80;

export type NoteInline = { text: string } | { text: string; strong: true } | { text: string; code: true };

export type NoteBlock =
  | { kind: "heading"; inlines: NoteInline[] }
  | { kind: "paragraph"; inlines: NoteInline[] }
  | { kind: "list"; ordered: boolean; items: NoteInline[][] };

// Control characters other than tab and line feed, and the bidirectional
// embedding, override and isolate characters.
const HIDDEN = /[\u0000-\u0008\u000B-\u001F\u007F\u202A-\u202E\u2066-\u2069]/g;
const HEADING = /^#{1,6}\s+(.*)$/;
const BULLET = /^[-*•]\s+(.*)$/;
const NUMBERED = /^\d{1,3}[.)]\s+(.*)$/;
const INLINE = /\*\*([^*]+)\*\*|`([^`]+)`/g;

/** Bold (`**…**`) and code (`` `…` ``) pieces between plain ones, left to right, without nesting. */
export function parseNoteInlines(text: string): NoteInline[] {
  const parts: NoteInline[] = [];
  let last = 0;
  for (const match of text.matchAll(INLINE)) {
    const index = match.index ?? 0;
    if (index > last) parts.push({ text: text.slice(last, index) });
    if (match[1] !== undefined) parts.push({ text: match[1], strong: true });
    else parts.push({ text: match[2]!, code: true });
    last = index + match[0].length;
  }
  if (last < text.length) parts.push({ text: text.slice(last) });
  return parts;
}

export function parseReleaseNotes(text: string | null | undefined): NoteBlock[] {
  if (!text) return [];
  const clean = text.slice(0, NOTES_MAX_CHARS).replace(/\r\n?/g, "\n").replace(HIDDEN, "");
  const blocks: NoteBlock[] = [];
  let paragraph: string[] = [];
  const closeParagraph = (): void => {
    if (paragraph.length > 0) blocks.push({ kind: "paragraph", inlines: parseNoteInlines(paragraph.join(" ")) });
    paragraph = [];
  };
  for (const raw of clean.split("\n")) {
    const line = raw.trim();
    if (line === "") {
      closeParagraph();
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      closeParagraph();
      blocks.push({ kind: "heading", inlines: parseNoteInlines(heading[1]!) });
      continue;
    }
    const bullet = BULLET.exec(line);
    const numbered = bullet ? null : NUMBERED.exec(line);
    if (bullet || numbered) {
      closeParagraph();
      const ordered = numbered !== null;
      const item = parseNoteInlines((bullet ?? numbered)![1]!);
      const previous = blocks[blocks.length - 1];
      if (previous?.kind === "list" && previous.ordered === ordered) previous.items.push(item);
      else blocks.push({ kind: "list", ordered, items: [item] });
      continue;
    }
    paragraph.push(line);
  }
  closeParagraph();
  return blocks.slice(0, NOTES_MAX_BLOCKS);
}
