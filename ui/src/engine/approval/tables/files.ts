// Reading files: ls, cat, head, tail, wc, grep, rg and diff. Each table lists what its tool's words do (see toolGrammar); its
// examples below say what a named rule covers and what it must ask for.

import { args, type ToolSpec } from "../../toolGrammar";
import type { Family } from "../examples";

// Their plain words name files (grep's pattern and pytest's test ids too):
// one outside the project asks, as the file tools keep to the project.

const ls: ToolSpec = {
  style: "gnu",
  root: args(
    `-a --all -A --almost-all --author -b --escape --block-size= -B --ignore-backups -c -C --color? -d --directory -D
     --dired -f -F --classify? --file-type --format= --full-time -g --group-directories-first -G --no-group -h
     --human-readable --si --hide= --hyperlink? --indicator-style= -i --inode -I= --ignore= -k --kibibytes -l -m -n
     --numeric-uid-gid -N --literal -o -p -q --hide-control-chars --show-control-chars -Q --quote-name --quoting-style=
     -r --reverse -R --recursive -s --size -S --sort= --time= --time-style= -t -T= --tabsize= -u -U -v -w= --width= -x
     -X -Z --context --zero -1 --help --version`,
    { inProject: true },
  ),
};

const cat: ToolSpec = {
  style: "gnu",
  root: args(
    `-A --show-all -b --number-nonblank -e -E --show-ends -n --number -s --squeeze-blank -t -T --show-tabs -u -v
     --show-nonprinting --help --version`,
    { inProject: true },
  ),
};

/**
 * head and tail, without tail's "--follow", which never ends; a plain word
 * beginning with "+" is tail's old form of an option ("+1f": from line 1,
 * following).
 */
const headTail: ToolSpec = {
  style: "gnu",
  root: args(`-c= --bytes= -n= --lines= -q --quiet --silent -v --verbose -z --zero-terminated -# --help --version`, {
    inProject: true,
    switches: "+",
  }),
};

const wc: ToolSpec = {
  style: "gnu",
  root: args(`-c --bytes -m --chars -l --lines -L --max-line-length -w --words --help --version`, {
    inProject: true,
  }),
};

const grep: ToolSpec = {
  style: "gnu",
  root: args(
    `-E --extended-regexp -F --fixed-strings -G --basic-regexp -P --perl-regexp -e= --regexp= -i --ignore-case
     --no-ignore-case -v --invert-match -w --word-regexp -x --line-regexp -c --count --color? --colour? -L
     --files-without-match -l --files-with-matches -m= --max-count= -o --only-matching -q --quiet --silent -s
     --no-messages -b --byte-offset -H --with-filename -h --no-filename --label= -n --line-number -T --initial-tab -Z
     --null -A= --after-context= -B= --before-context= -C= --context= -# --group-separator= --no-group-separator -a
     --text --binary-files= -d= --directories= --exclude= --exclude-dir= -I --include= -r --recursive --line-buffered
     -U --binary -z --null-data --help -V --version`,
    { inProject: true },
  ),
};

/** ripgrep, without "--pre" (runs a program on every file) and the options that read or follow other files. */
const rg: ToolSpec = {
  style: "gnu",
  root: args(
    `-A= --after-context= --auto-hybrid-regex -B= --before-context= --binary --block-buffered -b --byte-offset -s
     --case-sensitive --color= --colors= --column -C= --context= --context-separator= --no-context-separator -c
     --count --count-matches --crlf --dfa-size-limit= -E= --encoding= --engine= --field-context-separator=
     --field-match-separator= --files -l --files-with-matches --files-without-match -F --fixed-strings -g= --glob=
     --glob-case-insensitive -h --help --heading --no-heading -. --hidden --iglob= -i --ignore-case --include-zero -v
     --invert-match --json --line-buffered -n --line-number -x --line-regexp -M= --max-columns= --max-columns-preview
     -m= --max-count= --max-depth= --max-filesize= --mmap --no-mmap -U --multiline --multiline-dotall --no-config -I
     --no-filename -N --no-line-number --no-ignore --no-ignore-dot --no-ignore-exclude --no-ignore-files
     --no-ignore-global --no-ignore-messages --no-ignore-parent --no-ignore-vcs --no-messages --no-pcre2-unicode
     --no-require-git --no-unicode -0 --null --null-data --one-file-system -o --only-matching --passthru
     --path-separator= -P --pcre2 --pcre2-version -p --pretty -q --quiet --regex-size-limit= -e= --regexp= -r=
     --replace= -S --smart-case --sort= --sortr= --stats -a --text -j= --threads= --trim -t= --type= --type-add=
     --type-clear= --type-list -T= --type-not= -u --unrestricted -V --version --vimgrep -H --with-filename -w
     --word-regexp`,
    { inProject: true },
  ),
};

/** diff, without the options that name other files to compare or read ("--from-file", "--exclude-from"). */
const diff: ToolSpec = {
  style: "gnu",
  root: args(
    `--normal -q --brief -s --report-identical-files -c -C= --context? -u -U= --unified? -e --ed -n --rcs -y
     --side-by-side -W= --width= --left-column --suppress-common-lines -p --show-c-function -F= --show-function-line=
     --label= -t --expand-tabs -T --initial-tab --tabsize= --suppress-blank-empty -r --recursive --no-dereference -N
     --new-file --unidirectional-new-file --ignore-file-name-case --no-ignore-file-name-case -x= --exclude= -S=
     --starting-file= -i --ignore-case -E --ignore-tab-expansion -Z --ignore-trailing-space -b --ignore-space-change
     -w --ignore-all-space -B --ignore-blank-lines -I= --ignore-matching-lines= -a --text --strip-trailing-cr -D=
     --ifdef= --line-format= --old-line-format= --new-line-format= --unchanged-line-format= --old-group-format=
     --new-group-format= --unchanged-group-format= --changed-group-format= -d --minimal --horizon-lines=
     --speed-large-files --color? --palette= --help -v --version`,
    { inProject: true },
  ),
};

export const filesFamily: Family = {
  tables: {
    ls: { ...ls, offerWords: 1 },
    cat: { ...cat, offerWords: 1 },
    head: { ...headTail, offerWords: 1 },
    tail: { ...headTail, offerWords: 1 },
    wc: { ...wc, offerWords: 1 },
    grep: { ...grep, offerWords: 1 },
    rg: { ...rg, offerWords: 1 },
    diff: { ...diff, offerWords: 1 },
  },
  examples: {
  covers: [
    ["grep", "grep -rn TODO src"],
    ["cat", "cat README.md src/a.ts"],
    ["ls", "ls -la src"],
    ["head", "head -n 5 README.md"],
    ["tail", "tail -n 20 logs/app.log"],
    ["wc", "wc -l src/a.ts"],
    ["rg", "rg -n TODO src"],
    ["diff", "diff -u a.txt b.txt"],
    ["ls", "ls -la --color=always src"],
    ["grep", "grep -rn TODO src"],
    ["grep", "grep -n -e TODO -- src/a.ts"],
    ["cat", "cat README.md src/a.ts"],
    ["cat", "cat ./src/../README.md src//a.ts"],
    ["ls", "ls -la src"],
    ["head", "head -n 5 README.md"],
    ["head", "head -5 README.md"],
    ["tail", "tail -n 20 logs/app.log"],
    ["wc", "wc -l src/a.ts"],
    ["rg", "rg -n TODO src"],
    ["diff", "diff -u a.txt b.txt"],
    ["tail", "tail -n 5 README.md"],
    ["tail", "tail -n +5 README.md"],
  ],
  asks: [
    // Another file than the program named: another case, a long s ("\u017f") that folds to s.
    ["ls", "LS -la src"],
    ["ls", "l\u017f -la src"],
    ["ls -la", "L\u017f -la"],
    ["cat", "cat /etc/passwd"],
    ["ls", "ls .."],
    ["head", "head -n 5 ../x"],
    // It never ends.
    ["tail", "tail -f log.txt"],
    ["wc", "wc --files0-from=/tmp/list"],
    ["grep", "grep -r key /home"],
    ["rg", "rg --pre ./evil.sh x"],
    ["diff", "diff a /etc/shadow"],
    ["./cat", "./cat README.md"],
    // The reading and testing tools' tables keep to the project and leave out what runs or writes.
    ["cat", "cat ~/.ssh/id_rsa"],
    ["cat", "cat '~/.ssh/id_rsa'"],
    ["cat", "cat /etc/passwd"],
    ["cat", "cat src/../../secret"],
    ["cat", "cat -- /etc/passwd"],
    ["cat", "cat a=~/.ssh/id_rsa"],
    // "." and empty parts ("//") name no folder: climbing out after them still leaves the project.
    ["cat", "cat ./../secret.txt"],
    ["cat", "cat ././../../etc/passwd"],
    ["cat", "cat src//../../secret.txt"],
    ["head", "head -n 5 ./../x"],
    ["tail", "tail src//../../x"],
    ["grep", "grep -r key ././../.."],
    ["rg", "rg key src//../.."],
    ["ls", "ls ./.."],
    ["diff", "diff a ./../b"],
    ["wc", "wc -l src//../../x"],
    ["ls", "ls -la /"],
    ["ls", "ls .."],
    ["head", "head -n 5 ../x"],
    ["tail", "tail -f log.txt"],
    ["wc", "wc --files0-from=/tmp/list"],
    ["grep", "grep -r key /home"],
    ["grep", "grep -f ../patterns x"],
    ["grep", "grep -R key src"],
    ["rg", "rg --pre ./evil.sh x"],
    ["rg", "rg --pre=./evil.sh x"],
    ["rg", "rg -L key src"],
    ["diff", "diff a /etc/shadow"],
    ["diff", "diff --from-file=/etc/shadow a"],
  ],
  offers: [
    ["grep -rn TODO src", "grep", false],
    ["./cat README.md", "./cat README.md", true],
    ["grep -rn TODO src", "grep", false],
    ["cat README.md", "cat", false],
    // A versioned name is a known tool's only: another program followed by digits is its own.
    ["diff3 a b c", "diff3 a b c", true],
    ["cat ~/.ssh/id_rsa", "cat ~/.ssh/id_rsa", true],
    ["rg -n '/api/v1' src", "rg -n '/api/v1' src", true],
    ["grep -rn TODO *.ts", null, false],
  ],
},
};
