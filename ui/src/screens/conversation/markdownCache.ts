// The Markdown of finished replies, kept parsed for as long as the
// conversation view lives: a turn scrolled out of view and back (or a session
// shown again) draws from here instead of parsing its text again. Entries are
// keyed by where the text stands (turn, block, part) and hold the text they
// were made from, so a changed text is never served stale. Bounded both in
// entries and in the characters they were parsed from; the least recently
// used go first.

import { createContext } from "react";

export interface CacheLimits {
  entries: number;
  chars: number;
}

/** Where the reply of block `blockId` of turn `turnId` is kept in the cache. */
export function replyCacheKey(turnId: string, blockId: string): string {
  return `${turnId}/${blockId}`;
}

/** About 200 turns of an everyday reply. */
export const MARKDOWN_CACHE_LIMITS: CacheLimits = { entries: 400, chars: 1_200_000 };

interface Entry<T> {
  text: string;
  /** What else the value was made from (the labels it shows). */
  variant: string;
  value: T;
}

export class ParsedCache<T> {
  private readonly entries = new Map<string, Entry<T>>();
  private chars = 0;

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

  set(key: string, text: string, variant: string, value: T): void {
    this.remove(key);
    if (text.length > this.limits.chars) return;
    this.entries.set(key, { text, variant, value });
    this.chars += text.length;
    for (const [oldest] of this.entries) {
      if (this.entries.size <= this.limits.entries && this.chars <= this.limits.chars) break;
      this.remove(oldest);
    }
  }

  get size(): number {
    return this.entries.size;
  }

  private remove(key: string): void {
    const entry = this.entries.get(key);
    if (entry === undefined) return;
    this.entries.delete(key);
    this.chars -= entry.text.length;
  }
}

/** The conversation view's cache of parsed replies; none outside it (a legal document parses each time). */
export const MarkdownCacheContext = createContext<ParsedCache<unknown> | null>(null);
