// A simple command's words as bash reads them: split at spaces and tabs
// outside quotes, with the quotes and backslashes taken out, so that a rule
// judges what the program is given ("--out'put'=x" is "--output=x").

export interface ShellWord {
  /** The word as written, quotes and backslashes kept. */
  raw: string;
  /** The word as the program gets it. */
  text: string;
  /**
   * True when bash may turn the word into something else before the program
   * gets it: a "$" or backtick outside single quotes, a glob character ("*",
   * "?", "[") outside quotes, or a "~" outside quotes that bash reads as a
   * home folder: at the word's start, or in a word that looks like a variable
   * setting ("a=~/x"), after its "=" or a ":".
   */
  expands: boolean;
  /**
   * True when bash may turn the word into the names of files: a "*", "?" or
   * "[" outside quotes. Such words are the folder's, not the command's: a
   * file named "-e…" or "--checkpoint-action=…" is one of them.
   */
  globs: boolean;
}

/** The start of a word that looks like a variable setting, up to and with its "=". */
const settingStart = /^[A-Za-z_][A-Za-z0-9_]*\+?=/;

const blank = (char: string | undefined) => char === " " || char === "\t";

/** Characters a backslash escapes inside double quotes. */
const escapedInDoubleQuotes = '$`"\\\n';

/**
 * The words of a command without operators (see `hasShellOperators`); null
 * when a quote is left open or the command ends in a backslash, which bash
 * refuses. A word that begins with "#" begins a comment: it and what follows
 * are no words.
 */
export function shellWords(command: string): ShellWord[] | null {
  const out: ShellWord[] = [];
  const n = command.length;
  let i = 0;
  for (;;) {
    while (blank(command[i])) i += 1;
    if (i >= n || command[i] === "#") return out;
    const start = i;
    const setting = settingStart.exec(command.slice(start));
    let text = "";
    let expands = false;
    let globs = false;
    while (i < n && !blank(command[i])) {
      const char = command[i]!;
      if (char === "\\") {
        if (i + 1 >= n) return null;
        text += command[i + 1];
        i += 2;
      } else if (char === "'") {
        const end = command.indexOf("'", i + 1);
        if (end < 0) return null;
        text += command.slice(i + 1, end);
        i = end + 1;
      } else if (char === '"') {
        i += 1;
        while (i < n && command[i] !== '"') {
          const inner = command[i]!;
          if (inner === "\\" && i + 1 < n && escapedInDoubleQuotes.includes(command[i + 1]!)) {
            text += command[i + 1];
            i += 2;
            continue;
          }
          if (inner === "$" || inner === "`") expands = true;
          text += inner;
          i += 1;
        }
        if (i >= n) return null;
        i += 1;
      } else {
        if ("$`*?[".includes(char)) expands = true;
        if ("*?[".includes(char)) globs = true;
        if (char === "~" && (i === start || (setting !== null && (i === start + setting[0].length || command[i - 1] === ":")))) {
          expands = true;
        }
        text += char;
        i += 1;
      }
    }
    out.push({ raw: command.slice(start, i), text, expands, globs });
  }
}
