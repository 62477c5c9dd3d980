// The text of an MCP action's failure, shown where the action was started.
// `name` becomes the element's data attribute (data-NAME-error).

import { cx } from "../components/cx";

export function McpActionError({ text, name, className }: { text: string | null; name: string; className?: string }) {
  if (!text) return null;
  return (
    <p
      role="alert"
      {...{ [`data-${name}-error`]: "" }}
      className={cx("selectable text-[12.5px] whitespace-pre-wrap text-danger [overflow-wrap:anywhere]", className)}
    >
      {text}
    </p>
  );
}
