// How far an allow rule of a known tool reaches. A rule names the first words
// of a command; what the command adds after them may still make the tool run
// another program (`git grep --open-files-in-pager=…`, `go build -toolexec …`),
// take a configuration that names one (`cargo check --config
// build.rustc-wrapper=…`, `make CC=…`) or write a file (`git log --output=…`).
// The options of every tool are too many to list the dangerous ones, so this
// lists, per tool and subcommand, the options known to be harmless: any other
// option, and any subcommand word not listed, leaves the command to the user.
// Every level says what its plain words are: subcommands, the tool's own
// arguments (with what of them asks), or the words of another program. A
// subcommand whose next word names what runs without fixing it (a container,
// a pod, a module to fetch: "docker exec", "kubectl exec", "go run") is not
// listed, so that a rule of it covers only the exact command. The tables
// themselves are one file per tool family under approval/tables, each with
// its examples; this joins them and names a command's table.

import type { ShellWord } from "./shellWords";
import { buildFamily } from "./approval/tables/build";
import { filesFamily } from "./approval/tables/files";
import { gitFamily } from "./approval/tables/git";
import { nodeFamily } from "./approval/tables/node";
import { pythonFamily } from "./approval/tables/python";
import { runnersFamily } from "./approval/tables/runners";
import { servicesFamily } from "./approval/tables/services";
import type { Family } from "./approval/examples";
import { compileTool, judge, type Tool, type Verdict } from "./toolGrammar";

/** Every tool family's tables with their examples, one file each under approval/tables. */
export const families: readonly (readonly [string, Family])[] = [
  ["git", gitFamily],
  ["node", nodeFamily],
  ["python", pythonFamily],
  ["build", buildFamily],
  ["services", servicesFamily],
  ["files", filesFamily],
  ["runners", runnersFamily],
];

/** The known tools' tables, by program name (without folder and extension). */
export const knownToolTables: ReadonlyMap<string, Tool> = new Map(
  families.flatMap(([, family]) => Object.entries(family.tables).map(([name, spec]) => [name, compileTool(spec)] as const)),
);

/** A name of an own file's path: the name itself, or a pattern where it holds a "*" (any characters). */
type OwnName = string | RegExp;

function ownName(name: string): OwnName {
  if (!name.includes("*")) return name;
  const escaped = name.split("*").map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  return new RegExp(`^${escaped.join(".*")}$`, "su");
}

/**
 * Every family's own files (see Family), as the names of a path's end, lowercased, whether it is a folder, and
 * whether only the one in the project's root.
 */
const toolsOwnFiles: readonly { names: readonly OwnName[]; folder: boolean; rooted: boolean }[] = families.flatMap(
  ([, family]) =>
    family.ownFiles?.map((path) => ({
      names: path
        .toLowerCase()
        .split("/")
        .filter((name) => name !== "")
        .map(ownName),
      folder: path.endsWith("/"),
      rooted: path.startsWith("/"),
    })) ?? [],
);

/** True where a path's name is the own file's name `own`. */
function sameName(own: OwnName, name: string | undefined): boolean {
  return name !== undefined && (typeof own === "string" ? own === name : own.test(name));
}

/**
 * A path's names, lowercased, as the file tools read it: white space around it dropped, either slash a separator,
 * empty and "." names skipped. A ".." (which the file tools refuse) takes the name before it away, as a command
 * given the path reads it.
 */
function pathNames(path: string): string[] {
  const names: string[] = [];
  for (const name of path.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "").split(/[\\/]/u)) {
    if (name === "..") names.pop();
    else if (name !== "" && name !== ".") names.push(name.toLowerCase());
  }
  return names;
}

/**
 * True where the path's names are one of the tools' own files; with `below`, also where they name a folder that
 * an own file would lie in, were it moved where the names say: at the root for one only the root's, or anywhere
 * for one whose path has more than one name.
 */
function matchesOwnFile(names: readonly string[], below: boolean): boolean {
  const runAt = (run: readonly OwnName[], at: number): boolean => run.every((own, i) => sameName(own, names[at + i]));
  const startsRun = (run: readonly OwnName[], at: number): boolean =>
    names.length - at < run.length && names.slice(at).every((name, i) => sameName(run[i]!, name));
  return toolsOwnFiles.some(({ names: run, folder, rooted }) => {
    const last = names.length - run.length;
    const whole = rooted
      ? (folder ? last >= 0 : last === 0) && runAt(run, 0)
      : folder
        ? names.some((_, at) => runAt(run, at))
        : last >= 0 && runAt(run, last);
    if (whole) return true;
    if (!below || names.length === 0) return false;
    return rooted ? startsRun(run, 0) : names.some((_, at) => startsRun(run, at));
  });
}

/**
 * True for a path to a file a known tool reads to choose the programs it runs (a family's own files): a
 * repository's ".git", whose "core.fsmonitor" a git status a rule covers would run, or cargo's configuration. An
 * edit of one always asks, whatever the mode or the rules. The path is read as the native side reads it (see
 * `pathNames`).
 */
export function isToolsOwnFile(path: string): boolean {
  return matchesOwnFile(pathNames(path), false);
}

/**
 * True for a path a command that moves files may not take nor give: one of the tools' own files, or a folder that
 * would hold one ("git mv lib/traceback ." makes the root's traceback/__init__.py).
 */
export function holdsToolsOwnFile(path: string): boolean {
  return matchesOwnFile(pathNames(path), true);
}

/** A Windows program's final extension, in any case. */
const windowsExtension = /\.(exe|cmd|bat|ps1)$/i;

/**
 * A program's name as its file is found: exactly as written, as this
 * system's file names are, but for a Windows program's ("NPM.cmd"), whose
 * file names ignore the case of the ASCII letters alone (a Kelvin sign is
 * no "k" there either). Two words name the same program when these are equal.
 */
export function programFile(word: string): string {
  return windowsExtension.test(word) ? word.replace(/[A-Z]/g, (letter) => letter.toLowerCase()) : word;
}

/** A name without a final extension .exe, .cmd, .bat or .ps1. */
function withoutExtension(word: string): string {
  return word.replace(windowsExtension, "");
}

/**
 * The name `known` holds for a program's name: the name itself, or the name
 * of which it is a versioned form, a known name followed by digits and dots
 * ("python3.11" is python3, "pip3.11" pip3). Null when neither is known.
 */
function knownName(name: string, known: (name: string) => boolean): string | null {
  if (known(name)) return name;
  for (let at = name.length - 1; at > 0; at -= 1) {
    if (!/[0-9.]/.test(name[at]!)) break;
    const base = name.slice(0, at);
    if (/[0-9]/.test(name.slice(at)) && known(base)) return base;
  }
  return null;
}

/**
 * The name of the table of the program a command's word names: a bare name
 * (or the Gradle wrapper "./gradlew"), without its extension, a versioned
 * name being the tool whose table says so ("python3.11" is python3). The
 * name is a file's (see `programFile`): in another case ("GIT"), or with a
 * letter that folds to one of it ("\u212Aubectl" with a Kelvin sign), it names
 * another file. A path names a file that may hold any program: it has none.
 * `asRefusals`: as the refusals read a word, which only ask more: in any
 * case, a path by its last part ("/usr/bin/env" is env), and a versioned
 * name of any program that runs others ("uvx2" is uvx). Undefined for a
 * program no table knows.
 */
export function programName(word: string, asRefusals = false): string | undefined {
  let name = withoutExtension(asRefusals ? word.toLowerCase() : programFile(word));
  if (name === "./gradlew") return "gradlew";
  if (name.includes("/")) {
    if (!asRefusals) return undefined;
    name = name.slice(name.lastIndexOf("/") + 1);
  }
  const versioned = (tool: Tool): boolean => tool.versions === true || (asRefusals && (tool.runs.any !== undefined || tool.runs.entries.size > 0));
  const found = knownName(name, (candidate) => {
    const tool = knownToolTables.get(candidate);
    return tool !== undefined && (candidate === name || versioned(tool));
  });
  return found ?? undefined;
}

/** The table of the program a command's word names (see `programName`). */
export function tableOf(word: string, asRefusals = false): Tool | undefined {
  const name = programName(word, asRefusals);
  return name === undefined ? undefined : knownToolTables.get(name);
}

/** How far the tables know the words after the program at `programAt`, which `tool` describes (see `judge`). */
export function judgeWords(tool: Tool, words: readonly ShellWord[], programAt: number): Verdict {
  return judge(tool, words, programAt, tableOf, holdsToolsOwnFile);
}
