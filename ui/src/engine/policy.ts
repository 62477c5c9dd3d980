// The permission policy: every tool call of the agent is allowed at once,
// asked of the user or refused, from the permission mode, the tool's kind and
// the project's allow rules. Also the shell-operator test, command prefixes,
// which rules may be made and how the allow rules are cleaned. It judges
// only: permissions stores the rules and tells the user.

import { isJsonObject, ownMember } from "./json";
import type { PermMode } from "./store";
import { shellWords, type ShellWord } from "./shellWords";
import { hasHiddenCharacters } from "./text";
import { knowsWords, type Verdict } from "./toolGrammar";
import { isToolsOwnFile, judgeWords, programFile, tableOf } from "./toolOptions";
import { isBuiltinTool, toolKind } from "./tools";

/** The modes in their cycle order. */
export const permModes: readonly PermMode[] = ["ask", "acceptEdits", "plan"];

export function isPermMode(value: unknown): value is PermMode {
  return typeof value === "string" && (permModes as readonly string[]).includes(value);
}

/** The mode after `mode` in the cycle ask, acceptEdits, plan, ask. */
export function nextMode(mode: PermMode): PermMode {
  return permModes[(permModes.indexOf(mode) + 1) % permModes.length]!;
}

/** One allow rule of a project. */
export type AllowEntry = { kind: "edits" } | { kind: "command"; prefix: string };

/** The allow rules of every project, by project key; a project without rules has no member. */
export type AllowDocument = Record<string, AllowEntry[]>;

export type PermissionAction = "allow" | "ask" | "deny";

export interface PermissionDecision {
  action: PermissionAction;
  /**
   * With "allow": "read", "mode" or "allowlist"; with "ask": "operators" or
   * none; with "deny": the text for the model.
   */
  reason?: string;
  /** With "ask" for a command without operators, when a rule may be made of it. */
  suggestedPrefix?: string;
}

export const planModeText =
  "Plan mode is active: file changes and commands are disabled. Do not retry. Present your plan to the user instead; they can switch modes to let you apply it.";

export const maxPrefixChars = 200;

/**
 * Commands run in bash. Besides the separators, pipes, redirections and line
 * breaks, every grouping and substitution form counts ("$(", "${", "$'",
 * backticks, parentheses, braces), and so do the typographic quotes and dashes
 * that other shells read as quotes and options. A plain "$NAME" runs nothing.
 */
const shellOperators = /[;&|`<>\r\n(){}\u2010-\u2015\u2018-\u201f]|\$'/;

/** True when the command chains, groups, substitutes or redirects. */
export function hasShellSyntax(command: string): boolean {
  return shellOperators.test(command);
}

/**
 * The operator test: shell syntax, or a character that changes the text's
 * direction or is invisible, so that the command may not be what it looks
 * like. No rule covers such a command and none is made of it.
 */
export function hasShellOperators(command: string): boolean {
  return hasShellSyntax(command) || hasHiddenCharacters(command);
}

function words(text: string, limit?: number): string[] {
  const trimmed = text.trim();
  return trimmed.length === 0 ? [] : trimmed.split(/\s+/, limit);
}

const assignment = /^[A-Za-z_][A-Za-z0-9_]*\+?=/;

/** A command rule's words as bash reads them, and how far the rule reaches. */
interface Rule {
  /** The rule as written, trimmed, with single spaces. */
  text: string;
  words: readonly ShellWord[];
  /** The word that names the program: the first after any variable assignments; -1 for none. */
  programAt: number;
  /**
   * "table": a known tool's table knows every word of the rule, so it covers
   * a command that begins with its words and adds only what the table knows;
   * "exact": it covers only a command of exactly its words.
   */
  reach: "table" | "exact";
  /** The rule could let any command run (see `isRefusedPrefix`): it covers none. */
  refused: boolean;
}

/** The rule a prefix makes; null when bash would refuse its words (an open quote), so that it matches nothing. */
function readRule(prefix: string): Rule | null {
  const all = shellWords(prefix);
  if (all === null || all.length === 0) return null;
  const programAt = all.findIndex((word) => !assignment.test(word.raw));
  const verdict = all.some((word) => word.expands) ? null : judgedCommand(all, programAt);
  const known =
    verdict !== null && reachesOn(verdict) && !endsInToolOptions(all, programAt, verdict) && !pastWholeLevel(verdict, all.length);
  return { text: spaced(prefix), words: all, programAt, reach: known ? "table" : "exact", refused: refusedWords(all) };
}

/** The verdict of the program's tables on a command's words; null where no table knows the program's words. */
function judgedCommand(words: readonly ShellWord[], programAt: number): Verdict | null {
  if (programAt < 0 || words[programAt]!.expands) return null;
  const tool = tableOf(words[programAt]!.text);
  return tool === undefined || !knowsWords(tool) ? null : judgeWords(tool, words, programAt);
}

/**
 * True when a rule of the words judged so covers more than its own words:
 * every word is one the tables know, or they name a program no table knows
 * without giving it any word, and the tool goes on reading its own options
 * ("npm run build" covers "npm run build --silent").
 */
function reachesOn(verdict: Verdict): boolean {
  return verdict.kind === "within" || (verdict.kind === "handedOn" && !verdict.given && verdict.toolReadsOn);
}

/**
 * True when words of `count` go past a subcommand whose level's words decide
 * what it changes ("git restore --staged a.txt"): such words are a rule of
 * their exact command (see `Level.offer`).
 */
function pastWholeLevel(verdict: Verdict, count: number): boolean {
  return verdict.wholeAfter !== null && count > verdict.wholeAfter + 1;
}

/** A place where a program starts in a command's words. */
interface ProgramStart {
  at: number;
  /** The program's name: the module's for "-mpip". */
  name: string;
  /** Its own table reads the words after it. */
  judged: boolean;
  /** Past a word no table knows: a word that may name a program, or not. */
  maybe: boolean;
  /** Named by an option's value ("-m pytest"); else by its own word. */
  byOption: boolean;
}

/**
 * Every place a program starts in a command's words, from one judging pass
 * (`verdict`, null where no table knows the program at `programAt`): the
 * program, each program the tables see the words handed to, and, past a
 * word no table knows, every word, which may name a program or not: no
 * table says where the words after it go ("uv --unknown run bash", "docker
 * exec web sh"); where the program was still to be named, the unknown word
 * too ("npx $X"). What a rule covers reads the sure ones; what may not be a
 * rule reads them all.
 */
function programStarts(words: readonly ShellWord[], programAt: number, verdict: Verdict | null): ProgramStart[] {
  const starts: ProgramStart[] = [
    { at: programAt, name: words[programAt]!.text, judged: verdict !== null, maybe: false, byOption: false },
  ];
  if (verdict === null) return starts;
  for (const handOff of verdict.handOffs) starts.push({ ...handOff, maybe: false });
  if (verdict.kind !== "outside") return starts;
  for (let at = verdict.programFrom ?? verdict.at + 1; at < words.length; at += 1) {
    starts.push({ at, name: words[at]!.text, judged: false, maybe: true, byOption: false });
  }
  return starts;
}

/** The places of the programs a command's words surely name: the first, then each one the words are handed to. */
function programWords(words: readonly ShellWord[], programAt: number, verdict: Verdict | null): number[] {
  return programStarts(words, programAt, verdict)
    .filter((start) => !start.maybe)
    .map((start) => start.at);
}

/** The name of the program a word names in the words judged so: the module's for "-mpip". */
function programNameAt(words: readonly ShellWord[], at: number, verdict: Verdict | null): string {
  return verdict?.handOffs.find((handOff) => handOff.at === at)?.name ?? words[at]!.text;
}

/**
 * True when a known tool (first or handed the words) is followed by options
 * alone: "git --version" or "python -m pip --version" as a rule would reach
 * every subcommand the table knows, so it is a rule of its exact command.
 */
function endsInToolOptions(words: readonly ShellWord[], programAt: number, verdict: Verdict | null): boolean {
  const last = programWords(words, programAt, verdict).at(-1)!;
  const after = words.slice(last + 1);
  return isKnownTool(programNameAt(words, last, verdict)) && after.length > 0 && after.every((word) => word.text.startsWith("-"));
}

/** A text trimmed, with every run of white space one space. */
function spaced(text: string): string {
  return text.trim().replace(/\s+/g, " ");
}

/**
 * True when two words are the same to bash and the program: the same text,
 * written alike where bash may change it, and both or neither a variable
 * setting (in "FOO'=./x' cat" bash runs the file "FOO=./x").
 */
function sameWord(a: ShellWord, b: ShellWord): boolean {
  return (
    a.text === b.text &&
    a.expands === b.expands &&
    (!a.expands || a.raw === b.raw) &&
    assignment.test(a.raw) === assignment.test(b.raw)
  );
}

function sameWords(a: readonly ShellWord[], b: readonly ShellWord[]): boolean {
  return a.length === b.length && a.every((word, at) => sameWord(word, b[at]!));
}

/**
 * True when an exact rule covers the command `text` of the words `command`:
 * the same words, none of them a glob, whose words are the folder's file
 * names rather than the ones the user saw (a file named "-e1e touch x"
 * turns "sed -n 1p *.txt" into another command). Where bash fills a word
 * in, it may fill it with the command's own text ("$BASH_EXECUTION_STRING"),
 * comment included: such a rule covers only its own text.
 */
function coversExactly(rule: Rule, command: readonly ShellWord[], text: string): boolean {
  if (rule.words.some((word) => word.globs) || !sameWords(rule.words, command)) return false;
  return !rule.words.some((word) => word.expands) || spaced(text) === rule.text;
}

/**
 * True when the rule covers the command `text` of the words `command`. A
 * rule that could let any command run covers none. An exact rule covers only
 * its own words (see `coversExactly`). A rule a table knows covers a command
 * whose first words are its words (the subcommands compared in lower case,
 * a program's name as written),
 * when every word after them is one the tables know as harmless, or the
 * words name a program no table knows, which the rule names, without giving
 * it any word ("npm run build --silent"), and no word runs another package,
 * program or configuration (`runsAnother`).
 */
function ruleCovers(rule: Rule, command: readonly ShellWord[], text: string): boolean {
  if (rule.refused) return false;
  if (rule.reach === "exact") return coversExactly(rule, command, text);
  if (command.length < rule.words.length) return false;
  const verdict = judgedCommand(command, rule.programAt);
  if (verdict === null || verdict.kind === "outside") return false;
  const handedTo = new Set(verdict.handOffs.map((handOff) => handOff.at));
  const begins = rule.words.every((word, at) => {
    const given = command[at]!;
    // Variable settings, and a program named by its path or handed the words, are the same only as written.
    if (at < rule.programAt || handedTo.has(at)) return sameWord(given, word);
    // A program's name is a file's: another in another case ("GIT").
    if (at === rule.programAt) return programFile(given.text) === programFile(word.text);
    // The subcommands a table lists are the same in any case; a target, a path or a value is another in another
    // case ("make TEST").
    if (verdict.keywords.get(at) === "subcommand") return given.text.toLowerCase() === word.text.toLowerCase();
    return sameWord(given, word);
  });
  if (!begins || runsAnother(command, rule, verdict) || reachesAnotherTarget(command, rule, verdict)) return false;
  return verdict.kind === "within" || (!verdict.given && verdict.at < rule.words.length);
}

/**
 * True when the words after a rule name what the rule does not: a target,
 * task, binary or project the tool runs, where the rule names more than the
 * tool ("make test" does not cover "make test deploy", "cargo run" not "cargo
 * run --bin deploy"; "make" covers "make test"), a remote other than
 * "origin" where the rule names none ("git push" does not cover "git push
 * upstream main"), or a branch sent or taken where the rule names one ("git
 * push origin main" does not cover "git push origin main HEAD:release").
 */
function reachesAnotherTarget(command: readonly ShellWord[], rule: Rule, verdict: Verdict): boolean {
  // A program handed the words that no table knows (a package script) is a target the rule names.
  const tools = [rule.programAt, ...verdict.handOffs.filter((handOff) => handOff.judged).map((handOff) => handOff.at)];
  const lastProgram = Math.max(...tools.filter((at) => at < rule.words.length));
  const namesMore = rule.words.length - 1 > lastProgram;
  const namesRefspec = [...verdict.keywords].some(([at, keyword]) => keyword === "refspec" && at < rule.words.length);
  for (const [at, keyword] of verdict.keywords) {
    if (at < rule.words.length) continue;
    if (keyword === "target" && namesMore) return true;
    if (keyword === "remote" && command[at]!.text !== "origin") return true;
    if (keyword === "refspec" && namesRefspec) return true;
  }
  return false;
}

/**
 * True when the command rule `prefix` covers the command, read as bash reads
 * the words (see `ruleCovers`); a command or rule bash would refuse (an open
 * quote) matches nothing.
 */
export function prefixMatches(command: string, prefix: string): boolean {
  const rule = readRule(prefix);
  const given = shellWords(command);
  return rule !== null && given !== null && ruleCovers(rule, given, command);
}

/**
 * True when the rule covers only the exact command of its words: its program
 * has no table, or its words go past what the table knows (a subcommand it
 * does not list, an option it does not know).
 */
export function isExactRule(prefix: string): boolean {
  return readRule(prefix)?.reach !== "table";
}

/**
 * True when the program's table offers its first two words (see
 * `ToolEntry.offerWords`): a known tool, or a versioned name of one ("python3.11").
 */
function isKnownTool(name: string): boolean {
  return tableOf(name)?.offerWords === 2;
}

/**
 * The prefix offered for "always allow" of a command: the words up to the
 * end of the offer of the last program the offer reaches. A known tool
 * offers its first two words (its name alone ahead of an option), another
 * program with a table its name; where a known tool hands the command on,
 * by its second word ("pytest" in "uv run pytest -q") or by an option whose
 * value names the program, also after options of its own ("pip" in "python
 * -B -m pip list"), that program's own offer goes on. Any other program's
 * command is offered whole, as a rule of that command only. Where programs
 * start is the one list the coverage and the refusals read (`programStarts`).
 */
export function suggestPrefix(command: string): string {
  const whole = words(command).join(" ");
  const given = shellWords(command);
  if (given === null || given.length === 0 || given[0]!.expands) return whole;
  const verdict = judgedCommand(given, 0);
  const starts = programStarts(given, 0, verdict).filter((start) => !start.maybe);
  let end = 0;
  for (;;) {
    // A program the words are handed to has its table's offer where that table judges its words.
    const start = starts.find((place) => place.at === end)!;
    const tool = end === 0 || start.judged ? tableOf(start.name) : undefined;
    if (tool === undefined) {
      if (end === 0) return whole;
      break;
    }
    const second = given[end + 1];
    if (tool.offerWords === 1 || second === undefined) break;
    const option = second.text.startsWith("-");
    // The command is handed on by the second word, a subcommand whose words name the program ("uv run pytest"), or
    // by an option whose value names it, also after options of the tool's own ("python -B -m pytest").
    const next = starts.find((place) => place.at > end);
    const handedOn = next !== undefined && (next.byOption || (next.at === end + 2 && !option)) ? next : undefined;
    if (handedOn !== undefined) {
      end = handedOn.at;
      continue;
    }
    if (!option) end += 1;
    break;
  }
  return given
    .slice(0, end + 1)
    .map((word) => word.raw)
    .join(" ");
}

/**
 * True when `word` gives the option: itself; a long option followed by "=";
 * a short one among the letters of a cluster or before its value ("-pe",
 * "-ccore.pager=x").
 */
function givesOption(word: string, option: string): boolean {
  if (option.startsWith("--")) return word === option || word.startsWith(`${option}=`);
  const letters = /^-([A-Za-z]+)/.exec(word)?.[1];
  return letters !== undefined && letters.includes(option.slice(1));
}

/**
 * Where the words the program named at `at` reads as its own end: at the
 * next program whose own table judges the words after it, which are that
 * program's alone ("-k run" in "uv run pytest -k run" is pytest's, no word
 * of uv's); else at the end. A program no table judges ends no other's
 * words: the tool that named it may read on among them.
 */
function ownWordsEnd(words: readonly ShellWord[], at: number, verdict: Verdict | null): number {
  return verdict?.handOffs.find((handOff) => handOff.at > at && handOff.judged)?.at ?? words.length;
}

/**
 * True when the words after a rule hold, anywhere among the own words (see
 * `ownWordsEnd`) of the rule's program or of one the command hands its words
 * to, a subcommand or an option of that program that runs another package,
 * program or configuration: a rule never reaches that far. A word the tables
 * read as an option of a subcommand's level is that subcommand's, no option
 * of the program ("git switch -c x").
 */
function runsAnother(command: readonly ShellWord[], rule: Rule, verdict: Verdict): boolean {
  if (command.length === rule.words.length) return false;
  return programWords(command, rule.programAt, verdict).some((at) => {
    const entries = tableOf(programNameAt(command, at, verdict), true)?.runs.entries ?? new Set<string>();
    for (let place = Math.max(at + 1, rule.words.length); place < ownWordsEnd(command, at, verdict); place += 1) {
      const text = command[place]!.text;
      const subcommandOption = verdict.keywords.get(place) === "subcommandOption";
      const runs = (entry: string): boolean =>
        entry.startsWith("-") ? !subcommandOption && givesOption(text, entry) : text.toLowerCase() === entry;
      if ([...entries].some(runs)) return true;
    }
    return false;
  });
}

/**
 * True when the program named at `at` may read the word at `place` as its
 * subcommand or option `entry` that runs another: the word is one of its own
 * (see `ownWordsEnd`), and its table reads it as a subcommand (an option), or
 * no table of it reads the word: it has none (`readByTable` false), or the
 * word is past the edge of what the tables know. A plain word, an option's
 * value or a word handed on is no such entry ("npm test -- x", "uv sync
 * --package run").
 */
function readsAsEntry(
  words: readonly ShellWord[],
  at: number,
  readByTable: boolean,
  verdict: Verdict | null,
  place: number,
  entry: string,
): boolean {
  if (place <= at || place >= ownWordsEnd(words, at, verdict)) return false;
  const edge = !readByTable || verdict === null ? at + 1 : verdict.kind === "outside" ? verdict.at : words.length;
  return place >= edge || verdict?.keywords.get(place) === (entry.startsWith("-") ? "option" : "subcommand");
}

/**
 * True when an "always" rule of this prefix would let any command run: a
 * command it begins is a shell or a wrapper, a word bash may turn into any
 * program, an interpreter or package runner followed only by options, or it
 * ends in a run-a-package subcommand where the program reads its last word
 * as one ("npm test -- x" hands "x" to the script), or its words only look
 * like a command that ends as its table needs ("git pull --ff-only" without
 * "--no-autostash" merges where the user's configuration says so, see
 * `Level.endsWith`). A command begins at the
 * program and again at each program the words are handed to ("poetry run
 * bash", "uv run python"), judged alike. Leading variable assignments are
 * looked through; a prefix of assignments alone, or one bash would refuse,
 * is refused. An empty prefix matches nothing and is not refused.
 */
export function isRefusedPrefix(prefix: string): boolean {
  if (prefix.trim().length === 0) return false;
  const all = shellWords(prefix);
  return all === null || refusedWords(all);
}

/** The same for the words of a prefix bash reads (see `isRefusedPrefix`). */
function refusedWords(all: readonly ShellWord[]): boolean {
  const start = all.findIndex((word) => !assignment.test(word.raw));
  if (start < 0) return true;
  // A known tool named by its path is judged by its name: the refusals only ask more.
  const tool = all[start]!.expands ? undefined : tableOf(all[start]!.text, true);
  const verdict = tool === undefined ? null : judgeWords(tool, all, start);
  // Options alone after a word that hands on: the next word may name any program a table knows ("uv run --frozen").
  if (verdict?.kind === "within" && verdict.program === true) return true;
  // Words that only look like a command that ends as the table needs ("git pull --ff-only" without
  // "--no-autostash", which a user's "merge.autoStash" makes a merge): not even their exact command is a rule.
  if (verdict?.kind === "outside" && verdict.falseEnd === true) return true;
  // A word that may name a program only as another's words is run as a file: bash's own words run nothing there.
  return programStarts(all, start, verdict)
    .filter((begins) => !(begins.maybe && tableOf(begins.name, true)?.bashWord === true))
    .some((begins) => refusedAsFirstWord(all, begins.at, begins.name, begins.judged, verdict));
}

/**
 * True when the command beginning at `at` with the program `name` may not be
 * a rule (see `isRefusedPrefix`); `verdict` is the tables' on the words,
 * `readByTable` whether the program's own table reads those after it. An
 * interpreter whose table hands its words to a script or module is followed
 * only by options where its words name none, also where an option takes a
 * value ("python -W ignore"), and not where one gives it ("python -mpytest").
 * The words end in a run-a-package subcommand or option only where the
 * program may read them as one (see `readsAsEntry`).
 */
function refusedAsFirstWord(
  words: readonly ShellWord[],
  at: number,
  name: string,
  readByTable: boolean,
  verdict: Verdict | null,
): boolean {
  if (words[at]!.expands) return true;
  const tool = tableOf(name, true);
  if (tool === undefined) return false;
  const rest = words.slice(at + 1).map((word) => word.text);
  if (tool.runs.any === "command") return true;
  if (tool.runs.any === "code") {
    // Judged by its own table: not where the words were handed to it without one ("npx -- python3 …").
    const handedWhole = verdict?.kind === "handedOn" && verdict.at === at;
    const judged = verdict !== null && verdict.kind !== "outside" && !handedWhole && tool.root.plain.kind === "program";
    if (!judged && rest.every((word) => word.startsWith("-"))) return true;
    if (judged && !verdict.handOffs.some((handOff) => handOff.at > at)) return true;
  }
  const last = words.length - 1;
  const entry = words[last]!.text.toLowerCase();
  return last > at && tool.runs.entries.has(entry) && readsAsEntry(words, at, readByTable, verdict, last, entry);
}

function editsToolsOwnFiles(args: unknown): boolean {
  const path = isJsonObject(args) ? ownMember(args, "path") : undefined;
  return typeof path === "string" && isToolsOwnFile(path);
}

/** Decides a call of a built-in tool. MCP tools never pass here. */
export function decide(mode: PermMode, name: string, args: unknown, rules: readonly AllowEntry[]): PermissionDecision {
  if (!isBuiltinTool(name)) return { action: "deny", reason: `Unknown tool "${name}".` };
  const kind = toolKind(name);
  if (kind === "read" || kind === "meta") return { action: "allow", reason: "read" };
  if (mode === "plan") return { action: "deny", reason: planModeText };
  if (kind === "edit") {
    if (editsToolsOwnFiles(args)) return { action: "ask" };
    if (mode === "acceptEdits") return { action: "allow", reason: "mode" };
    if (rules.some((rule) => rule.kind === "edits")) return { action: "allow", reason: "allowlist" };
    return { action: "ask" };
  }
  const value = isJsonObject(args) ? ownMember(args, "command") : undefined;
  const command = typeof value === "string" ? value : "";
  if (hasShellOperators(command)) return { action: "ask", reason: "operators" };
  const given = shellWords(command);
  const covering = (rule: AllowEntry): boolean => {
    if (rule.kind !== "command" || given === null) return false;
    const read = readRule(rule.prefix);
    return read !== null && ruleCovers(read, given, command);
  };
  if (rules.some(covering)) return { action: "allow", reason: "allowlist" };
  const suggestion = offeredPrefix(command);
  return suggestion === null ? { action: "ask" } : { action: "ask", suggestedPrefix: suggestion };
}

/**
 * The rule "always" may offer for a command: the suggested prefix when a
 * table knows it and it covers the command; else the whole command, as a
 * rule of that command only: where the suggestion's program has no table,
 * where the command goes past what its tables know, where the suggestion
 * could let any command run, and where it would be a known tool alone while
 * the command goes on ("npm --version" would allow every npm subcommand,
 * "python -m pip --version" every pip one). None where the whole command may
 * not be a rule either (it could let any command run, changes in cleaning,
 * is too long or holds a glob), and none where the rule would end at a group
 * of subcommands ("git stash", "python3 -m pip", "git stash -u"), at a
 * tool named alone whose words name its targets ("make") or at a subcommand
 * named alone whose words decide what it changes ("git checkout"): it would
 * reach every one of them ("git stash push", "pip install", "make deploy",
 * "git checkout -- ."), and no rule of those words covers their own command
 * alone. The user may still allow the command once.
 */
function offeredPrefix(command: string): string | null {
  const offer = widestOffer(command);
  const rule = offer === null ? null : readRule(offer);
  return rule !== null && rule.reach === "table" && endsAtGroup(rule) ? null : offer;
}

/** The rule "always" would offer for a command before a group's is taken out (see `offeredPrefix`). */
function widestOffer(command: string): string | null {
  const given = shellWords(command);
  const suggestion = withSubcommands(suggestPrefix(command), given);
  if (suggestion === "") return suggestion;
  const rule = readRule(suggestion);
  if (rule === null || given === null) return null;
  if (rule.reach === "exact") return exactRule(command);
  const verdict = judgedCommand(given, rule.programAt);
  if (verdict !== null && pastWholeLevel(verdict, given.length)) return exactRule(command);
  const bare = given.length > rule.words.length && (endsAtKnownTool(rule) || endsAtGroup(rule));
  return !bare && ruleCovers(rule, given, command) ? suggestion : exactRule(command);
}

/**
 * The suggestion with every subcommand the command's tables read right after
 * it: an offer never names a group whose other subcommands change state
 * ("uv pip list", not "uv pip"; "git stash list", not "git stash").
 */
function withSubcommands(suggestion: string, given: readonly ShellWord[] | null): string {
  const rule = suggestion === "" || given === null ? null : readRule(suggestion);
  if (rule === null || given === null || rule.reach === "exact" || rule.words.some((word, at) => word.raw !== given[at]?.raw)) {
    return suggestion;
  }
  const verdict = judgedCommand(given, rule.programAt);
  let end = rule.words.length;
  while (end < given.length && verdict?.keywords.get(end) === "subcommand") end += 1;
  return end === rule.words.length ? suggestion : given.slice(0, end).map((word) => word.raw).join(" ");
}

/**
 * True when the rule's words end where the next word picks what runs: at a
 * level whose words name subcommands ("git stash", "git stash -u"), or at a
 * tool named alone whose words name its targets ("make"): it would reach
 * every one of them ("git stash push", "make deploy").
 */
function endsAtGroup(rule: Rule): boolean {
  const verdict = judgedCommand(rule.words, rule.programAt);
  return verdict?.kind === "within" && verdict.group === true;
}

/** True when the rule's last word names a known tool, first or handed the words ("npm", "python -m pip"). */
function endsAtKnownTool(rule: Rule): boolean {
  const last = rule.words.length - 1;
  const verdict = judgedCommand(rule.words, rule.programAt);
  return programWords(rule.words, rule.programAt, verdict).includes(last) && isKnownTool(programNameAt(rule.words, last, verdict));
}

/**
 * The whole command as a rule of that command only; null when cleaning would
 * change its words, a word is a glob (no rule covers it, see `coversExactly`),
 * or it may not be a rule.
 */
function exactRule(command: string): string | null {
  const cleaned = cleanPrefix(command);
  if (cleaned === null || isRefusedPrefix(cleaned)) return null;
  const given = shellWords(command);
  const kept = shellWords(cleaned);
  if (given === null || kept === null || given.some((word) => word.globs)) return null;
  return sameWords(given, kept) ? cleaned : null;
}

/** A command rule's prefix as kept: trimmed, single spaces; null when it may not be a rule. */
export function cleanPrefix(prefix: string): string | null {
  const cleaned = spaced(prefix);
  if (cleaned.length === 0 || cleaned.length > maxPrefixChars || hasShellOperators(cleaned)) return null;
  return cleaned;
}

/** What becomes of a command rule the user types: added, or refused and why. */
export type TypedRule =
  | { kind: "added"; prefix: string; exact: boolean }
  | { kind: "refused"; why: "operators" | "openQuote" | "runsAny" | "duplicate"; prefix: string };

/**
 * The rule the text typed in the settings makes, after the project's
 * `rules`: refused where it may not be a rule (shell operators, a quote
 * left open, a rule that could let any command run) or is in the list
 * already; else added, `exact` where it covers only its exact command.
 */
export function typedRule(text: string, rules: readonly AllowEntry[]): TypedRule {
  const prefix = spaced(text);
  if (cleanPrefix(prefix) === null) return { kind: "refused", why: "operators", prefix };
  if (shellWords(prefix) === null) return { kind: "refused", why: "openQuote", prefix };
  if (isRefusedPrefix(prefix)) return { kind: "refused", why: "runsAny", prefix };
  const kept = cleanAllowRules(rules);
  if (cleanAllowRules([...kept, { kind: "command", prefix }]).length === kept.length) {
    return { kind: "refused", why: "duplicate", prefix };
  }
  return { kind: "added", prefix, exact: isExactRule(prefix) };
}

/** The allow rules of any JSON value: the elements that pass cleaning, in order. */
export function cleanAllowRules(value: unknown): AllowEntry[] {
  if (!Array.isArray(value)) return [];
  const kept: AllowEntry[] = [];
  const prefixes = new Set<string>();
  for (const element of value as unknown[]) {
    if (!isJsonObject(element)) continue;
    const kind = ownMember(element, "kind");
    if (kind === "edits") {
      if (!kept.some((rule) => rule.kind === "edits")) kept.push({ kind: "edits" });
    } else if (kind === "command") {
      const raw = ownMember(element, "prefix");
      const prefix = typeof raw === "string" ? cleanPrefix(raw) : null;
      if (prefix === null) continue;
      // An exact command's words are compared as written: in another case they name another command.
      const key = isExactRule(prefix) ? `=${prefix}` : prefix.toLowerCase();
      if (prefixes.has(key)) continue;
      prefixes.add(key);
      kept.push({ kind: "command", prefix });
    }
  }
  return kept;
}

/** The stored allow-list document as rules: every member cleaned; anything but an object gives none. */
export function readAllowDocument(value: unknown): AllowDocument {
  if (!isJsonObject(value)) return {};
  const entries: [string, AllowEntry[]][] = [];
  for (const [project, rules] of Object.entries(value)) {
    const cleaned = cleanAllowRules(rules);
    if (cleaned.length > 0) entries.push([project, cleaned]);
  }
  // fromEntries makes own members, also for a key such as "__proto__".
  return Object.fromEntries(entries);
}

/** The project's rules in the document; none for a project without a member. */
export function projectRules(document: AllowDocument, project: string): AllowEntry[] {
  return Object.prototype.hasOwnProperty.call(document, project) ? document[project]! : [];
}
