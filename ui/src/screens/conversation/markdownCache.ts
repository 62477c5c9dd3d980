// The Markdown of finished replies, kept parsed for as long as the
// conversation view lives: a turn scrolled out of view and back (or a session
// shown again) draws from here instead of parsing its text again. Entries are
// keyed by where the text stands (turn, block, part) and hold the text they
// were made from, so a changed text is never served stale. Bounded both in
// entries and in the size of what they hold (a short text may become a great
// deal: a table row of one letter is padded to every column); the least
// recently used go first.

import { createContext } from "react";

export interface CacheLimits {
  entries: number;
  /** About how many bytes the values may hold together, as their makers estimate them. */
  bytes: number;
}

/** Where the reply of block `blockId` of turn `turnId` is kept in the cache. */
export function replyCacheKey(turnId: string, blockId: string): string {
  return `${turnId}/${blockId}`;
}

/** Some hundreds of turns of everyday replies (a part holds about a page of one); fewer that became a great deal. */
export const MARKDOWN_CACHE_LIMITS: CacheLimits = { entries: 1_000, bytes: 48 * 1024 * 1024 };

interface Entry<T> {
  text: string;
  /** What else the value was made from (the labels it shows). */
  variant: string;
  value: T;
  bytes: number;
}

export class ParsedCache<T> {
  private readonly entries = new Map<string, Entry<T>>();
  private bytes = 0;

  constructor(readonly limits: CacheLimits = MARKDOWN_CACHE_LIMITS) {}

  /** The value made from `text` (and `variant`) at `key`, if it is kept; it becomes the most recent. */
  get(key: string, text: string, variant: string): T | undefined {
    const entry = this.entries.get(key);
    if (entry === undefined || entry.text !== text || entry.variant !== variant) return undefined;
    this.entries.delete(key);
    this.entries.set(key, entry);
    return entry.value;
  }

  has(key: string, text: string, variant: string): boolean {
    const entry = this.entries.get(key);
    return entry !== undefined && entry.text === text && entry.variant === variant;
  }

  /** Keeps `value`, made from `text` and `variant`, at `key`; `bytes` is about what it holds (its text included). */
  set(key: string, text: string, variant: string, value: T, bytes: number): void {
    this.remove(key);
    const size = Math.max(bytes, 2 * text.length);
    if (size > this.limits.bytes) return;
    this.entries.set(key, { text, variant, value, bytes: size });
    this.bytes += size;
    for (const [oldest] of this.entries) {
      if (this.entries.size <= this.limits.entries && this.bytes <= this.limits.bytes) break;
      this.remove(oldest);
    }
  }

  /** About how many bytes the value at `key` holds; 0 when none is kept there. */
  bytesOf(key: string): number {
    return this.entries.get(key)?.bytes ?? 0;
  }

  get size(): number {
    return this.entries.size;
  }

  private remove(key: string): void {
    const entry = this.entries.get(key);
    if (entry === undefined) return;
    this.entries.delete(key);
    this.bytes -= entry.bytes;
  }
}

/** The conversation view's cache of parsed replies; none outside it (a legal document parses each time). */
export const MarkdownCacheContext = createContext<ParsedCache<unknown> | null>(null);
