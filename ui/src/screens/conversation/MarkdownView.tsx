// A reply's Markdown (GitHub flavour), drawn safely: HTML in the text becomes
// plain text, images are never loaded (one with an address becomes a link),
// links never navigate the page and open only absolute http(s) addresses in
// the system browser, task-list boxes cannot be ticked. Code blocks are
// highlighted only when their fence names a language, after the parse and
// within a budget (CodeBlockView). Past the caps of markdownBudget the rest
// of a reply is plain text.

import { isValidElement, memo, useContext, useEffect, useMemo, useState, type ComponentProps, type ReactElement, type ReactNode } from "react";
import Markdown, { type Components, type ExtraProps } from "react-markdown";
import remarkGfm from "remark-gfm";

import { SystemApi } from "../../engine/wrappers";
import { CodeBlockView, type CopyLabels } from "./CodeBlockView";
import { MarkdownCacheContext, type ParsedCache } from "./markdownCache";
import { FIRST_DRAW_COST, PART_COST, planReply, replyParts, type ReplyPart, type ReplyPlan } from "./markdownBudget";
import { externalUrl, remarkDepthGuard, remarkHtmlAsText, settledParts } from "./markdownSafety";
import { estimatedHeight, HeldText, PlainPiece, PlainReply } from "./PlainReply";

export { CodeBlockView, type CopyLabels };

type ParserData = Record<string, unknown[] | undefined>;
// The GFM plug-in makes its parser extensions anew (and a serializer's, which
// drawing never uses) each time it is attached, which is once a part; they
// are made once here and attached as they are.
const gfmData: ParserData = {};
(remarkGfm as unknown as (this: { data(): ParserData }) => void).call({ data: () => gfmData });
function remarkGfmParser(this: unknown) {
  const data = (this as { data(): ParserData }).data();
  for (const name of ["micromarkExtensions", "fromMarkdownExtensions"]) (data[name] ??= []).push(...(gfmData[name] ?? []));
}

const remarkPlugins = [remarkDepthGuard, remarkGfmParser, remarkHtmlAsText];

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
    <Markdown remarkPlugins={remarkPlugins} components={components}>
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
const planKey = (store: Pick<PartStore, "key">) => `${store.key}#plan`;

/**
 * Replies this long are planned once, the plan kept with their parts; drawn
 * while others are drawn too, they stand in with their height in their first
 * frame.
 */
const LONG_REPLY_CHARS = 50_000;

/** A finished reply's plan, kept with its parts when it is long: planned once for its drawings and its parse ahead. */
function keptPlan(text: string, store: Pick<PartStore, "cache" | "key"> | null): ReplyPlan {
  if (store === null || text.length < LONG_REPLY_CHARS) return planReply(text);
  const kept = store.cache.get(planKey(store), text, "") as ReplyPlan | undefined;
  if (kept !== undefined) return kept;
  const plan = planReply(text);
  store.cache.set(planKey(store), text, "", plan, 8 * (plan.boundaries.length + plan.costs.length));
  return plan;
}
const labelsVariant = (labels: CopyLabels) => `${labels.copy}\u0000${labels.copied}`;

/** About what one element of a parsed reply holds: the element, its properties and the syntax-tree node some keep. */
const ELEMENT_BYTES = 200;

/** About how many bytes a parsed part holds: its elements and the characters of its text. */
function parsedBytes(parsed: ReactNode): number {
  let bytes = 0;
  const stack: unknown[] = [parsed];
  while (stack.length > 0) {
    const node = stack.pop();
    if (typeof node === "string") bytes += 2 * node.length;
    else if (Array.isArray(node)) for (const child of node as unknown[]) stack.push(child);
    else if (isValidElement<{ children?: ReactNode }>(node)) {
      bytes += ELEMENT_BYTES;
      stack.push(node.props.children);
    }
  }
  return bytes;
}

/** Parses one part of a finished reply as it is drawn, and keeps it. */
function parseAndKeep(text: string, components: Components, store: PartStore, index: number): ReactElement {
  const parsed = Markdown({ children: text, remarkPlugins, components });
  store.cache.set(partKey(store, index), text, store.variant, parsed, parsedBytes(parsed));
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
function markdownParts(markdown: string, plan: ReplyPlan, live: boolean): ReplyPart[] {
  if (!live) return replyParts(markdown, plan);
  const parts: ReplyPart[] = [];
  let offset = 0;
  for (const part of settledParts(markdown)) {
    parts.push(...replyParts(part, plan, offset));
    offset += part.length;
  }
  return parts;
}

/**
 * How many parts after the first `from` one task draws as Markdown: those
 * within `budget` of cost, and at least one. A part kept parsed costs half:
 * it is drawn, not parsed.
 */
function partsWithin(parts: readonly ReplyPart[], from: number, budget: number, kept: (index: number) => boolean, keptOnly = false): number {
  let count = 0;
  let cost = 0;
  while (from + count < parts.length) {
    const index = from + count;
    const isKept = kept(index);
    if (keptOnly && !isKept) break;
    const partCost = isKept ? parts[index]!.cost / 2 : parts[index]!.cost;
    if (count > 0 && cost + partCost > budget) break;
    cost += partCost;
    count += 1;
  }
  return count;
}

/**
 * One part of a long reply's Markdown, laid out only near the screen (as its
 * plain pieces are), standing in with about its plain text's height until
 * then: a long reply drawn above the view costs no layout at each part drawn.
 */
function MarkdownPiece({ text, children }: { text: string; children: ReactNode }) {
  return (
    <div className="md-part" style={{ contentVisibility: "auto", containIntrinsicSize: `auto ${estimatedHeight(text)}px` }}>
      {children}
    </div>
  );
}

/**
 * The parts of a finished reply: the first frame draws its first parts as
 * Markdown, within `FIRST_DRAW_COST`, and the others as plain text, which
 * then become Markdown a few a task, so that a long reply never holds the
 * page for long. A `defer`red reply draws in its first frame only those of
 * its first parts that are kept parsed from an earlier showing.
 */
function FinishedParts({ parts, components, store, defer }: { parts: ReplyPart[]; components: Components; store: PartStore | null; defer: boolean }) {
  const kept = (index: number) => store !== null && store.cache.has(partKey(store, index), parts[index]!.text, store.variant);
  const [drawn, setDrawn] = useState(() => partsWithin(parts, 0, FIRST_DRAW_COST, kept, defer));
  useEffect(() => {
    if (drawn >= parts.length) return;
    const next = setTimeout(() => setDrawn((count) => count + partsWithin(parts, count, PART_COST, kept)), 0);
    return () => clearTimeout(next);
  }, [drawn, parts]);
  const drawnPart = (part: ReplyPart, index: number) =>
    store !== null ? (
      <KeptMarkdownPart key={index} text={part.text} components={components} store={store} index={index} />
    ) : (
      <MarkdownPart key={index} text={part.text} components={components} />
    );
  return (
    <>
      {parts.map((part, index) =>
        index >= drawn ? (
          <PlainPiece key={index} text={part.text} />
        ) : parts.length === 1 ? (
          drawnPart(part, index)
        ) : (
          <MarkdownPiece key={index} text={part.text}>
            {drawnPart(part, index)}
          </MarkdownPiece>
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
    // A long reply drawn beside others stands in with its height in the first frame, and is
    // planned and drawn in the task after.
    const [held, setHeld] = useState(() => defer && !live && text.length > LONG_REPLY_CHARS);
    useEffect(() => {
      if (!held) return;
      const next = setTimeout(() => setHeld(false), 0);
      return () => clearTimeout(next);
    }, [held]);
    const plan = useMemo(() => (held ? null : live ? planReply(text) : keptPlan(text, store)), [text, held, live, store]);
    const parts = useMemo(() => (plan === null ? [] : markdownParts(text.slice(0, plan.end), plan, live)), [text, plan, live]);
    if (plan === null) {
      return (
        <div className="md">
          <HeldText text={text} />
        </div>
      );
    }
    return (
      <div className="md">
        {live ? (
          parts.map((part, index) => <MarkdownPart key={index} text={part.text} components={components} />)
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
 * given, a part at a time and a few milliseconds a task, so that scrolling
 * to them draws them from the cache; stops once what it parsed would fill
 * half of the cache (the other half is for what is drawn). A text that
 * fails to parse is left to its drawing (and its boundary). Returns a
 * function that stops it; `done` is called once it has stopped by itself.
 */
export function keepRepliesParsed(cache: ParsedCache<unknown>, replies: readonly ReplyToKeep[], labels: CopyLabels, done?: () => void): () => void {
  const variant = labelsVariant(labels);
  const components = makeComponents(labels);
  const budget = cache.limits.bytes / 2;
  let used = 0;
  let next = 0;
  /** The parts of the reply being parsed, and the next of them. */
  let current: { key: string; parts: ReplyPart[]; next: number } | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const work = () => {
    const until = performance.now() + KEEP_SLICE_MS;
    while (used < budget && performance.now() < until) {
      if (current === null || current.next >= current.parts.length) {
        if (next >= replies.length) break;
        const { key, text } = replies[next]!;
        next += 1;
        if (typeof text !== "string") continue;
        const plan = keptPlan(text, { cache, key });
        current = { key, parts: markdownParts(text.slice(0, plan.end), plan, false), next: 0 };
        continue;
      }
      const index = current.next;
      const part = current.parts[index]!.text;
      current.next += 1;
      const store = { cache, key: current.key, variant };
      if (!cache.has(partKey(store, index), part, variant)) {
        try {
          parseAndKeep(part, components, store, index);
        } catch {
          // Drawn, it falls back to plain text.
        }
      }
      used += cache.bytesOf(partKey(store, index));
    }
    const more = (next < replies.length || (current !== null && current.next < current.parts.length)) && used < budget;
    timer = more ? setTimeout(work, 0) : null;
    if (!more) done?.();
  };
  timer = setTimeout(work, 0);
  return () => {
    if (timer !== null) clearTimeout(timer);
  };
}
