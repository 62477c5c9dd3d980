// Figures of the line diff's counts, printed by `npm run bench` in ui/ (not
// part of the test suites). Goal: an edit of 3,000 lines that changes every
// other one counts exactly (+1,500 −1,500) in under 50 ms; a comparison that
// passes the work budget ends within about as long.

import { bench, describe } from "vitest";

import { countLineChanges } from "../src/screens/blocks/lineDiff";

const everyOther = Array.from({ length: 3_000 }, (_, i) => `line ${i}`);
const everyOtherChanged = everyOther.map((line, i) => (i % 2 === 1 ? `changed ${i}` : line));

let seed = 11;
const random = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
const shuffled = () => Array.from({ length: 20_000 }, () => (random() < 0.5 ? "x" : "y")).join("\n");
const [shuffledOld, shuffledNew] = [shuffled(), shuffled()];

// Each round ends both texts with its own line, so no comparison is answered from the memo.
let round = 0;

describe("line diff counts", () => {
  bench("3,000 lines, every other one changed (exact)", () => {
    round += 1;
    const counts = countLineChanges(`${everyOther.join("\n")}\n${round}\n`, `${everyOtherChanged.join("\n")}\n${round}\n`);
    if (counts.added !== 1_500 || counts.removed !== 1_500 || counts.approximate) throw new Error(JSON.stringify(counts));
  });

  bench("20,000 lines of two kinds in random order (past the budget)", () => {
    round += 1;
    const counts = countLineChanges(`${shuffledOld}\n${round}\n`, `${shuffledNew}\n${round}\n`);
    if (!counts.approximate) throw new Error("expected an approximate count");
  });
});
