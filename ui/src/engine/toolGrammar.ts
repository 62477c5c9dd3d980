// The grammar the known tools' tables are written in (see toolOptions), and
// how a command's words are judged against one: which words are options,
// listed or not, which name a subcommand, and where the words stop being the
// tool's own.

import type { ShellWord } from "./shellWords";

/** How an option is given: alone, with a value (after "=" or as the next word), or with a value only after "=". */
type Arity = "flag" | "value" | "optional";

export interface Level {
  options: ReadonlyMap<string, Arity>;
  /** Numbers as options ("git log -5"). */
  numbers: boolean;
  /** The subcommands of this level: its first plain word must be one of them. */
  subs?: ReadonlyMap<string, Level>;
  /**
   * Where the words stop being the tool's own and become those of the
   * program it runs: after the first plain word (an interpreter's script, a
   * package script's name), or at once (all words go to the package script).
   */
  passOn?: "afterPlain" | "all";
  /** Options whose value names the program that takes the words after it ("python -m pytest"). */
  passOnAfter?: readonly string[];
  /** At most this many plain words ("git config" reads one key; a second word would set it). */
  maxPlain?: number;
  /**
   * Every word holding "=" that is no option sets one of the tool's variables
   * ("make CC=…", "X!=cmd", "SHELL:=…"), also after "--": such words ask.
   */
  noSettings?: boolean;
}

export interface ToolSpec {
  /**
   * "gnu": short options cluster ("-nw", "-n5") and long ones take "=value";
   * "whole": every option is one word, "-name" or "-name=value" (Go's flags,
   * npm's configuration).
   */
  style: "gnu" | "whole";
  root: Level;
  /** Options taken at every level, also under a subcommand the table does not know. */
  everywhere?: string;
}

export interface Tool extends Omit<ToolSpec, "everywhere"> {
  everywhere: ReadonlyMap<string, Arity>;
}

interface LevelSpec {
  subs?: Record<string, Level>;
  passOn?: Level["passOn"];
  passOnAfter?: readonly string[];
  maxPlain?: number;
  noSettings?: boolean;
}

/**
 * A level from its options, written "--flag", "--name=" (takes a value),
 * "--name?" (a value only after "="), "-n", "-n=" (short, with a value), and
 * "-#" (numbers). A subcommand's key may name its aliases: "install i add".
 */
export function level(options: string, spec: LevelSpec = {}): Level {
  const map = new Map<string, Arity>();
  let numbers = false;
  for (const word of options.split(/\s+/)) {
    if (word === "") continue;
    if (word === "-#") numbers = true;
    else if (word.endsWith("=")) map.set(word.slice(0, -1), "value");
    else if (word.endsWith("?")) map.set(word.slice(0, -1), "optional");
    else map.set(word, "flag");
  }
  let subs: Map<string, Level> | undefined;
  if (spec.subs) {
    subs = new Map();
    for (const [names, sub] of Object.entries(spec.subs)) for (const name of names.split(" ")) subs.set(name, sub);
  }
  return { options: map, numbers, subs, passOn: spec.passOn, passOnAfter: spec.passOnAfter, maxPlain: spec.maxPlain, noSettings: spec.noSettings };
}

/** A tool of its written form. */
export function compileTool(spec: ToolSpec): Tool {
  return { ...spec, everywhere: level(spec.everywhere ?? "").options };
}

/**
 * How many words an option takes here (1 or 2; 0 when it is not listed) and
 * the option that took them ("-m" of "-mpytest").
 */
function optionWords(tool: Tool, where: Level | null, word: string): [number, string] {
  const arity = (name: string): Arity | undefined => where?.options.get(name) ?? tool.everywhere.get(name);
  if (where?.numbers && /^-\d+$/.test(word)) return [1, word];
  if (tool.style === "whole" || word.startsWith("--")) {
    const equals = word.indexOf("=");
    const name = equals < 0 ? word : word.slice(0, equals);
    const found = arity(name);
    if (found === undefined || (found === "flag" && equals >= 0)) return [0, name];
    return [found === "value" && equals < 0 ? 2 : 1, name];
  }
  // A cluster of short options: each letter one, up to one that takes the rest as its value.
  for (let at = 1; at < word.length; at += 1) {
    const name = `-${word[at]}`;
    const found = arity(name);
    if (found === undefined) return [0, name];
    if (found === "flag") continue;
    return [found === "value" && at === word.length - 1 ? 2 : 1, name];
  }
  return [1, word];
}

/** True for a word the tool reads as an option: it begins with "-" and is not "-" alone. */
const isOptionWord = (text: string): boolean => text.startsWith("-") && text !== "-";

/**
 * True when the words of a command from `judgedFrom` on stay within what a
 * rule of `tool` (the word at `programAt`) may cover: every option listed as
 * harmless where it stands, every subcommand word listed, no word bash could
 * turn into another, no variable set. The words before `judgedFrom` are the
 * rule's own: they only say where the command is. A subcommand the table
 * does not know among them leaves the rest with the tool's options for every
 * level and plain words.
 *
 * An option that takes a value never takes a word the tool may read as an
 * option of its own: such a word is judged as one, and the option, having
 * taken no value, hands nothing on to another program. A table that lists an
 * option as taking the next word where the tool does not give it one thus
 * lets nothing slip past.
 */
export function staysWithin(tool: Tool, words: readonly ShellWord[], programAt: number, judgedFrom: number): boolean {
  let where: Level | null = tool.root;
  let plain = 0;
  let optionsEnded = false;
  for (let at = programAt + 1; at < words.length; at += 1) {
    const word = words[at]!;
    const judged = at >= judgedFrom;
    if (judged && word.expands) return false;
    if (word.text === "--" && !optionsEnded) {
      // A tool that reads settings among its words reads them after "--" too.
      if (!where?.noSettings) return !judged || where?.maxPlain === undefined;
      optionsEnded = true;
      continue;
    }
    if (isOptionWord(word.text) && !optionsEnded) {
      const [taken, name] = optionWords(tool, where, word.text);
      if (taken === 0) {
        if (judged) return false;
        continue;
      }
      if (taken === 2) {
        const value = words[at + 1];
        // "--" after an option that takes a value: the tool may read it as the value or as the end of its options.
        if (value !== undefined && value.text === "--" && at + 1 >= judgedFrom) return false;
        if (value === undefined || isOptionWord(value.text)) continue;
        at += 1;
        if (at >= judgedFrom && value.expands) return false;
      }
      if (where?.passOnAfter?.includes(name)) return true;
      continue;
    }
    if (where?.subs) {
      const next = where.subs.get(word.text.toLowerCase());
      if (next === undefined && judged) return false;
      where = next ?? null;
      plain = 0;
      if (where?.passOn === "all") return true;
      continue;
    }
    if (where?.passOn === "afterPlain") return true;
    if (judged && where?.noSettings && word.text.includes("=")) return false;
    plain += 1;
    if (judged && where?.maxPlain !== undefined && plain > where.maxPlain) return false;
  }
  return true;
}
