// A reply's Markdown (GitHub flavour), drawn safely: HTML in the text becomes
// plain text, images are never loaded (one with an address becomes a link),
// links never navigate the page and open only absolute http(s) addresses in
// the system browser, task-list boxes cannot be ticked. Code blocks are
// highlighted only when their fence names a language. Past the caps of
// markdownBudget the rest of a reply is plain text.

import {
  Children,
  isValidElement,
  memo,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ComponentProps,
  type ReactElement,
  type ReactNode,
} from "react";
import Markdown, { type Components, type ExtraProps, type Options } from "react-markdown";
import rehypeHighlight from "rehype-highlight";
import remarkGfm from "remark-gfm";

import { SystemApi } from "../../engine/wrappers";
import { CopyButton } from "./CopyButton";
import { MarkdownCacheContext, type ParsedCache } from "./markdownCache";
import { FIRST_DRAW_CHARS, planReply, replyParts } from "./markdownBudget";
import { externalUrl, remarkDepthGuard, remarkHtmlAsText, settledParts } from "./markdownSafety";
import { PlainPiece, PlainReply } from "./PlainReply";

export interface CopyLabels {
  copy: string;
  copied: string;
}

const remarkPlugins = [remarkDepthGuard, remarkGfm, remarkHtmlAsText];
// Code is highlighted only in the language its fence names; none is guessed.
// One highlighter serves every drawing: the plugin builds one with all its
// languages each time it is attached, and a grammar is compiled once per
// highlighter, so a fresh one per drawn part would repeat both.
const highlightCode = rehypeHighlight({ detect: false });
const rehypePlugins: Options["rehypePlugins"] = [() => highlightCode];

/** Opens an absolute http(s) address in the system browser; anything else does nothing. */
function openLink(href: string | undefined): void {
  const url = externalUrl(href);
  if (url !== null) void SystemApi.openExternal(url).catch(() => undefined);
}

function MarkdownLink({ href, children, node: _node, title: _title, ...rest }: ComponentProps<"a"> & ExtraProps) {
  return (
    <a
      {...rest}
      href={href}
      title={href}
      onClick={(event) => {
        event.preventDefault();
        openLink(href);
      }}
      onAuxClick={(event) => {
        event.preventDefault();
        if (event.button === 1) openLink(href);
      }}
    >
      {children}
    </a>
  );
}

function MarkdownImage({ src, alt }: ComponentProps<"img"> & ExtraProps) {
  if (typeof src !== "string" || src.length === 0) return null;
  return <MarkdownLink href={src}>{alt || src}</MarkdownLink>;
}

function TaskBox({ node: _node, type, checked }: ComponentProps<"input"> & ExtraProps) {
  return <input type={type} checked={checked === true} disabled readOnly />;
}

function TableFrame({ node: _node, ...rest }: ComponentProps<"table"> & ExtraProps) {
  return (
    <div className="table-wrap">
      <table {...rest} />
    </div>
  );
}

/** The language named by a code element's class, or null. */
function codeLanguage(children: ReactNode): string | null {
  const first = Children.toArray(children)[0];
  if (!isValidElement<{ className?: unknown }>(first)) return null;
  const className = first.props.className;
  const match = typeof className === "string" ? /language-([\w+#-]+)/.exec(className) : null;
  return match ? match[1]! : null;
}

/** Code blocks this long are laid out only near the screen, standing in with their exact height. */
const LAZY_CODE_LINES = 40;
/** 12.5 px text with a line height of 1.625; lines never wrap. */
const CODE_LINE_PX = 20.3125;

interface TreeNode {
  type: string;
  value?: string;
  children?: TreeNode[];
}

/** The line breaks in a code block's text (its fence's text ends with one). */
function lineCount(node: TreeNode | undefined): number {
  if (!node) return 0;
  if (node.type === "text") return node.value?.match(/\n/g)?.length ?? 0;
  return (node.children ?? []).reduce((sum, child) => sum + lineCount(child), 0);
}

/** A code block: a header with its language ("kod" without one) and a copy button, then the code. */
export function CodeBlockView({ children, labels, lines = 0 }: { children?: ReactNode; labels: CopyLabels; lines?: number }) {
  const code = useRef<HTMLPreElement>(null);
  return (
    <div data-code-block="" className="my-3 overflow-hidden rounded-lg border border-line bg-code">
      <div className="flex items-center gap-2 border-b border-line bg-code-head px-3 py-1 text-[11.5px] text-subtle">
        <span className="h-1.5 w-1.5 rounded-full bg-primary/70" aria-hidden="true" />
        <span data-code-language="" className="font-mono">
          {codeLanguage(children) ?? "kod"}
        </span>
        <span className="flex-1" />
        <CopyButton text={() => code.current?.textContent ?? ""} label={labels.copy} copiedLabel={labels.copied} />
      </div>
      <pre
        ref={code}
        className="thin-scroll overflow-x-auto px-3.5 py-2.5 font-mono text-[12.5px] leading-relaxed"
        style={lines >= LAZY_CODE_LINES ? { contentVisibility: "auto", containIntrinsicSize: `auto ${lines * CODE_LINE_PX + 20}px` } : undefined}
      >
        {children}
      </pre>
    </div>
  );
}

/** The elements a reply's Markdown is drawn with, for its copy button's labels. */
function makeComponents(labels: CopyLabels): Components {
  const stable = { copy: labels.copy, copied: labels.copied };
  return {
    a: MarkdownLink,
    img: MarkdownImage,
    input: TaskBox,
    table: TableFrame,
    pre: ({ children, node }) => (
      <CodeBlockView labels={stable} lines={lineCount(node)}>
        {children}
      </CodeBlockView>
    ),
  };
}

function useComponents(labels: CopyLabels): Components {
  const { copy, copied } = labels;
  return useMemo(() => makeComponents({ copy, copied }), [copy, copied]);
}

/** One part of a reply, drawn again only when its text changes. */
const MarkdownPart = memo(function MarkdownPart({ text, components }: { text: string; components: Components }) {
  return (
    <Markdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} components={components}>
      {text}
    </Markdown>
  );
});

/** Where a finished reply's parts are kept parsed: the cache, the reply's place in it, and what its labels read. */
interface PartStore {
  cache: ParsedCache<unknown>;
  key: string;
  variant: string;
}

const partKey = (store: Pick<PartStore, "key">, index: number) => `${store.key}#${index}`;
const labelsVariant = (labels: CopyLabels) => `${labels.copy}\u0000${labels.copied}`;

/** Parses one part of a finished reply as it is drawn, and keeps it. */
function parseAndKeep(text: string, components: Components, store: PartStore, index: number): ReactElement {
  const parsed = Markdown({ children: text, remarkPlugins, rehypePlugins, components });
  store.cache.set(partKey(store, index), text, store.variant, parsed);
  return parsed;
}

/**
 * One part of a finished reply, taken from the cache when it is kept there
 * parsed, else parsed (a text that fails to parse throws here, to the
 * reply's boundary, as it would when drawn) and kept.
 */
const KeptMarkdownPart = memo(function KeptMarkdownPart({
  text,
  components,
  store,
  index,
}: {
  text: string;
  components: Components;
  store: PartStore;
  index: number;
}) {
  const key = partKey(store, index);
  return (store.cache.get(key, text, store.variant) as ReactElement | undefined) ?? parseAndKeep(text, components, store, index);
});

/**
 * The parts the Markdown of a reply is parsed in: a live reply's settled
 * parts (see `settledParts`), each long one cut further where a new block
 * begins; a finished reply whole, or a long one in parts (see `replyParts`).
 */
function markdownParts(markdown: string, boundaries: readonly number[], live: boolean): string[] {
  if (!live) return replyParts(markdown, boundaries);
  const parts: string[] = [];
  let offset = 0;
  for (const part of settledParts(markdown)) {
    parts.push(...replyParts(part, boundaries, offset));
    offset += part.length;
  }
  return parts;
}

/** How many parts the first frame draws as Markdown: those within `FIRST_DRAW_CHARS`, and at least one. */
function firstDrawn(parts: readonly string[]): number {
  let count = 0;
  let chars = 0;
  while (count < parts.length && (count === 0 || chars + parts[count]!.length <= FIRST_DRAW_CHARS)) {
    chars += parts[count]!.length;
    count += 1;
  }
  return count;
}

/**
 * The parts of a finished reply: the first frame draws its first parts as
 * Markdown (and every part kept parsed from an earlier showing) and the
 * others as plain text, which then become Markdown one part a task, so that
 * a long reply never holds the page for long. A `defer`red reply draws only
 * its kept parts as Markdown in the first frame.
 */
function FinishedParts({ parts, components, store, defer }: { parts: string[]; components: Components; store: PartStore | null; defer: boolean }) {
  const [drawn, setDrawn] = useState(() => {
    let kept = 0;
    while (store !== null && kept < parts.length && store.cache.has(partKey(store, kept), parts[kept]!, store.variant)) kept += 1;
    return defer ? kept : Math.max(kept, firstDrawn(parts));
  });
  useEffect(() => {
    if (drawn >= parts.length) return;
    const next = setTimeout(() => setDrawn((count) => count + 1), 0);
    return () => clearTimeout(next);
  }, [drawn, parts.length]);
  return (
    <>
      {parts.map((part, index) =>
        index >= drawn ? (
          <PlainPiece key={index} text={part} />
        ) : store !== null ? (
          <KeptMarkdownPart key={index} text={part} components={components} store={store} index={index} />
        ) : (
          <MarkdownPart key={index} text={part} components={components} />
        ),
      )}
    </>
  );
}

/**
 * Re-renders only when the text, a label or `live` changes. A live reply
 * (still streaming) is drawn in parts so that only its growing end is parsed
 * again as it arrives; a long finished one part by part (`FinishedParts`).
 * Inside the conversation view a finished reply's parsed parts are kept
 * under `cacheKey` (its turn and block), and a reply drawn while others are
 * drawn too (`defer`) is parsed in the tasks after its first frame unless it
 * is kept parsed already.
 */
export const MarkdownView = memo(
  function MarkdownView({
    text,
    labels,
    live = false,
    cacheKey,
    defer = false,
  }: {
    text: string;
    labels: CopyLabels;
    live?: boolean;
    cacheKey?: string;
    defer?: boolean;
  }) {
    const components = useComponents(labels);
    const cache = useContext(MarkdownCacheContext);
    const store = useMemo<PartStore | null>(
      () => (cache !== null && cacheKey !== undefined ? { cache, key: cacheKey, variant: labelsVariant(labels) } : null),
      [cache, cacheKey, labels.copy, labels.copied],
    );
    const plan = useMemo(() => planReply(text), [text]);
    const parts = useMemo(() => markdownParts(text.slice(0, plan.end), plan.boundaries, live), [text, plan, live]);
    return (
      <div className="md">
        {live ? (
          parts.map((part, index) => <MarkdownPart key={index} text={part} components={components} />)
        ) : (
          <FinishedParts parts={parts} components={components} store={store} defer={defer} />
        )}
        {plan.end < text.length ? <PlainReply text={text.slice(plan.end)} note="turn.plainRest" /> : null}
      </div>
    );
  },
  (before, after) =>
    before.text === after.text &&
    before.live === after.live &&
    before.cacheKey === after.cacheKey &&
    before.defer === after.defer &&
    before.labels.copy === after.labels.copy &&
    before.labels.copied === after.labels.copied,
);

/** A finished reply to keep parsed ahead of its drawing: its text and its place in the cache (as `cacheKey` of `MarkdownView`). */
export interface ReplyToKeep {
  key: string;
  text: string;
}

/** Main-thread time one task of `keepRepliesParsed` takes at most, give or take one part. */
const KEEP_SLICE_MS = 8;

/**
 * Parses finished replies into the cache in the background, in the order
 * given, a few milliseconds a task, so that scrolling to them draws them
 * from the cache; stops once they would fill half of its characters (the
 * other half is for what is drawn). A text that fails to parse is left to
 * its drawing (and its boundary). Returns a function that stops it.
 */
export function keepRepliesParsed(cache: ParsedCache<unknown>, replies: readonly ReplyToKeep[], labels: CopyLabels): () => void {
  const store: Omit<PartStore, "key"> = { cache, variant: labelsVariant(labels) };
  const components = makeComponents(labels);
  const budget = cache.limits.chars / 2;
  let used = 0;
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const work = () => {
    const until = performance.now() + KEEP_SLICE_MS;
    while (next < replies.length && used < budget && performance.now() < until) {
      const { key, text } = replies[next]!;
      next += 1;
      if (typeof text !== "string") continue;
      const plan = planReply(text);
      markdownParts(text.slice(0, plan.end), plan.boundaries, false).forEach((part, index) => {
        used += part.length;
        if (cache.has(partKey({ key }, index), part, store.variant)) return;
        try {
          parseAndKeep(part, components, { ...store, key }, index);
        } catch {
          // Drawn, it falls back to plain text.
        }
      });
    }
    timer = next < replies.length && used < budget ? setTimeout(work, 0) : null;
  };
  timer = setTimeout(work, 0);
  return () => {
    if (timer !== null) clearTimeout(timer);
  };
}
