import { describe, expect, it } from "vitest";

import { shellWords } from "./shellWords";

describe("a command's words as bash reads them", () => {
  it.each<[string, [string, string, boolean][] | null]>([
    ["  git\tlog  -n 5 ", [["git", "git", false], ["log", "log", false], ["-n", "-n", false], ["5", "5", false]]],
    [`git log --format='%h %s'`, [["git", "git", false], ["log", "log", false], [`--format='%h %s'`, "--format=%h %s", false]]],
    [`a "--out"put=x \\--b 'c'"d"\\ e`, [["a", "a", false], [`"--out"put=x`, "--output=x", false], ["\\--b", "--b", false], [`'c'"d"\\ e`, "cd e", false]]],
    [`a "x\\"y\\\\z\\q"`, [["a", "a", false], [`"x\\"y\\\\z\\q"`, 'x"y\\z\\q', false]]],
    // What bash may still turn into other words.
    ["a $X '$Y' \"$Z\" b*", [["a", "a", false], ["$X", "$X", true], ["'$Y'", "$Y", false], ['"$Z"', "$Z", true], ["b*", "b*", true]]],
    ["a '[x]' ? \\*", [["a", "a", false], ["'[x]'", "[x]", false], ["?", "?", true], ["\\*", "*", false]]],
    // A home folder: "~" at a word's start, or after the "=" or a ":" of a word that looks like a setting.
    ["a ~ ~/.ssh ~root a=~/x A+=b:~/y", [["a", "a", false], ["~", "~", true], ["~/.ssh", "~/.ssh", true], ["~root", "~root", true], ["a=~/x", "a=~/x", true], ["A+=b:~/y", "A+=b:~/y", true]]],
    ["a '~' \\~ x~ --file=~/x a=\\~ 1a=~/x", [["a", "a", false], ["'~'", "~", false], ["\\~", "~", false], ["x~", "x~", false], ["--file=~/x", "--file=~/x", false], ["a=\\~", "a=~", false], ["1a=~/x", "1a=~/x", false]]],
    // A comment ends the words; "#" inside a word does not.
    ["a b#c # --output=x", [["a", "a", false], ["b#c", "b#c", false]]],
    ["# all of it", []],
    // What bash refuses.
    ["a 'b", null],
    ['a "b', null],
    ["a b\\", null],
  ])("%j", (command, expected) => {
    const words = shellWords(command);
    expect(words === null ? null : words.map((word) => [word.raw, word.text, word.expands])).toEqual(expected);
  });
});

// Words bash may turn into the names of files: a "*", "?" or "[" outside quotes.
describe("a command's globs", () => {
  it("are the words with a glob character outside quotes", () => {
    const words = shellWords(`a *.txt '*' "x?" \\* b[0] $X ~ src/?`)!;
    expect(words.map((word) => [word.raw, word.globs])).toEqual([
      ["a", false], ["*.txt", true], ["'*'", false], ['"x?"', false], ["\\*", false], ["b[0]", true], ["$X", false], ["~", false], ["src/?", true],
    ]);
  });
});
