// The grammar the known tools' tables are written in (see toolOptions), and
// how a command's words are judged against one: which words are options,
// listed or not, which name a subcommand, which are the tool's arguments, and
// where the words stop being the tool's own.

import type { ShellWord } from "./shellWords";

/** How an option is given: alone, with a value (after "=" or as the next word), or with a value only after "=". */
type Arity = "flag" | "value" | "optional";

/** What the tool does with the plain words (those that are no option) of a level. */
export type Plain =
  /** The first plain word names a subcommand: one the table does not list leaves the command unjudged. */
  | { kind: "subcommands"; subs: ReadonlyMap<string, Level> }
  /** The tool's own arguments (paths, revisions, names): each is judged by the rules below. */
  | Arguments
  /**
   * The words are those of another program: the one the first plain word
   * names ("plain"), or the one the level itself names, a package script
   * ("here"). That program is judged as the first word of a command is: with
   * `onPath`, the word names a program found on the PATH or a module, whose
   * own table judges the words after it; any other program is given its
   * words only exactly. With `readsOptions`, the tool goes on reading its own
   * options after it, up to "--": the program is given the plain words and
   * those after "--".
   */
  | { kind: "program"; from: "plain" | "here"; onPath: boolean; readsOptions: boolean };

export interface Arguments {
  kind: "arguments";
  /** At most this many plain words ("git config" reads one key; a second word would set it). */
  maxPlain?: number;
  /**
   * Every word holding "=" sets one of the tool's variables ("make CC=…",
   * "X!=cmd", "SHELL:=…"), also after "--": such words ask.
   */
  noSettings?: boolean;
  /**
   * The words name files the tool reads or writes (or packages it may take
   * from a folder): one that names a place outside the project (absolute,
   * from "~", or climbing out with "..", whole or after an "=") asks, as the
   * file tools keep to the project.
   */
  inProject?: boolean;
  /**
   * Characters that make the tool read a plain word beginning with one as a
   * switch (git push's "+" forced update and ":" deletion, MSBuild's "/p:" and
   * "@file"): such a word asks.
   */
  switches?: string;
  /** The only plain words the tool may be given: each one names a step it runs (mvn's phases and goals). */
  words?: ReadonlySet<string>;
  /**
   * A check every plain word must pass (kubectl get's resources, of which the
   * secrets print what they keep), given the level's plain words before it
   * (a refspec of "git fetch" after the remote it takes from).
   */
  plainCheck?: PlainCheck;
  /**
   * Every plain word holds a ".", as a configuration key does ("user.name");
   * a word without one may name a subcommand of a later version of the tool
   * ("git config edit" opens the editor).
   */
  dotted?: boolean;
  /**
   * Each plain word names a target, task or project the tool runs ("make
   * test", "gradle publish"): a rule that names more than the tool covers no
   * other target named after its words.
   */
  targets?: boolean;
  /**
   * The first plain word names the remote the tool sends to or takes from
   * ("git push origin"): a rule covers only the remote it names, "origin"
   * where it names none. The words after it name the branches sent or taken
   * (refspecs): a rule that names one covers no other ("git push origin main"
   * does not cover "git push origin main HEAD:release").
   */
  remote?: boolean;
  /**
   * The words are git's pathspecs or revisions: one with magic (":/",
   * ":(top)", ":!x") or of a revision's tree ("HEAD:x") is a path from the
   * repository's top, which may lie outside the project: it asks.
   */
  pathspecs?: boolean;
  /** A word naming an address ("https://…") names code from outside the project: it asks. */
  noAddresses?: boolean;
  /**
   * The words name files the tool moves, the last where they go ("git mv"): a word that names one of the files a
   * known tool reads to choose the programs it runs, or where one would go (a folder a moved word's name makes one:
   * "git mv src/pip.py ." gives the root a pip.py), asks, as an edit of that file does.
   */
  moves?: boolean;
  /**
   * The words are revisions of a command that prints any object they name
   * ("git show", "git cat-file") or fetches or pushes one by its name: a word that may name an object other than
   * a commit, by its id ("d97c5ea", also in a range or a refspec) or peeled ("v1^{}",
   * "HEAD^{tree}"), may be a file anywhere in the repository, outside the
   * project: it asks. A commit's name ("HEAD~1", "main", "v1.0") stays.
   */
  objectIds?: boolean;
  /**
   * After "--": "exact" when the words go to another program no table knows
   * (the test binary of "go test", MSBuild of "dotnet build"), so that "--"
   * asks; else the level whose options that program may be given (the
   * compiler's lint levels of "cargo clippy").
   */
  afterEnd?: "exact" | Level;
}

/** True for a value an option may take; a value it may not take asks. */
export type ValueCheck = (value: string) => boolean;

/** True for a plain word a level may be given after the plain words `before` (see `Arguments.plainCheck`). */
export type PlainCheck = (word: string, before: readonly string[]) => boolean;

export interface Level {
  options: ReadonlyMap<string, Arity>;
  /** Numbers as options ("git log -5"). */
  numbers: boolean;
  plain: Plain;
  /** Options whose value names the program that takes the words after it ("python -m pytest"). */
  passOnAfter?: readonly string[];
  /**
   * The names such a value may give that run the known tool of that name
   * ("pip" of "python -m pip"), whose table judges the words after it. Any
   * other module or file is no tool of that name ("python -m cat" runs the
   * project's cat.py): it is given its words only exactly.
   */
  tools?: ReadonlySet<string>;
  /** By option: the values it may take ("-W" a warning filter whose category is no module to import). */
  values?: ReadonlyMap<string, ValueCheck>;
  /**
   * Options that name the target, binary, project or package the tool runs
   * ("cargo run --bin", "npm test -w"): a rule that names more than the tool
   * covers none of them after its words.
   */
  targetOptions?: ReadonlySet<string>;
  /**
   * On a level whose first word names the remote (see `Arguments.remote`),
   * options read as a remote ("git fetch --multiple", after which every word
   * is one) or as branches sent ("git push --all"): a rule covers them after
   * its words as it would such a word.
   */
  remoteOptions?: ReadonlyMap<string, "remote" | "refspec">;
  /**
   * "exact": the level's words decide what the subcommand changes ("git
   * restore --staged a" against "git restore ."): a rule with words after the
   * subcommand covers only its exact command, and one is offered so.
   */
  offer?: "exact";
  /**
   * Options one of which the command needs to end ("docker compose up" runs
   * in the foreground until stopped, "-d" in the background): without one it
   * never ends, and no table knows it. One may need others beside it, all of
   * them given ("git merge --ff-only" stays a fast-forward with
   * "--no-autostash" alone, a user's "merge.autoStash" merging the stash back).
   * A command that gives the first of such a group without the others only
   * looks like one that ends ("git pull --ff-only"): no rule may be made of
   * it, not even of its exact words (the verdict's `falseEnd`).
   */
  endsWith?: readonly (readonly string[])[];
  /**
   * Options that make the plain words patterns of what the subcommand lists
   * ("git branch --list 'feat*'", wherever the option stands): without one,
   * a plain word names the branch or tag the command creates ("git branch
   * x"), and no table knows it.
   */
  listedBy?: ReadonlySet<string>;
}

export interface ToolSpec {
  /**
   * "gnu": short options cluster ("-nw", "-n5") and long ones take "=value";
   * "whole": every option is one word, "-name" or "-name=value" (Go's flags,
   * npm's configuration).
   */
  style: "gnu" | "whole";
  root: Level;
  /** Options taken at every level, with the same meaning at each. */
  everywhere?: string;
  /**
   * Beginnings of a word that the tool reads wherever the word stands, after
   * "--" and as an option's value alike: a file of more words (pytest's and
   * .NET's "@file"), a plugin to load (pytest finds "-p" among all its words
   * before it reads its options). Such a word asks.
   */
  readAnywhere?: readonly string[];
  /**
   * Its subcommands are its own only as written: the tool runs a word it
   * does not know as the package script, task or file of that name ("pnpm
   * TEST" runs the script "TEST", not "pnpm test"). Else a subcommand is
   * read in any case.
   */
  exactCase?: boolean;
}

/**
 * What a program runs besides its own work, which no rule may reach. `any`:
 * "command", any command its words give (a shell, "env", "sudo", "xargs"),
 * so that no rule may name it; "code", code of its own choosing where its
 * words name no script or module (an interpreter reading its input, a
 * package runner's default). `entries`: the subcommands (compared in lower
 * case) and options after which it runs any package, program, code or
 * configuration named after them ("npm exec", "node -e", "git -c"),
 * space-separated.
 */
export interface Runs {
  any?: "command" | "code";
  entries?: string;
}

/** A table as a tool family names it (see approval/tables): the grammar and how rules are offered for it. */
export interface ToolEntry extends ToolSpec {
  /**
   * How many words a rule "always" offers for it takes: 2, its first two
   * ("git status", "npm test"; its bare name is never offered ahead of an
   * option: "npm --version" is offered whole), or 1, its name alone ("grep",
   * "npx"). After a word that hands the command on ("run", "exec", "x",
   * "dlx", "-m") the program it names begins an offer of its own.
   */
  offerWords: 1 | 2;
  /** A versioned name of the program is this tool ("python3.11", "pip3.11"); else only its own name is. */
  versions?: boolean;
  /** What it runs besides its own work (see `Runs`). */
  runs?: Runs;
  /**
   * A word bash alone reads as a command (".", "eval"): no file of its name
   * runs, so a word that may name a program only as another program's words
   * ("go build -o /usr/local/bin/x .") is never this one.
   */
  bashWord?: boolean;
}

export interface Tool extends Omit<ToolEntry, "everywhere" | "runs"> {
  everywhere: ReadonlyMap<string, Arity>;
  runs: { any?: "command" | "code"; entries: ReadonlySet<string> };
}

/**
 * The table of a program whose words no table knows (a shell, an
 * interpreter without a table of its options): a rule of it covers only its
 * exact command, and says what it runs (see `Runs`).
 */
export const exactOnly = { style: "gnu", root: subcommands("", {}), offerWords: 1, versions: true } as const satisfies ToolEntry;

/** False for a table that knows no word of its program (see `exactOnly`). */
export function knowsWords(tool: Tool): boolean {
  const root = tool.root;
  return root.options.size > 0 || root.numbers || root.plain.kind !== "subcommands" || root.plain.subs.size > 0;
}

/**
 * Options written "--flag", "--name=" (takes a value), "--name?" (a value
 * only after "="), "-n", "-n=" (short, with a value), and "-#" (numbers).
 */
function parseOptions(options: string): { options: Map<string, Arity>; numbers: boolean } {
  const map = new Map<string, Arity>();
  let numbers = false;
  for (const word of options.split(/\s+/)) {
    if (word === "") continue;
    if (word === "-#") numbers = true;
    else if (word.endsWith("=")) map.set(word.slice(0, -1), "value");
    else if (word.endsWith("?")) map.set(word.slice(0, -1), "optional");
    else map.set(word, "flag");
  }
  return { options: map, numbers };
}

/** A level whose plain words name subcommands. A key may name a subcommand's aliases: "install i add". */
export function subcommands(options: string, subs: Record<string, Level>): Level {
  const map = new Map<string, Level>();
  for (const [names, sub] of Object.entries(subs)) for (const name of names.split(" ")) map.set(name, sub);
  return { ...parseOptions(options), plain: { kind: "subcommands", subs: map } };
}

/** By option, the values it may take (see `Level.values`). */
type Values = Record<string, ValueCheck>;

/** What a level says beside its options and plain words (see `Level`), as written in a table. */
interface LevelSpec {
  values?: Values;
  /** The options naming a target, space-separated (see `Level.targetOptions`). */
  targetOptions?: string;
  /** The options read as a remote, and those read as branches sent, space-separated (see `Level.remoteOptions`). */
  remoteOptions?: string;
  refspecOptions?: string;
  offer?: "exact";
  /**
   * The options one of which the command needs to end, space-separated, each with those it needs beside it joined by
   * "+" ("--ff-only+--no-autostash", see `Level.endsWith`).
   */
  endsWith?: string;
  /** The options that make the plain words patterns of what is listed, space-separated (see `Level.listedBy`). */
  listedBy?: string;
}

const wordSet = (words: string): Set<string> => new Set(words.split(/\s+/).filter((word) => word !== ""));

/** The options of a level with the checks of their values, its target options and its offer. */
function optionsOf(options: string, spec: LevelSpec): Omit<Level, "plain"> {
  const level: Omit<Level, "plain"> = parseOptions(options);
  if (spec.values !== undefined) level.values = new Map(Object.entries(spec.values));
  if (spec.targetOptions !== undefined) level.targetOptions = wordSet(spec.targetOptions);
  const remoteOptions = [...wordSet(spec.remoteOptions ?? "")].map((name) => [name, "remote"] as const);
  const refspecOptions = [...wordSet(spec.refspecOptions ?? "")].map((name) => [name, "refspec"] as const);
  if (remoteOptions.length + refspecOptions.length > 0) level.remoteOptions = new Map([...remoteOptions, ...refspecOptions]);
  if (spec.offer !== undefined) level.offer = spec.offer;
  if (spec.endsWith !== undefined) level.endsWith = [...wordSet(spec.endsWith)].map((needed) => needed.split("+"));
  if (spec.listedBy !== undefined) level.listedBy = wordSet(spec.listedBy);
  return level;
}

/** A level whose plain words are the tool's own arguments; `words` lists the only ones it may be given. */
export function args(options: string, spec: Omit<Arguments, "kind" | "words"> & { words?: string } & LevelSpec = {}): Level {
  const { words, values, targetOptions, remoteOptions, refspecOptions, offer, endsWith, listedBy, ...rest } = spec;
  const plain: Arguments = { kind: "arguments", ...rest };
  if (words !== undefined) plain.words = wordSet(words);
  return { ...optionsOf(options, { values, targetOptions, remoteOptions, refspecOptions, offer, endsWith, listedBy }), plain };
}

/**
 * A level whose words go to another program (see `Plain`); `passOnAfter`:
 * options whose value names it, `tools`: the names that value may give that
 * run the known tool of that name (see `Level.tools`).
 */
export function program(
  options: string,
  from: "plain" | "here",
  spec: { onPath?: boolean; readsOptions?: boolean; passOnAfter?: readonly string[]; tools?: string } & LevelSpec = {},
): Level {
  const plain: Plain = { kind: "program", from, onPath: spec.onPath ?? false, readsOptions: spec.readsOptions ?? false };
  return { ...optionsOf(options, spec), plain, passOnAfter: spec.passOnAfter, tools: wordSet(spec.tools ?? "") };
}

/** A tool of its written form. */
export function compileTool(spec: ToolEntry): Tool {
  const runs = { any: spec.runs?.any, entries: wordSet(spec.runs?.entries ?? "") };
  return { ...spec, everywhere: parseOptions(spec.everywhere ?? "").options, runs };
}

interface OptionRead {
  /** How many words the option takes here: 1 or 2; 0 when it is not listed. */
  taken: number;
  /** The option that took them ("-m" of "-mpytest"). */
  name: string;
  /** Its value when given in the same word ("pytest" of "-mpytest", "x" of "--opt=x"). */
  value?: string;
  /** Of a cluster of short options, each one it gives ("-d", "-V" of "-dV"). */
  cluster?: readonly string[];
}

function readOption(tool: Tool, where: Level, word: string): OptionRead {
  const arity = (name: string): Arity | undefined => where.options.get(name) ?? tool.everywhere.get(name);
  if (where.numbers && /^-\d+$/.test(word)) return { taken: 1, name: word };
  if (tool.style === "whole" || word.startsWith("--")) {
    const equals = word.indexOf("=");
    const name = equals < 0 ? word : word.slice(0, equals);
    const found = arity(name);
    if (found === undefined || (found === "flag" && equals >= 0)) return { taken: 0, name };
    if (equals >= 0) return { taken: 1, name, value: word.slice(equals + 1) };
    return { taken: found === "value" ? 2 : 1, name };
  }
  // A cluster of short options: each letter one, up to one that takes the rest as its value.
  const cluster: string[] = [];
  for (let at = 1; at < word.length; at += 1) {
    const name = `-${word[at]}`;
    const found = arity(name);
    if (found === undefined) return { taken: 0, name };
    cluster.push(name);
    if (found === "flag") continue;
    if (at === word.length - 1) return { taken: found === "value" ? 2 : 1, name, cluster };
    return { taken: 1, name, value: word.slice(at + 1), cluster };
  }
  return { taken: 1, name: word, cluster };
}

/** True for a word the tool reads as an option: it begins with "-" and is not "-" alone. */
const isOptionWord = (text: string): boolean => text.startsWith("-") && text !== "-";

/**
 * True when a path names a place outside the project: absolute, from the
 * home folder, or climbing out with "..", also as a "file:" address
 * ("file:///x", "file:../x"; "file:vendor/x" stays).
 */
export function leavesProject(path: string): boolean {
  if (/^file:/i.test(path)) return leavesProject(path.slice("file:".length));
  if (path.startsWith("/") || path.startsWith("~")) return true;
  let depth = 0;
  for (const part of path.split("/")) {
    if (part === "..") depth -= 1;
    else if (part !== "" && part !== ".") depth += 1;
    if (depth < 0) return true;
  }
  return false;
}

/**
 * Where a word may name a place: after an "=" ("--config-path=/etc/x"),
 * after a package's "@" ("evil@file:../x", "evil @ /x"), after any ":" (a
 * scheme: "git+file:///x", "link:../x", "exec:../gen.js"; or a range's file:
 * git log's "-L1,2:../x"), and after a "#" ("patch:x@npm:1#../x.patch").
 * After a scheme of a host ("https://…"), "//" begins the host's name.
 */
const placeStart = /=|@\s*|#|:(?!\/\/)|file:/gi;

/**
 * True when a word names a place outside the project: whole, between two of
 * its "=" or after one ("go-template-file=/etc/x"), or as the location of a
 * package spec wherever it stands in the word (see `placeStart`).
 */
export function namesOutside(text: string): boolean {
  if (leavesProject(text) || text.split("=").some(leavesProject)) return true;
  for (const match of text.matchAll(placeStart)) {
    if (leavesProject(text.slice(match.index + match[0].length))) return true;
  }
  return false;
}

/**
 * A path's last name ("pip.py" of "src/pip.py/") as git mv names what it moves into a folder: the word's own last
 * name, a ".." kept (where the judge's reading of a path would take a name away).
 */
function lastName(path: string): string {
  return path.split(/[\\/]/u).filter((name) => name !== "" && name !== ".").at(-1) ?? "";
}

/**
 * True when a plain word, after the level's plain words `before`, is one the level's arguments allow. `ownFile`
 * is true for a path a known tool reads to choose the programs it runs, or a folder that would hold one.
 */
function knownArgument(
  rules: Arguments,
  text: string,
  before: readonly string[],
  ownFile: (path: string) => boolean,
): boolean {
  if (rules.maxPlain !== undefined && before.length >= rules.maxPlain) return false;
  if (rules.switches !== undefined && text !== "" && rules.switches.includes(text[0]!)) return false;
  if (rules.words !== undefined && !rules.words.has(text)) return false;
  if (rules.plainCheck !== undefined && !rules.plainCheck(text, before)) return false;
  if (rules.dotted && !text.includes(".")) return false;
  if (rules.noSettings && text.includes("=")) return false;
  if (rules.noAddresses && /^[a-z][a-z0-9+.-]*:/i.test(text)) return false;
  if (rules.pathspecs && fromRepositoryTop(text)) return false;
  if (rules.objectIds && mayNameObject(text)) return false;
  if (rules.moves && [text, ...before.map((moved) => `${text}/${lastName(moved)}`)].some(ownFile)) return false;
  return !((rules.inProject || rules.pathspecs) && namesOutside(text));
}

/**
 * True when git reads a pathspec or revision word as a path from the
 * repository's top, or as one that leaves the project: magic (":/x",
 * ":(top)x", ":!x"), a revision's tree ("HEAD:x", "HEAD:"), unless the path
 * after the revision begins at the current folder ("HEAD:./x") and stays.
 */
function fromRepositoryTop(text: string): boolean {
  const colon = text.indexOf(":");
  if (colon < 0) return false;
  if (colon === 0) return true;
  const path = text.slice(colon + 1);
  return !(path.startsWith("./") || path.startsWith("../")) || leavesProject(path);
}

/**
 * True when a revision word may name an object other than a commit (see
 * `Arguments.objectIds`): one of its ends ("a..b", "a...b") or sides ("a:b",
 * a refspec's source) is all hex digits, as an object's id is, or it peels
 * ("^{").
 */
function mayNameObject(text: string): boolean {
  // Two colons: a refspec whose source is a path in a revision's tree ("HEAD:secret.txt:refs/tags/x").
  return text.includes("^{") || /:.*:/.test(text) || text.split(/\.{2,3}|:/).some((part) => /^[0-9a-f]{4,64}$/i.test(part));
}

/**
 * True for a revision that names at most a commit, whose whole tree a command then writes at the paths it has there:
 * none that names an object by its id, peels one ("^{") or names a path in a tree ("HEAD:./lib", which is the
 * folder lib: "git checkout HEAD:./lib -- ." writes its files at the root).
 */
export function namesCommit(text: string): boolean {
  return !text.includes(":") && !mayNameObject(text);
}

/**
 * A word that names the program the words after it go to ("pytest" in "uv
 * run pytest", "pip" in "python -mpip"): `name` is the program's or the
 * module's name. Such a program is judged as a command's first word is.
 */
export interface HandOff {
  at: number;
  name: string;
  /** Its own table judges the words after it: they are its own, no longer those of the program that named it. */
  judged: boolean;
  /** It is an option's value ("-m pytest"), not a plain word of a level that hands on ("run pytest"). */
  byOption: boolean;
}

/**
 * What the tables read a word as where it is no plain argument, value, name
 * or word handed on: a subcommand, an option of the program itself (of its
 * first level, or taken at every level), an option of a subcommand's level
 * alone ("-c" of "git switch -c x", which is no "git -c"), a target the tool
 * runs (a word or an option naming one, see `Arguments.targets`,
 * `Level.targetOptions`), or the remote the tool sends to and the branches
 * it sends (see `Arguments.remote`).
 */
export type Keyword = "subcommand" | "option" | "subcommandOption" | "target" | "remote" | "refspec";

/** How the tables read the words on the way. */
interface Reading {
  /** The programs named on the way, in order. */
  handOffs: readonly HandOff[];
  /**
   * By place, the words read as a subcommand or as an option of the program
   * reading them; every other word before the edge of the verdict (the word
   * at `at` of "outside") is an argument, an option's value, a program's name
   * or a word handed on.
   */
  keywords: ReadonlyMap<number, Keyword>;
  /** The place of the first subcommand whose level's rules cover only exactly (see `Level.offer`); null for none. */
  wholeAfter: number | null;
}

/** How far a tool's tables know a command's words. */
export type Verdict = Reading &
  (
    /** Every word is one the tables know as harmless. */
    /**
     * `group`: the words end where the next word picks what runs: at a
     * level whose words name subcommands ("git stash"), or at a tool named
     * alone whose words name the targets it runs ("make"), or at a subcommand
     * named alone whose words decide what it changes (see `Level.offer`: "git
     * checkout"), so that a rule of them reaches every one of them ("git
     * stash pop", "make deploy", "git checkout -- .").
     * `program`: the words end at a level whose next word names the program
     * it runs, whose own table judges its words ("uv run --frozen"), so that
     * a rule of them reaches every program a table knows ("uv run --frozen
     * git push", "uv run --frozen make").
     */
    | { kind: "within"; group?: boolean; program?: boolean }
    /**
     * The words are handed to a program no table knows (a package, a script,
     * a module), named by the word at `at` (a package script: by the
     * subcommand at `at`). `given`: the program is given words of its own
     * (after its name, or a package script's plain words and those after
     * "--"), which no table knows. `toolReadsOn`: the tool goes on reading
     * its own options after the name, so that it may be given more words of
     * its own.
     */
    | { kind: "handedOn"; at: number; given: boolean; toolReadsOn: boolean }
    /**
     * The word at `at` is one no table knows (`at` is the words' end where
     * the command lacks an option it needs to end, see `Level.endsWith`); `subcommand` when it names a
     * subcommand the table does not list; `programFrom` where the words may
     * name, from there on, a program not yet named (an unknown option before
     * it: any later word may be the program). `falseEnd`: every word is one
     * the tables know, and the command gives the first option of a group it
     * needs to end without the others it needs beside it.
     */
    | { kind: "outside"; at: number; subcommand: boolean; programFrom: number | null; falseEnd?: true }
  );

/**
 * Judges the words of a command after the program at `programAt`, which
 * `first` describes, as far as the tables know them: every option listed as
 * harmless where it stands, every value one its option may take, every
 * subcommand listed, every argument one the level allows, and no word bash
 * could turn into another. A program named where a level hands the words on
 * starts a new command: it is judged by its own table when `tableOf` has one
 * and the level finds it on the PATH (or as a module), with a "--" among its
 * words ending none of its options; otherwise the words are handed on to it,
 * and only the exact words can be known.
 *
 * An option's value that names a place outside the project asks, at every
 * level (see `namesOutside`). A level whose words name files it moves asks
 * for one that `ownFile` says a known tool reads to choose what it runs. A
 * word that looks like an option right after
 * an option that takes a value is none the tables know: one tool takes it as
 * the value ("python -W -m pytest" runs the file "pytest"), another as an
 * option, so that which program runs is not known.
 */
export function judge(
  first: Tool,
  words: readonly ShellWord[],
  programAt: number,
  tableOf: (name: string) => Tool | undefined,
  ownFile: (path: string) => boolean,
): Verdict {
  let tool = first;
  let where = tool.root;
  /** The plain words of the level read so far. */
  let plain: string[] = [];
  let optionsEnded = false;
  /** The options the level was given, of those it needs to end (see `Level.endsWith`). */
  let ending = new Set<string>();
  /** The level was given an option that makes its plain words patterns of what it lists (see `Level.listedBy`). */
  let lists = false;
  /** The level was given an option after which every plain word names a remote (see `Level.remoteOptions`). */
  let remotes = false;
  /** The place of the level's first plain word; null for none yet. */
  let firstPlain = null as number | null;
  /**
   * The tool is one the words were handed to: the program that named it may
   * take a "--" out of the words it hands on ("poetry run" does), so a "--"
   * does not end the tool's options.
   */
  let namedByAnother = false;
  /** The word that names the tool whose table reads the words now. */
  let toolAt = programAt;
  const handOffs: HandOff[] = [];
  const keywords = new Map<number, Keyword>();
  let wholeAfter = null as number | null;
  /**
   * The word naming the program no table knows, where the tool reads its own
   * options after it; whether the program is given words; `script` for a
   * package script named by the subcommand itself ("npm test").
   */
  let handed = null as { at: number; given: boolean; script: boolean } | null;
  /** Goes on reading the words at `level`, none of them read there yet. */
  const enter = (level: Level): void => {
    where = level;
    plain = [];
    ending = new Set();
    lists = false;
    remotes = false;
    firstPlain = null;
  };
  const outside = (at: number, subcommand = false, falseEnd = false): Verdict => {
    const programFrom = handed === null && where.plain.kind === "program" ? at : null;
    const verdict: Verdict = { kind: "outside", at, subcommand, programFrom, handOffs, keywords, wholeAfter };
    return falseEnd ? { ...verdict, falseEnd } : verdict;
  };
  /**
   * The words end handed to the program named at `at`: a package script
   * named by a listed subcommand and given no words is known as its
   * subcommand is ("npm test").
   */
  const handedTo = (at: number, given: boolean, toolReadsOn: boolean, script: boolean): Verdict =>
    script && !given
      ? { kind: "within", handOffs, keywords, wholeAfter }
      : { kind: "handedOn", at, given, toolReadsOn, handOffs, keywords, wholeAfter };
  /** The words from the name at `at` on go to a program no table knows. */
  const handOn = (at: number, readsOptions: boolean, script: boolean): Verdict | null => {
    if (readsOptions) {
      handed = { at, given: false, script };
      return null;
    }
    return handedTo(at, at + 1 < words.length, false, script);
  };
  /**
   * Goes on with the program named `name` at `at`, as with a command's first
   * word: with its own table when it is one found on the PATH (or a module)
   * that has one; else the words are handed on to it.
   */
  const programNamed = (at: number, name: string, onPath: boolean, readsOptions: boolean, byOption: boolean): Verdict | null => {
    const next = onPath ? tableOf(name) : undefined;
    handOffs.push({ at, name, judged: next !== undefined, byOption });
    if (next === undefined) return handOn(at, readsOptions, false);
    tool = next;
    enter(next.root);
    optionsEnded = false;
    namedByAnother = true;
    toolAt = at;
    return null;
  };
  for (let at = programAt + 1; at < words.length; at += 1) {
    const word = words[at]!;
    if (word.text === "--" && !optionsEnded && handed !== null) {
      // The words after it are the program's.
      return handedTo(handed.at, handed.given || at + 1 < words.length, true, handed.script);
    }
    if (word.expands && !fileGlob(where, word, optionsEnded)) return outside(at);
    if (readAnywhere(tool, word.text)) return outside(at);
    if (word.text === "--" && !optionsEnded) {
      if (where.plain.kind === "subcommands") return outside(at);
      const afterEnd = where.plain.kind === "arguments" && !namedByAnother ? where.plain.afterEnd : undefined;
      if (afterEnd === "exact") return outside(at);
      if (afterEnd !== undefined) {
        // The words after it are another program's options, which its own level lists.
        enter(afterEnd);
        continue;
      }
      // Where it may be taken out, the words after it are judged as they would be without it.
      if (!namedByAnother) optionsEnded = true;
      continue;
    }
    if (!optionsEnded && isOptionWord(word.text)) {
      const read = readOption(tool, where, word.text);
      if (read.taken === 0) return outside(at);
      const own = where !== tool.root && (read.cluster ?? [read.name]).every((name) => where.options.has(name));
      const option = own ? "subcommandOption" : "option";
      keywords.set(at, where.targetOptions?.has(read.name) ? "target" : (where.remoteOptions?.get(read.name) ?? option));
      for (const name of read.cluster ?? [read.name]) if (where.endsWith?.some((needed) => needed.includes(name))) ending.add(name);
      if ((read.cluster ?? [read.name]).some((name) => where.listedBy?.has(name))) lists = true;
      if (where.remoteOptions?.get(read.name) === "remote") remotes = true;
      let value = read.value;
      let valueAt = at;
      if (read.taken === 2) {
        const next = words[at + 1];
        // "--" after an option that takes a value: the tool may read it as the value or as the end of its options.
        if (next !== undefined && next.text === "--") return outside(at + 1);
        if (next === undefined) continue;
        // A word like an option after one that takes a value: many tools take it as the value ("python -W -m
        // pytest" runs the file "pytest"), others read it as an option. Which one runs is not known.
        if (isOptionWord(next.text)) return outside(at + 1);
        at += 1;
        if (next.expands || readAnywhere(tool, next.text)) return outside(at);
        value = next.text;
        valueAt = at;
      }
      if (value === undefined) continue;
      // A value names a file as often as not ("pip install -r", "kubectl -o go-template-file=…"): one outside the project asks.
      if (namesOutside(value)) return outside(valueAt);
      const check = where.values?.get(read.name);
      if (check !== undefined && !check(value)) return outside(valueAt);
      if (where.passOnAfter?.includes(read.name)) {
        const verdict = programNamed(valueAt, value, where.tools?.has(value) ?? false, false, true);
        if (verdict !== null) return verdict;
      }
      continue;
    }
    const kind = where.plain;
    if (kind.kind === "subcommands") {
      const next = kind.subs.get(tool.exactCase === true ? word.text : word.text.toLowerCase());
      if (next === undefined) return outside(at, true);
      keywords.set(at, "subcommand");
      if (next.offer === "exact" && wholeAfter === null) wholeAfter = at;
      enter(next);
      // A package script named by the subcommand itself ("npm test").
      if (next.plain.kind === "program" && next.plain.from === "here") {
        const verdict = handOn(at, next.plain.readsOptions, true);
        if (verdict !== null) return verdict;
      }
      continue;
    }
    if (kind.kind === "program") {
      if (handed !== null) {
        handed.given = true;
        continue;
      }
      const verdict = programNamed(at, word.text, kind.onPath, kind.readsOptions, false);
      if (verdict !== null) return verdict;
      continue;
    }
    firstPlain ??= at;
    if (!knownArgument(kind, word.text, plain, ownFile)) return outside(at);
    plain.push(word.text);
    if (kind.targets) keywords.set(at, "target");
    else if (kind.remote) keywords.set(at, plain.length === 1 || remotes ? "remote" : "refspec");
  }
  // A command that never ends is none the tables know.
  if (where.endsWith !== undefined && !where.endsWith.some((needed) => needed.every((name) => ending.has(name)))) {
    return outside(words.length, false, where.endsWith.some((needed) => ending.has(needed[0]!)));
  }
  // A plain word of a level that lists only with an option names what the command creates.
  if (where.listedBy !== undefined && !lists && firstPlain !== null) return outside(firstPlain);
  if (handed !== null) return handedTo(handed.at, handed.given, true, handed.script);
  const group =
    (where.plain.kind === "subcommands" && where.plain.subs.size > 0) ||
    (where.plain.kind === "arguments" && where.plain.targets === true && toolAt === words.length - 1) ||
    wholeAfter === words.length - 1;
  const program = where.plain.kind === "program" && where.plain.from === "plain" && where.plain.onPath;
  return { kind: "within", group, program, handOffs, keywords, wholeAfter };
}

/**
 * True when a word bash may expand is a glob that can only name files of one
 * folder inside the project, given to a level whose plain words are such
 * files and nothing else ("tests/t.py::test_x[1-2]"): its literal start names
 * the folder, so that no name it turns into begins with "-" or leaves it.
 */
function fileGlob(where: Level, word: ShellWord, optionsEnded: boolean): boolean {
  const plain = where.plain;
  if (plain.kind !== "arguments" || !plain.inProject || !word.globs || /[$`~]/.test(word.raw)) return false;
  if (plain.maxPlain !== undefined || plain.words || plain.dotted || plain.noSettings || plain.switches || plain.targets) return false;
  if (!optionsEnded && isOptionWord(word.text)) return false;
  const globAt = word.text.search(/[*?[]/);
  const folder = word.text.slice(0, word.text.lastIndexOf("/", globAt));
  return folder !== "" && !word.text.slice(globAt).includes("/") && !leavesProject(`${folder}/..`) && !/[*?[]/.test(folder);
}

/** True when the tool reads the word wherever it stands ("@args.txt", pytest's "-pplugin"; see `readAnywhere`). */
function readAnywhere(tool: Tool, text: string): boolean {
  return tool.readAnywhere?.some((start) => text.startsWith(start)) ?? false;
}
