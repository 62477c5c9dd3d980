// A translated text whose "{name}" placeholders are filled with elements.

import { Fragment, type ReactNode } from "react";

/** The text's parts in order, each placeholder that `nodes` names replaced by its element. */
export function fillNodes(text: string, nodes: Readonly<Record<string, ReactNode>>): ReactNode[] {
  return text.split(/(\{[A-Za-z0-9_]+\})/).map((part, index) => {
    const name = part.startsWith("{") && part.endsWith("}") ? part.slice(1, -1) : null;
    const node = name !== null && Object.prototype.hasOwnProperty.call(nodes, name) ? nodes[name] : part;
    return <Fragment key={index}>{node}</Fragment>;
  });
}
