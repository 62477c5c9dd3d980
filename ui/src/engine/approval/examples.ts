import type { ToolEntry } from "../toolGrammar";

// The examples every tool family's tables carry beside them: what a named
// rule covers, what it must ask for, and what "always" offers. One test walks
// them all, so that a table whose examples no longer hold fails.

/** A rule and a command, as the user would store and the model would run them. */
export type RulePair = readonly [rule: string, command: string];

export interface Examples {
  /** The rule covers the command: it runs without asking. */
  covers: readonly RulePair[];
  /** Under the rule the command asks. */
  asks: readonly RulePair[];
  /** Rules that may not be made: they could let any command run. */
  refuses?: readonly string[];
  /** What "always" offers for a command (null: nothing), and whether the offer covers only that exact command. */
  offers?: readonly (readonly [command: string, offered: string | null, exact: boolean])[];
}

/** A tool family's file: its tables, by the program names they judge, and their examples. */
export interface Family {
  tables: Readonly<Record<string, ToolEntry>>;
  examples: Examples;
  /**
   * The project's files its tools read to choose the programs they run: an edit of one always asks, whatever the
   * mode or the rules. Each is a path's end, in any case; one ending in "/" is a folder, with all under it, and one
   * beginning with "/" is only the one in the project's root. A "*" stands for any characters within a name.
   */
  ownFiles?: readonly string[];
}
