// The files a session changed, merged across its turns: one entry per path,
// from its state before the first change since the last rewind to its latest
// text; a path touched only by rewound turns is kept, marked rewound.

import type { FileChange, Snapshot, Turn } from "../../engine/turn";

export interface SessionChange {
  path: string;
  before: Snapshot | null;
  after: string;
  rewound: boolean;
}

export function mergeSessionChanges(turns: readonly Turn[]): SessionChange[] {
  const entries = new Map<string, SessionChange>();
  for (const turn of turns) {
    const rewound = turn.rewound === true;
    for (const change of turn.changes) {
      const entry = entries.get(change.path);
      if (rewound) {
        if (!entry) entries.set(change.path, { ...pick(change), rewound: true });
      } else if (entry && !entry.rewound) {
        entry.after = change.after;
      } else {
        entries.set(change.path, { ...pick(change), rewound: false });
      }
    }
  }
  return [...entries.values()];
}

function pick(change: FileChange): Omit<SessionChange, "rewound"> {
  return { path: change.path, before: change.before, after: change.after };
}

/** The text a change started from: a text snapshot's content, else null. */
export function oldTextOf(before: Snapshot | null): string | null {
  return before !== null && before.kind === "text" ? before.content : null;
}
