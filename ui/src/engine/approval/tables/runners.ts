// Programs that run other programs or code: shells, the wrappers that run a
// command they are given, and interpreters no other family has a table of.
// No table knows their words, so a rule of one covers only its exact command;
// each says what it runs (see toolGrammar's `Runs`), which the refusals read.

import { exactOnly, type Runs, type ToolEntry } from "../../toolGrammar";
import type { Family } from "../examples";

/** Shells and the wrappers that run the command their words give. */
const commandRunners = `sh bash dash zsh fish ksh mksh csh tcsh ash busybox pwsh powershell cmd env sudo su doas pkexec
  runuser chroot unshare nsenter setsid xargs parallel nohup nice ionice chrt taskset stdbuf flock timeout time watch
  strace ltrace`;

/** Bash's own words that run a command: no file of their name runs, so only as a command's first word do they. */
const bashWords = `exec eval command builtin coproc trap source . !`;

const names = (list: string): string[] => list.split(/\s+/).filter((name) => name !== "");

/** Interpreters with options alone read code from their input; after the option named, they run the code given. */
const interpreters: Readonly<Record<string, string>> = { perl: "-e -E", ruby: "-e", lua: "-e", rscript: "-e" };

const runner = (runs: Runs): ToolEntry => ({ ...exactOnly, runs });

export const runnersFamily: Family = {
  tables: Object.fromEntries([
    ...names(commandRunners).map((name) => [name, runner({ any: "command" })] as const),
    ...names(bashWords).map((name) => [name, { ...runner({ any: "command" }), bashWord: true }] as const),
    ...Object.entries(interpreters).map(([name, entries]) => [name, runner({ any: "code", entries })] as const),
  ]),
  examples: {
    // A script run by an interpreter: its exact command alone.
    covers: [
      ["perl a -- b", "perl a -- b"],
      ["ruby a -- b", "ruby a -- b"],
      ["lua a -- b", "lua a -- b"],
      ["Rscript a -- b", "Rscript a -- b"],
      ["perl scripts/gen.pl", "perl scripts/gen.pl"],
      ["ruby bin/setup.rb", "ruby bin/setup.rb"],
      ["lua test.lua", "lua test.lua"],
      ["Rscript analyse.R", "Rscript analyse.R"],
    ],
    asks: [
      ["perl a -- b", "perl a -- b z"],
      ["perl a -- b", "perl a"],
      ["ruby a -- b", "ruby a -- b z"],
      ["ruby a -- b", "ruby a"],
      ["lua a -- b", "lua a -- b z"],
      ["lua a -- b", "lua a"],
      ["Rscript a -- b", "Rscript a -- b z"],
      ["Rscript a -- b", "Rscript a"],
      ["perl scripts/gen.pl", "perl scripts/gen.pl --all"],
      ["perl scripts/gen.pl", "perl -e 'system 1'"],
      ["ruby bin/setup.rb", "ruby bin/setup.rb x"],
      ["lua test.lua", "lua -e 'os.execute(1)'"],
      ["Rscript analyse.R", "Rscript analyse.R -e x"],
      ["perl", "perl -e 'print 1'"],
      ["perl", "perl -E 'say 1'"],
      ["perl", "perl -ne 'print'"],
      ["ruby", "ruby -e x"],
      ["lua", "lua -e x"],
      ["Rscript", "Rscript -e x"],
    ],
    refuses: [
      "sh", "bash -c", "/bin/bash", "bash5.2", "dash", "zsh", "fish", "ksh", "mksh", "csh", "tcsh", "ash", "busybox sh",
      "pwsh", "pwsh.exe", "powershell", "cmd /c", "env", "/usr/bin/env", "SUDO", "sudo make", "su", "doas", "pkexec", "runuser",
      "chroot .", "unshare", "nsenter", "setsid", "xargs", "parallel", "nohup", "nice", "ionice", "chrt", "taskset",
      "stdbuf -oL", "flock x", "timeout 5", "time", "watch", "strace", "ltrace", "exec", "eval", "command", "builtin",
      "coproc", "trap", "source", ".", "!", "perl", "perl -w", "perl x.pl -e", "perl -E", "ruby", "ruby -e", "lua",
      "lua -e", "Rscript", "rscript -e", "FOO=1 bash",
      "bash -c ls",
    ],
    offers: [
      // A group named after a program that runs any command is no rule either.
      ["env git stash", null, false],
      ["nice git stash", null, false],
      ["command git stash", null, false],
      ["bash -c ls", null, false],
      ["'bash' -c ls", null, false],
      ["bash5.2 x.sh", null, false],
    ],
  },
};
