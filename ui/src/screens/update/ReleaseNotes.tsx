// Release notes: headings, paragraphs and lists of plain, bold and code
// pieces, never HTML.

import { useMemo } from "react";

import { parseReleaseNotes, type NoteInline } from "../../engine/releaseNotes";
import { useT } from "../../i18n/useT";

export function NoteInlines({ parts }: { parts: NoteInline[] }) {
  return (
    <>
      {parts.map((part, index) =>
        "code" in part ? (
          <code key={index} className="rounded bg-surface-3 px-1 py-px font-mono text-[12px]">
            {part.text}
          </code>
        ) : "strong" in part ? (
          <strong key={index} className="font-semibold text-fg">
            {part.text}
          </strong>
        ) : (
          <span key={index}>{part.text}</span>
        ),
      )}
    </>
  );
}

export function ReleaseNotes({ notes }: { notes: string | null }) {
  const t = useT();
  const blocks = useMemo(() => parseReleaseNotes(notes), [notes]);
  if (blocks.length === 0) return <p className="text-[13px] text-muted">{t("update.noNotes")}</p>;
  return (
    <div data-update-notes="" className="selectable grid gap-2 text-[13px] leading-relaxed text-muted">
      {blocks.map((block, index) => {
        if (block.kind === "heading") {
          return (
            <h4 key={index} className="text-[13px] font-semibold text-fg">
              <NoteInlines parts={block.inlines} />
            </h4>
          );
        }
        if (block.kind === "paragraph") {
          return (
            <p key={index}>
              <NoteInlines parts={block.inlines} />
            </p>
          );
        }
        const List = block.ordered ? "ol" : "ul";
        return (
          <List key={index} className={block.ordered ? "grid list-decimal gap-0.5 pl-5" : "grid list-disc gap-0.5 pl-5"}>
            {block.items.map((item, itemIndex) => (
              <li key={itemIndex}>
                <NoteInlines parts={item} />
              </li>
            ))}
          </List>
        );
      })}
    </div>
  );
}
