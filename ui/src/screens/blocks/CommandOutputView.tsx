// A command's live output: a monospaced box with its own scroll that follows
// the end while the command runs.

import { useLayoutEffect, useRef } from "react";

export function CommandOutputView({ text, live }: { text: string; live: boolean }) {
  const box = useRef<HTMLPreElement>(null);
  useLayoutEffect(() => {
    if (live && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [text, live]);
  return (
    <pre
      ref={box}
      data-output=""
      className="thin-scroll max-h-[18rem] overflow-auto rounded-lg bg-code px-3 py-2 font-mono text-[12px] leading-relaxed whitespace-pre-wrap [overflow-wrap:anywhere]"
    >
      {text.length > 0 ? text : " "}
    </pre>
  );
}
