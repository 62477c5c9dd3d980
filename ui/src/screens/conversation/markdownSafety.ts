// What keeps a reply's Markdown inert: HTML in the text becomes plain text
// without its tags (the text between them stays), and a link leaves the page
// only as an absolute http(s) address handed to the system browser.

interface MarkdownNode {
  type: string;
  value?: string;
  children?: MarkdownNode[];
  position?: { start: { offset?: number } };
  data?: Record<string, unknown>;
}

/** Parents whose children are blocks: HTML there becomes a paragraph of text. */
const blockParents = new Set(["root", "blockquote", "listItem", "footnoteDefinition"]);

const markup = /<!--[\s\S]*?(?:-->|$)|<!\[CDATA\[|\]\]>|<\?[\s\S]*?(?:\?>|$)|<![A-Za-z][^>]*>?|<\/?[A-Za-z][^>]*>?/g;

/** The text of an HTML fragment with its tags, comments and declarations removed. */
export function stripTags(html: string): string {
  return html.replace(markup, "");
}

function convert(parent: MarkdownNode): void {
  const children = parent.children;
  if (!children) return;
  for (let index = 0; index < children.length; index += 1) {
    const node = children[index]!;
    if (node.type !== "html") {
      convert(node);
      continue;
    }
    const value = stripTags(node.value ?? "");
    if (value.trim().length === 0) {
      children.splice(index, 1);
      index -= 1;
      continue;
    }
    const text: MarkdownNode = { type: "text", value };
    children[index] = blockParents.has(parent.type) ? { type: "paragraph", children: [text] } : text;
  }
}

/** A remark plug-in: every HTML node of the tree becomes text. */
export function remarkHtmlAsText() {
  return (tree: MarkdownNode) => convert(tree);
}

/**
 * The deepest a reply's tree may be. The caps checked before parsing keep
 * replies far from it; it stands behind them, so that nothing after the
 * parser recurses deeper.
 */
export const MAX_TREE_DEPTH = 160;

/** True when some node under `node` lies deeper than `limit` levels below it; walked without recursion. */
function deeperThan(node: MarkdownNode, limit: number): boolean {
  const stack: [MarkdownNode, number][] = [[node, 0]];
  while (stack.length > 0) {
    const [next, depth] = stack.pop()!;
    if (depth > limit) return true;
    for (const child of next.children ?? []) stack.push([child, depth + 1]);
  }
  return false;
}

/**
 * A remark plug-in: from the first top-level block that is too deep on, the
 * reply's source is one block of plain text.
 */
export function remarkDepthGuard() {
  return (tree: MarkdownNode, file: { value?: unknown }) => {
    const children = tree.children ?? [];
    const at = children.findIndex((child) => deeperThan(child, MAX_TREE_DEPTH));
    if (at < 0) return;
    const source = typeof file.value === "string" ? file.value : "";
    const rest = source.slice(children[at]!.position?.start.offset ?? source.length);
    children.splice(at, children.length - at, {
      type: "paragraph",
      children: [],
      data: { hName: "div", hProperties: { className: ["md-plain"] }, hChildren: [{ type: "text", value: rest }] },
    });
  };
}

/** The address when it parses as an absolute http: or https: URL; else null. */
export function externalUrl(href: string | undefined | null): string | null {
  if (!href) return null;
  try {
    const url = new URL(href);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

const fenceOpen = /^ {0,3}(`{3,}|~{3,})/;

/**
 * A reply still streaming, cut into parts at blank lines outside code
 * fences. Parts before the last do not change as text arrives, so each is
 * drawn once; only the last is drawn again. The parts differ from the whole
 * only where Markdown reaches across a blank line (a reference defined in a
 * later part); the finished reply is drawn whole.
 */
export function settledParts(text: string): string[] {
  const parts: string[] = [];
  let start = 0;
  let fence: string | null = null;
  let at = 0;
  while (at < text.length) {
    const end = text.indexOf("\n", at);
    const lineEnd = end < 0 ? text.length : end;
    const line = text.slice(at, lineEnd);
    const marker = fenceOpen.exec(line)?.[1];
    if (fence === null) {
      if (marker) fence = marker;
      else if (line.trim().length === 0 && end >= 0 && at > start) {
        parts.push(text.slice(start, end + 1));
        start = end + 1;
      }
    } else if (marker && marker[0] === fence[0] && marker.length >= fence.length && line.trim() === marker) {
      fence = null;
    }
    if (end < 0) break;
    at = end + 1;
  }
  if (start < text.length || parts.length === 0) parts.push(text.slice(start));
  return parts;
}
