// The stored documents that a write replaces whole (settings, allow rules,
// the local document). A read that fails (the file is there but cannot be
// read) leaves the page's defaults in force, and the document is then
// written by nobody until a read of it succeeds: each write first tries the
// read again and, while it fails, is refused with the read's error. A read
// that succeeds puts the stored document in force instead, and the write,
// made from the defaults, is refused: a passing error never replaces the
// user's document with defaults.

import type { JsonValue } from "../json";
import { errorMessage } from "./storeFailure";

/** The answer of a write that gave way to the stored document it found. */
export class DocumentReloadedError extends Error {
  constructor(name: string) {
    super(`${name}: read again, not written`);
  }
}

/** A document whose last read failed, and the store's answer. */
export interface FailedRead {
  name: string;
  error: string;
}

export class ReadGuard {
  private readonly unread = new Map<string, string>();
  private watcher: ((failed: FailedRead[]) => void) | null = null;

  /** Forgets every failed read (a new page). */
  reset(): void {
    this.unread.clear();
    this.told();
  }

  /** Calls `watcher` with the documents whose last read failed, now and at every change. */
  watch(watcher: ((failed: FailedRead[]) => void) | null): void {
    this.watcher = watcher;
    this.told();
  }

  /** The store's answer to the document's last read, where that read failed; else null. */
  failure(name: string): string | null {
    return this.unread.get(name) ?? null;
  }

  /** Reads the document, noting whether the read failed. */
  async read(name: string, read: () => Promise<JsonValue>): Promise<JsonValue> {
    try {
      const value = await read();
      if (this.unread.delete(name)) this.told();
      return value;
    } catch (error) {
      this.unread.set(name, errorMessage(error));
      this.told();
      throw error;
    }
  }

  private told(): void {
    this.watcher?.([...this.unread].map(([name, error]) => ({ name, error })));
  }

  /** Writes the document, unless its last read failed (see above). */
  async write<T>(
    name: string,
    read: () => Promise<JsonValue>,
    reload: (stored: JsonValue) => void,
    write: () => Promise<T>,
  ): Promise<T> {
    if (!this.unread.has(name)) return write();
    reload(await this.read(name, read));
    throw new DocumentReloadedError(name);
  }
}

/** The page's one guard of its stored documents. */
export const storedDocuments = new ReadGuard();
