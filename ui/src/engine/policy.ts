// The permission policy: every tool call of the agent is allowed at once,
// asked of the user or refused, from the permission mode, the tool's kind and
// the project's allow rules. Also the shell-operator test, command prefixes
// and the allow rules' cleaning and actions.

import { t } from "../i18n";
import { isJsonObject, ownMember } from "./json";
import type { PermMode, ToastLevel } from "./store";
import { shellWords } from "./shellWords";
import { hasHiddenCharacters } from "./text";
import { staysWithinRule } from "./toolOptions";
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

/**
 * True when the command's first words equal the prefix's words, compared
 * whole and in lower case, and what follows them makes the program run no
 * other package, program or configuration: for any program, none of the
 * subcommands and options of `runsAnother`; for a known tool, only options
 * and subcommands its table lists as harmless (`staysWithinRule`). The
 * command's words are read as bash reads them; a command bash would refuse
 * (an open quote) matches nothing.
 */
export function prefixMatches(command: string, prefix: string): boolean {
  const wanted = words(prefix);
  if (wanted.length === 0) return false;
  const all = shellWords(command);
  if (all === null || all.length < wanted.length) return false;
  if (!wanted.every((word, index) => word.toLowerCase() === all[index]!.raw.toLowerCase())) return false;
  if (runsAnother(wanted, all.slice(wanted.length).map((word) => word.text))) return false;
  const programAt = wanted.findIndex((word) => !assignment.test(word));
  return programAt < 0 || staysWithinRule(programOf(wanted)!, all, programAt, wanted.length);
}

const knownTools: ReadonlySet<string> = new Set([
  "npm", "pnpm", "yarn", "bun", "npx", "pnpx", "git", "cargo", "dotnet", "go", "docker", "kubectl",
  "python", "python3", "py", "pip", "pip3", "uv", "poetry", "node", "deno", "make", "mvn", "gradle",
  "gradlew", "./gradlew", "composer", "php", "rustup", "gh", "terraform", "az", "aws", "gcloud", "winget", "choco",
]);

const thirdWordSeconds: ReadonlySet<string> = new Set(["run", "exec", "x", "dlx", "-m"]);

function withoutExtension(word: string): string {
  return word.toLowerCase().replace(/\.(exe|cmd|bat|ps1)$/, "");
}

/** The prefix offered for "always allow" of a command. */
export function suggestPrefix(command: string): string {
  const all = words(command);
  if (all.length === 0) return "";
  const [first, second, third] = all as [string, string | undefined, string | undefined];
  if (second === undefined || !knownTools.has(withoutExtension(first))) return first;
  if (second.startsWith("-") && second !== "-m") return first;
  if (thirdWordSeconds.has(second.toLowerCase()) && third !== undefined && !third.startsWith("-")) {
    return `${first} ${second} ${third}`;
  }
  return `${first} ${second}`;
}

/** Shells and commands that run the command given to them. */
const commandRunners: ReadonlySet<string> = new Set([
  "sh", "bash", "dash", "zsh", "fish", "ksh", "mksh", "csh", "tcsh", "ash", "busybox", "pwsh", "powershell", "cmd",
  "env", "sudo", "su", "doas", "pkexec", "runuser", "chroot", "unshare", "nsenter", "setsid", "xargs", "parallel",
  "nohup", "nice", "ionice", "chrt", "taskset", "stdbuf", "flock", "timeout", "time", "watch", "strace", "ltrace",
  "exec", "eval", "command", "builtin", "coproc", "trap", "source", ".", "!",
]);

/** Interpreters and package runners: followed only by options they run any code. */
const codeRunners: ReadonlySet<string> = new Set([
  "node", "nodejs", "deno", "bun", "tsx", "ts-node", "python", "python2", "python3", "py", "pypy", "pypy3",
  "perl", "ruby", "php", "lua", "rscript", "npx", "pnpx", "bunx", "uvx", "pipx",
]);

/**
 * By program: the subcommands (words, compared in lower case) and the options
 * (beginning with "-", compared as written) after which it runs any package,
 * program, code or configuration named after them.
 */
const packageRunSubcommands: ReadonlyMap<string, readonly (readonly string[])[]> = new Map([
  ["npm", [["exec"], ["x"]]],
  ["pnpm", [["dlx"], ["exec"]]],
  ["yarn", [["dlx"], ["exec"]]],
  ["bun", [["x"], ["run"], ["-e"], ["--eval"], ["-p"], ["--print"]]],
  ["deno", [["run"], ["eval"]]],
  ["uv", [["run"]]],
  ["pipx", [["run"]]],
  ["poetry", [["run"]]],
  ["git", [["-c"], ["--config-env"], ["--exec-path"]]],
  ["docker", [["run"], ["exec"]]],
  ["node", [["-e"], ["--eval"], ["-p"], ["--print"]]],
  ["nodejs", [["-e"], ["--eval"], ["-p"], ["--print"]]],
  ["tsx", [["-e"], ["--eval"], ["-p"], ["--print"]]],
  ["ts-node", [["-e"], ["--eval"], ["-p"], ["--print"]]],
  ["python", [["-c"]]],
  ["python2", [["-c"]]],
  ["python3", [["-c"]]],
  ["py", [["-c"]]],
  ["pypy", [["-c"]]],
  ["pypy3", [["-c"]]],
  ["perl", [["-e"], ["-E"]]],
  ["ruby", [["-e"]]],
  ["php", [["-r"]]],
  ["lua", [["-e"]]],
  ["rscript", [["-e"]]],
]);

const assignment = /^[A-Za-z_][A-Za-z0-9_]*\+?=/;

/** The program a prefix's words run: the first word after any variable assignments, without its folder and extension; null for none. */
function programOf(prefixWords: readonly string[]): string | null {
  const first = prefixWords.find((word) => !assignment.test(word));
  return first === undefined ? null : withoutExtension(first.slice(first.lastIndexOf("/") + 1));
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
 * True when the words after a rule's prefix hold, anywhere, a subcommand or
 * an option of the prefix's program that runs another package, program or
 * configuration: a rule never reaches that far.
 */
function runsAnother(prefixWords: readonly string[], rest: readonly string[]): boolean {
  const program = programOf(prefixWords);
  const entries = program === null ? undefined : packageRunSubcommands.get(program);
  if (!entries || rest.length === 0) return false;
  const lowered = rest.map((word) => word.toLowerCase());
  return entries.some(([head, ...tail]) => {
    if (head!.startsWith("-")) return rest.some((word) => givesOption(word, head!));
    return lowered.some((word, at) => word === head && tail.every((next, i) => lowered[at + 1 + i] === next));
  });
}

/**
 * True when an "always" rule of this prefix would let any command run: its
 * command is a shell or a wrapper, an interpreter or package runner followed
 * only by options, or it ends in a run-a-package subcommand. Leading variable
 * assignments are looked through; a prefix of assignments alone is refused.
 * An empty prefix matches nothing and is not refused.
 */
export function isRefusedPrefix(prefix: string): boolean {
  const all = words(prefix);
  if (all.length === 0) return false;
  const start = all.findIndex((word) => !assignment.test(word));
  if (start < 0) return true;
  const rest = all.slice(start + 1);
  const name = programOf(all)!;
  if (commandRunners.has(name)) return true;
  if (codeRunners.has(name) && rest.every((word) => word.startsWith("-"))) return true;
  const lowered = rest.map((word) => word.toLowerCase());
  return (packageRunSubcommands.get(name) ?? []).some(
    (tail) =>
      lowered.length >= tail.length && tail.every((word, i) => lowered[lowered.length - tail.length + i] === word),
  );
}

/** Decides a call of a built-in tool. MCP tools never pass here. */
export function decide(mode: PermMode, name: string, args: unknown, rules: readonly AllowEntry[]): PermissionDecision {
  if (!isBuiltinTool(name)) return { action: "deny", reason: `Unknown tool "${name}".` };
  const kind = toolKind(name);
  if (kind === "read" || kind === "meta") return { action: "allow", reason: "read" };
  if (mode === "plan") return { action: "deny", reason: planModeText };
  if (kind === "edit") {
    if (mode === "acceptEdits") return { action: "allow", reason: "mode" };
    if (rules.some((rule) => rule.kind === "edits")) return { action: "allow", reason: "allowlist" };
    return { action: "ask" };
  }
  const value = isJsonObject(args) ? ownMember(args, "command") : undefined;
  const command = typeof value === "string" ? value : "";
  if (hasShellOperators(command)) return { action: "ask", reason: "operators" };
  if (rules.some((rule) => rule.kind === "command" && prefixMatches(command, rule.prefix))) {
    return { action: "allow", reason: "allowlist" };
  }
  const suggestion = offeredPrefix(command);
  return suggestion === null ? { action: "ask" } : { action: "ask", suggestedPrefix: suggestion };
}

/**
 * The prefix "always" may offer for a command: the suggested one, unless a
 * rule of it could let any command run, it would not cover the command
 * itself (an option its tool's table does not list follows it), or it would
 * be a known tool alone because the command's second word is an option
 * ("npm --version" would allow every npm subcommand).
 */
function offeredPrefix(command: string): string | null {
  const suggestion = suggestPrefix(command);
  if (isRefusedPrefix(suggestion)) return null;
  if (suggestion !== "" && !prefixMatches(command, suggestion)) return null;
  const [first, second] = words(command, 2);
  const optionOnly = second !== undefined && second.startsWith("-") && second !== "-m";
  return optionOnly && knownTools.has(withoutExtension(first!)) ? null : suggestion;
}

/** A command rule's prefix as kept: trimmed, single spaces; null when it may not be a rule. */
export function cleanPrefix(prefix: string): string | null {
  const cleaned = prefix.trim().replace(/\s+/g, " ");
  if (cleaned.length === 0 || cleaned.length > maxPrefixChars || hasShellOperators(cleaned)) return null;
  return cleaned;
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
      if (prefix === null || prefixes.has(prefix.toLowerCase())) continue;
      prefixes.add(prefix.toLowerCase());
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

/** Stores the new document in the page's state and writes it whole (`allowlist_write`). */
export type AllowWriter = (document: AllowDocument) => unknown;
export type ToastFunction = (level: ToastLevel, text: string) => void;

/**
 * Sets a project's rules to the cleaned `rules` (the project's member goes
 * when none are left) and hands the whole document to `write`; a failed
 * write is ignored. Answers the new document.
 */
export async function setProjectRules(
  document: AllowDocument,
  project: string,
  rules: unknown,
  write: AllowWriter,
): Promise<AllowDocument> {
  const cleaned = cleanAllowRules(rules);
  const entries = Object.entries(document).filter(([key]) => key !== project);
  if (cleaned.length > 0) entries.push([project, cleaned]);
  const next: AllowDocument = Object.fromEntries(entries);
  try {
    await write(next);
  } catch {
    // The rules stay in the page's state for this run of the program.
  }
  return next;
}

/**
 * Adds a rule after the project's current ones and shows the success toast.
 * A command rule that could let any command run, or whose prefix fails
 * cleaning, adds nothing and shows nothing.
 */
export async function addAllowRule(
  document: AllowDocument,
  project: string,
  rule: AllowEntry,
  write: AllowWriter,
  toast: ToastFunction,
): Promise<AllowDocument> {
  let named: string;
  if (rule.kind === "command") {
    const prefix = cleanPrefix(rule.prefix);
    if (prefix === null || isRefusedPrefix(prefix)) return document;
    named = prefix;
  } else {
    named = t("settings.allowEdits");
  }
  const next = await setProjectRules(document, project, [...projectRules(document, project), rule], write);
  toast("success", t("toast.allowAdded", { rule: named }));
  return next;
}

