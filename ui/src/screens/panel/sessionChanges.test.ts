import { describe, expect, it } from "vitest";

import type { FileChange, Snapshot, Turn } from "../../engine/turn";
import { mergeSessionChanges } from "./sessionChanges";

const text = (content: string): Snapshot => ({ kind: "text", content });
const turn = (changes: FileChange[], rewound = false): Turn => ({
  id: Math.random().toString(16).slice(2),
  prompt: "p",
  startedAt: 0,
  status: "done",
  blocks: [],
  credits: 0,
  changes,
  kind: "normal",
  ...(rewound ? { rewound } : {}),
});

describe("mergeSessionChanges", () => {
  it.each([
    [
      "two turns editing one file give one entry from before the first to after the second",
      [turn([{ path: "a.ts", before: text("1"), after: "2" }]), turn([{ path: "a.ts", before: text("2"), after: "3" }])],
      [{ path: "a.ts", before: text("1"), after: "3", rewound: false }],
    ],
    [
      "a file only a rewound turn touched stays, marked rewound",
      [turn([{ path: "a.ts", before: text("1"), after: "2" }], true), turn([{ path: "b.ts", before: null, after: "b" }])],
      [
        { path: "a.ts", before: text("1"), after: "2", rewound: true },
        { path: "b.ts", before: null, after: "b", rewound: false },
      ],
    ],
    [
      "a later turn replaces a rewound entry in its place, from its own snapshot",
      [
        turn([{ path: "a.ts", before: text("1"), after: "2" }], true),
        turn([{ path: "z.ts", before: null, after: "z" }]),
        turn([{ path: "a.ts", before: text("1b"), after: "3" }]),
      ],
      [
        { path: "a.ts", before: text("1b"), after: "3", rewound: false },
        { path: "z.ts", before: null, after: "z", rewound: false },
      ],
    ],
    [
      "a rewound turn after a live entry leaves it as it is",
      [turn([{ path: "a.ts", before: null, after: "2" }]), turn([{ path: "a.ts", before: text("2"), after: "9" }], true)],
      [{ path: "a.ts", before: null, after: "2", rewound: false }],
    ],
  ])("%s", (_name, turns, expected) => {
    expect(mergeSessionChanges(turns)).toEqual(expected);
  });
});
