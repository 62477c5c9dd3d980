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
// listed, so that a rule of it covers only the exact command.

import type { ShellWord } from "./shellWords";
import { args, compileTool, judge, program, subcommands, type Level, type Tool, type ToolSpec, type Verdict } from "./toolGrammar";

// ---- git ----

const gitDiffOptions = `-p -u --patch -s --no-patch -U? --unified? --raw --patch-with-raw --patch-with-stat --stat? --numstat
  --shortstat --dirstat? --cumulative --summary --name-only --name-status --check -z --color? --no-color --color-words?
  --word-diff? --word-diff-regex= --color-moved? --no-color-moved --color-moved-ws= --abbrev? --no-abbrev --full-index
  --binary -M? --find-renames? -C? --find-copies? --find-copies-harder -D --irreversible-delete -B? --break-rewrites? -l=
  -R --relative? --no-relative -a --text -w --ignore-all-space -b --ignore-space-change --ignore-space-at-eol
  --ignore-blank-lines --ignore-cr-at-eol --ignore-matching-lines= -I= --minimal --patience --histogram --diff-algorithm=
  --anchored= --indent-heuristic --no-indent-heuristic --function-context -W --exit-code --quiet --no-ext-diff
  --no-textconv --ignore-submodules? --src-prefix= --dst-prefix= --no-prefix --default-prefix --inter-hunk-context=
  --diff-filter= -S= -G= --find-object= --pickaxe-all --pickaxe-regex --no-renames --rename-empty --no-rename-empty
  --submodule? --ws-error-highlight= --compact-summary --stat-width= --stat-name-width= --stat-count= --stat-graph-width=`;

const gitLogOptions = `${gitDiffOptions} --oneline -n= --max-count= --skip= -# --since= --after= --until= --before=
  --since-as-filter= --author= --committer= --grep= --all-match --invert-grep -i --regexp-ignore-case -E
  --extended-regexp -F --fixed-strings -P --perl-regexp --basic-regexp --merges --no-merges --min-parents? --max-parents?
  --no-min-parents --no-max-parents --first-parent --exclude-first-parent-only --all --branches? --tags? --remotes?
  --exclude= --reflog --walk-reflogs -g --left-right --left-only --right-only --cherry-pick --cherry-mark --cherry
  --graph --no-walk? --do-walk --topo-order --date-order --author-date-order --reverse --decorate? --no-decorate
  --decorate-refs= --decorate-refs-exclude= --clear-decorations --source --abbrev-commit --no-abbrev-commit --format?
  --pretty? --encoding= --expand-tabs? --no-expand-tabs --notes? --no-notes --relative-date --date= --parents
  --children --follow --no-follow -L= --ancestry-path? --simplify-by-decoration --full-history --dense --sparse
  --simplify-merges --boundary --mailmap --no-mailmap --use-mailmap --no-use-mailmap --log-size --count
  --show-linear-break? -m --diff-merges= --no-diff-merges --cc --dd --combined-all-paths -t --remerge-diff --not
  --ignore-missing --bisect --in-commit-order --no-standard-notes --show-notes? --show-pulls --object-only`;

const gitFetchOptions = `--all -a --append --atomic --depth= --deepen= --shallow-since= --shallow-exclude= --unshallow
  --update-shallow --dry-run --porcelain --prune -p --prune-tags -P --no-tags -n --tags -t --keep -k --multiple
  --auto-maintenance --no-auto-maintenance --auto-gc --no-auto-gc --write-commit-graph --no-write-commit-graph
  --prefetch --recurse-submodules? --no-recurse-submodules -j= --jobs= --set-upstream --update-head-ok -q --quiet -v
  --verbose --progress --no-progress --refetch --filter= -4 --ipv4 -6 --ipv6 --negotiation-tip= --negotiate-only
  --show-forced-updates --no-show-forced-updates`;

const gitMergeOptions = `--ff --no-ff --ff-only --commit --no-commit --squash --no-squash --stat -n --no-stat --summary
  --no-summary --log? --no-log --autostash --no-autostash --allow-unrelated-histories --verify --no-verify --signoff
  --no-signoff --rerere-autoupdate --no-rerere-autoupdate -q --quiet -v --verbose --progress --no-progress`;

/**
 * Levels whose plain words are revisions and pathspecs: one that leaves the
 * project, or is read from the repository's top (":/", "HEAD:x"), asks.
 */
const gitPaths = { pathspecs: true } as const;
const gitWalk = args(gitLogOptions, gitPaths);

const git: ToolSpec = {
  style: "gnu",
  root: subcommands(
    `--version --no-pager -P --no-optional-locks --literal-pathspecs --glob-pathspecs --noglob-pathspecs
     --icase-pathspecs --no-replace-objects --no-lazy-fetch --no-advice`,
    {
    status: args(`-s --short -b --branch --show-stash --porcelain? --long -v --verbose -u? --untracked-files?
      --ignore-submodules? --ignored? -z --column? --no-column --ahead-behind --no-ahead-behind --renames
      --no-renames --find-renames?`),
    "log show whatchanged": gitWalk,
    "rev-list": args(`${gitLogOptions} --objects --objects-edge --no-object-names --quiet --timestamp`, gitPaths),
    reflog: subcommands(gitLogOptions, { show: gitWalk, list: args(""), exists: args("") }),
    // With a path outside the work tree, "git diff" compares any two files.
    diff: args(`${gitDiffOptions} --cached --staged --merge-base --no-index`, gitPaths),
    "range-diff": args(`${gitDiffOptions} --creation-factor= --no-dual-color --left-only --right-only`),
    grep: args(`-n --line-number -i --ignore-case -I -w --word-regexp -v --invert-match -h -H --full-name -E
      --extended-regexp -G --basic-regexp -F --fixed-strings -P --perl-regexp -e= -f= --and --or --not -l
      --files-with-matches --name-only -L --files-without-match -c --count -o --only-matching -q --quiet -z --null
      --heading --break --color? --no-color --column -p --show-function -W --function-context -A= --after-context=
      -B= --before-context= -C= --context= --max-depth= -m= --max-count= -r --recursive --no-recursive --cached
      --untracked --no-index --exclude-standard --no-exclude-standard --recurse-submodules --threads= --all-match
      -a --text --no-textconv`, gitPaths),
    blame: args(`-L= -l -t -w -M? -C? -e --show-email -s -n --show-number -f --show-name -p --porcelain
      --line-porcelain --incremental -c --root --show-stats --date= --abbrev? --color-lines --color-by-age
      --progress --no-progress -b --first-parent --reverse= --ignore-rev= --minimal --no-textconv`, gitPaths),
    shortlog: args(`-n --numbered -s --summary -e --email -c --committer --all --format? --group= --since=
      --until= --after= --before= --no-merges --merges`, gitPaths),
    describe: args(`--tags --all --always --long --abbrev? --dirty? --broken? --contains --exact-match
      --first-parent --match= --exclude= --candidates=`),
    "rev-parse": args(`--show-toplevel --show-prefix --show-cdup --git-dir --git-common-dir --absolute-git-dir
      --is-inside-work-tree --is-inside-git-dir --is-bare-repository --is-shallow-repository --abbrev-ref?
      --short? --verify -q --quiet --symbolic --symbolic-full-name --all --branches? --tags? --remotes? --default=
      --show-object-format? --show-superproject-working-tree --sq --not --revs-only --no-revs --flags --no-flags
      --local-env-vars --path-format= --git-path=`),
    "ls-files": args(`-c --cached -d --deleted -m --modified -o --others -i --ignored -s --stage -u --unmerged -k
      --killed --directory --no-empty-directory --eol -z -t -v -f --full-name --recurse-submodules --abbrev?
      --exclude= -x= --exclude-per-directory= --exclude-standard --error-unmatch --deduplicate --sparse --format=`, gitPaths),
    "ls-tree": args(`-d -r -t -l --long -z --name-only --name-status --object-only --full-name --full-tree
      --abbrev? --format=`, gitPaths),
    // A repository named by a path outside the project is one the file tools could not read.
    "ls-remote": args(`--heads --tags -t --branches -b --refs -q --quiet --exit-code --get-url --sort= --symref`, {
      inProject: true,
    }),
    "cat-file": args(`-t -s -e -p --batch? --batch-check? --batch-all-objects --follow-symlinks
      --allow-unknown-type -Z --buffer --unordered`, gitPaths),
    "show-ref": args(`--head --heads --tags --branches -d --dereference -s --hash? --verify --abbrev? -q --quiet
      --exists`),
    "for-each-ref": args(`--count= --sort= --format= --color? --points-at= --merged? --no-merged? --contains?
      --no-contains? --ignore-case --omit-empty --exclude=`),
    "merge-base": args(`--all --octopus --independent --is-ancestor --fork-point`),
    "name-rev": args(`--name-only --tags --refs= --exclude= --all --annotate-stdin --always --no-undefined`),
    cherry: args(`-v --abbrev?`),
    "check-ignore": args(`-q --quiet -v --verbose -n --non-matching --no-index -z --stdin`, gitPaths),
    "check-attr": args(`-a --all --cached -z --stdin --source=`, gitPaths),
    "count-objects": args(`-v --verbose -H --human-readable`),
    version: args(`--build-options`),
    // "-l" lists every variable with the whole configuration, the user's own included.
    var: args(``),
    branch: args(`-a --all -r --remotes -l --list -v -vv --verbose --show-current --contains? --no-contains?
      --merged? --no-merged? --points-at= --sort= --format= --color? --no-color --column? --no-column -i
      --ignore-case --abbrev? --no-abbrev --track? --no-track`),
    tag: args(`-l --list -n? --sort= --contains? --no-contains? --merged? --no-merged? --points-at= --format=
      --color? --column? --no-column -i --ignore-case`),
    remote: subcommands(`-v --verbose`, { show: args(`-n`), "get-url": args(`--push --all`) }),
    stash: subcommands(`-u --include-untracked -k --keep-index --no-keep-index -q --quiet -m= --message= --staged -S -a
    --all`, {
      list: gitWalk,
      show: args(`${gitDiffOptions} -u --include-untracked --only-untracked`, gitPaths),
      push: args(`-u --include-untracked -k --keep-index --no-keep-index -q --quiet -m= --message= --staged -S
        -a --all`, gitPaths),
      "pop apply": args(`--index -q --quiet`),
    }),
    worktree: subcommands(``, { list: args(`--porcelain -v --verbose -z`) }),
    // One key read; since git 2.46 a word without a dot may be a subcommand ("edit", "unset", "set"). Listing,
    // matching keys and the user's or the system's files print what the user keeps there (a token in
    // "http.extraheader"): not listed.
    config: args(`--get --get-all --show-origin --show-scope -z --null --local --worktree --type= --bool --int
       --bool-or-int --path --expiry-date --default= --includes --no-includes`, { maxPlain: 1, dotted: true }),
    // A refspec beginning with "+" forces the update; in a push, one beginning with ":" deletes the ref. A
    // repository named by a path outside the project is one the file tools could not read or write.
    fetch: args(gitFetchOptions, { switches: "+", inProject: true }),
    // "--rebase=interactive" ("-ri") opens the editor on the rebase's steps: the value is not listed. A push or
    // pull to another remote or address sends the repository there or merges another's code.
    pull: args(`${gitFetchOptions} ${gitMergeOptions} --rebase -r --no-rebase`, { switches: "+", inProject: true, remote: true }),
    push: args(
      `-u --set-upstream --all --branches --tags --follow-tags --no-follow-tags -n --dry-run --porcelain
       --no-force-if-includes --atomic --no-atomic -q --quiet -v --verbose --progress --no-progress --verify
       --recurse-submodules= -4 --ipv4 -6 --ipv6`,
      { switches: "+:", inProject: true, remote: true },
    ),
    merge: args(`${gitMergeOptions} --abort --continue --quit -m= --no-edit`),
    rebase: args(`--continue --abort --quit --skip --onto= --keep-base --autostash --no-autostash --root
      --update-refs --no-update-refs -q --quiet -v --verbose --stat -n --no-stat --no-verify --verify -f
      --force-rebase --fork-point --no-fork-point --committer-date-is-author-date --ignore-date
      --reset-author-date --empty? --keep-empty --no-keep-empty --reapply-cherry-picks --no-reapply-cherry-picks
      --apply --merge -m --signoff`),
    "cherry-pick": args(`--continue --abort --quit --skip -n --no-commit -x -s --signoff -m= --mainline= --ff
      --allow-empty --allow-empty-message --keep-redundant-commits --empty? --rerere-autoupdate
      --no-rerere-autoupdate`),
    revert: args(`--continue --abort --quit --skip -n --no-commit --no-edit -s --signoff -m= --mainline=
      --rerere-autoupdate --no-rerere-autoupdate --reference`),
    add: args(`-n --dry-run -v --verbose -f --force -u --update -A --all --no-all --ignore-removal
      --no-ignore-removal -N --intent-to-add --refresh --ignore-errors --ignore-missing --sparse --renormalize
      --chmod=`, gitPaths),
    commit: args(`-a --all -m= --message= -C= --reuse-message= --amend --no-edit -s --signoff --no-signoff -q
      --quiet -v --verbose --dry-run --short --branch --porcelain --long -z --allow-empty --allow-empty-message -n
      --no-verify --verify --author= --date= --cleanup= --only -o --include -i --untracked-files? -u?
      --reset-author --trailer= --no-post-rewrite --status --no-status`, gitPaths),
    checkout: args(`-b= -B= --track? --no-track -t --guess --no-guess -q --quiet --detach --orphan= --ours
      --theirs -m --merge --conflict= --ignore-skip-worktree-bits --overwrite-ignore --no-overwrite-ignore
      --recurse-submodules? --no-recurse-submodules --progress --no-progress`, { ...gitPaths, offer: "exact" }),
    switch: args(`-c= --create= -C= --force-create= -d --detach --guess --no-guess -t --track? --no-track
      --orphan= -m --merge --conflict= -q --quiet --progress --no-progress --recurse-submodules?
      --no-recurse-submodules`),
    restore: args(`-s= --source= -S --staged -W --worktree --ours --theirs -m --merge --conflict=
      --ignore-unmerged --ignore-skip-worktree-bits --recurse-submodules? --no-recurse-submodules --overlay
      --no-overlay -q --quiet --progress --no-progress`, { ...gitPaths, offer: "exact" }),
    reset: args(`--soft --mixed -N -q --quiet --no-refresh --refresh --recurse-submodules?
      --no-recurse-submodules`, gitPaths),
    mv: args(`-k -n --dry-run -v --verbose`, gitPaths),
    rm: args(`--cached -r -n --dry-run -q --quiet --ignore-unmatch --sparse`, gitPaths),
    init: args(`-q --quiet --bare -b= --initial-branch= --object-format= --ref-format= --shared?`, { inProject: true }),
    clone: args(`--depth= --shallow-since= --shallow-exclude= --single-branch --no-single-branch --no-tags
      --tags --recurse-submodules? --shallow-submodules --no-shallow-submodules --remote-submodules
      --no-remote-submodules -b= --branch= -o= --origin= -n --no-checkout --bare -l --local --no-local
      --no-hardlinks -s --shared --dissociate -q --quiet -v --verbose --progress --no-progress --filter=
      --also-filter-submodules --sparse --reject-shallow --no-reject-shallow -j= --jobs=`, { inProject: true }),
    submodule: subcommands(`-q --quiet`, {
      status: args(`--cached --recursive -q --quiet`),
      init: args(`-q --quiet`),
      update: args(`--init --recursive --remote --no-fetch -N --checkout --depth= --single-branch
        --no-single-branch --recommend-shallow --no-recommend-shallow -j= --jobs= --filter= --progress -q
        --quiet`),
      sync: args(`--recursive -q --quiet`),
      summary: args(`--cached --files -n= --summary-limit= --for-status`),
    }),
    bisect: subcommands(``, {
      "start bad good new old skip reset log terms": args(`--term-old= --term-new= --term-good= --term-bad=
        --no-checkout --first-parent`),
    }),
    "sparse-checkout": subcommands(``, { list: args(``) }),
  }),
};

// ---- JavaScript package managers and runtimes ----

const npmCommon = `-s --silent -q --quiet --loglevel= -d --verbose --color? --no-color --json -w= --workspace= -ws
  --workspaces --include-workspace-root --if-present --ignore-scripts --no-audit --no-fund --prefer-offline --offline
  --foreground-scripts --no-progress --no-update-notifier`;
const npmInstall = `${npmCommon} -D --save-dev -P --save-prod -O --save-optional -E --save-exact --no-save
  --legacy-peer-deps --strict-peer-deps --omit= --include= --dry-run --package-lock-only --no-package-lock --install-links`;

const npmWorkspaces = `-w --workspace -ws --workspaces --include-workspace-root`;

const npm: ToolSpec = {
  style: "whole",
  root: subcommands(`${npmCommon} -v --version`, {
    // npm reads its own options on after the script's or package's name, up to "--": the script is given the plain
    // words and those after "--".
    // A workspace option runs the scripts of other packages.
    "test t tst start stop restart": program(`${npmCommon} --watch`, "here", { readsOptions: true, targetOptions: npmWorkspaces }),
    "run run-script rum urn": program(`${npmCommon} --watch`, "plain", { readsOptions: true, targetOptions: npmWorkspaces }),
    // A package named by a folder outside the project is installed with its scripts run.
    "install i add in ins ci clean-install update up upgrade rebuild rb dedupe ddp prune": args(npmInstall, {
      inProject: true,
    }),
    "uninstall remove rm un unlink r": args(npmInstall),
    "ls list la ll": args(`${npmCommon} -a --all -l --long -p --parseable --depth= --omit= --include= --link
      --package-lock-only`),
    outdated: args(`${npmCommon} -a --all -l --long -p --parseable --omit=`),
    // Given a folder, they read and print its package document.
    "view info show v": args(`${npmCommon}`, { inProject: true }),
    "explain why": args(`${npmCommon}`, { inProject: true }),
    audit: args(`${npmCommon} --audit-level= --omit= --include= --package-lock-only`, { maxPlain: 0 }),
    "prefix root query": args(`${npmCommon} -g --global`),
    // Given a package, "fund" opens its funding address with the configured browser program.
    fund: args(npmCommon, { maxPlain: 0 }),
    "exec x": program(npmCommon, "plain", { readsOptions: true }),
  }),
};

const pnpmCommon = `-r --recursive --filter= -F= --parallel --stream --sequential --workspace-root -w --if-present
  --silent -s --reporter= --aggregate-output --no-bail --bail --color --no-color --resume-from= --reverse`;
/** Options that run the scripts of other packages of the workspace. */
const pnpmPackages = `-r --recursive --filter -F --workspace-root -w`;
const pnpm: ToolSpec = {
  style: "whole",
  root: subcommands(`${pnpmCommon} -v --version`, {
    "test t tst start": program(pnpmCommon, "here", { targetOptions: pnpmPackages }),
    "run run-script": program(pnpmCommon, "plain", { targetOptions: pnpmPackages }),
    "install i add update up upgrade remove rm uninstall un prune rebuild rb dedupe": args(`${pnpmCommon}
      --frozen-lockfile --no-frozen-lockfile --prefer-frozen-lockfile --offline --prefer-offline --ignore-scripts
      -D --save-dev -P --save-prod -O --save-optional -E --save-exact --prod --dev --no-optional --lockfile-only
      --fix-lockfile --latest -L --interactive?`, { inProject: true }),
    "list ls ll la why outdated": args(`${pnpmCommon} --depth= --json --long --parseable -P --prod -D --dev
      --no-optional --only-projects --compatible`),
    audit: args(`${pnpmCommon} --audit-level= --json --prod -P --dev -D`, { maxPlain: 0 }),
    "dlx exec": program(``, "plain"),
  }),
};

const yarn: ToolSpec = {
  style: "whole",
  root: subcommands(`-v --version --silent -s --offline --verbose`, {
    "test start": program(``, "here"),
    run: program(`-T --top-level -B --binaries-only`, "plain"),
    "install add remove upgrade up": args(`--frozen-lockfile --immutable --immutable-cache --check-cache
      --ignore-scripts --prefer-offline --offline --silent -s --production --prod --mode= -D --dev -P --peer -O
      --optional -E --exact -T --tilde --check-files --inline-builds --json`, { inProject: true }),
    "list info why outdated": args(`--json --depth= --pattern= -R --recursive`),
    audit: args(`--json --level= --groups=`, { maxPlain: 0 }),
    "dlx exec": program(`-q --quiet`, "plain"),
  }),
};

const bun: ToolSpec = {
  style: "whole",
  root: subcommands(`-v --version --revision --silent`, {
    // Without "--watch": it never ends.
    test: args(`--coverage --bail? --timeout= -t= --test-name-pattern= --only --todo -u --update-snapshots
      --rerun-each= --concurrent --randomize --seed=`, { inProject: true }),
    run: program(`--silent --if-present --bun --filter= -F=`, "plain", { targetOptions: "--filter -F" }),
    "install i add remove rm update outdated": args(`--frozen-lockfile --production -p --dry-run --silent
      --verbose --no-save -D --dev -d -E --exact --optional --peer --force? -f? --no-cache --ignore-scripts
      --no-progress --latest`, { inProject: true }),
    why: args(`--top --depth=`),
    x: program(`--bun`, "plain"),
    pm: subcommands(``, {
      "ls list": args(`--all`),
      bin: args(`-g`),
      "hash-string hash-print untrusted": args(``),
      cache: subcommands(``, {}),
    }),
  }),
};

/** Package runners: their own options come first; from the package's name on the words are the package's. */
const packageRunner: ToolSpec = { style: "whole", root: program(`-y --yes --no -q --quiet`, "plain") };
const bunx: ToolSpec = { style: "whole", root: program(`--bun`, "plain") };
const uvx: ToolSpec = { style: "gnu", root: program(`-q --quiet -v --verbose --offline --no-cache -n`, "plain") };
const pipx: ToolSpec = { style: "gnu", root: subcommands(`--version -h --help`, { run: program(`-q --quiet`, "plain"), list: args(``) }) };

const node: ToolSpec = {
  style: "whole",
  root: program(`--enable-source-maps --no-warnings --no-deprecation --trace-warnings --trace-deprecation --trace-uncaught
     --throw-deprecation --pending-deprecation --max-old-space-size= --stack-trace-limit= --unhandled-rejections=
     --test --test-only --test-name-pattern= --experimental-strip-types --no-experimental-strip-types
     --preserve-symlinks --abort-on-uncaught-exception --title= -v --version -h --help -c --check --watch
     --conditions= -C=`, "plain"),
};

const denoCommon = `-q --quiet --no-check? --check? --cached-only --no-remote --no-npm --frozen? --no-lock --lock?
  --no-config`;
const denoFiles = { inProject: true, noAddresses: true } as const;
const deno: ToolSpec = {
  style: "gnu",
  root: subcommands(`-q --quiet --version -V -h --help`, {
    // Without "--watch": it never ends. A module named by its address is code from elsewhere.
    test: args(`${denoCommon} --filter= --fail-fast? --parallel --doc --shuffle? --trace-leaks --reporter=
      --permit-no-files --no-run`, denoFiles),
    bench: args(`${denoCommon} --filter= --json --no-run --permit-no-files`, denoFiles),
    check: args(`${denoCommon} --all --doc --doc-only`, denoFiles),
    fmt: args(`-q --quiet --check --ext= --ignore= --line-width= --indent-width= --single-quote --prose-wrap=
      --no-semicolons --use-tabs --unstable-component --unstable-sql`, denoFiles),
    // They print what they read of the files they are given: their code, its documentation, its imports.
    lint: args(`-q --quiet --rules-tags= --rules-include= --rules-exclude= --json --compact --ignore=`, denoFiles),
    info: args(`${denoCommon} --json`, denoFiles),
    doc: args(`${denoCommon} --json --lint --private --filter=`, denoFiles),
    task: program(`-q --quiet -f= --filter= -r --recursive`, "plain"),
  }),
};

// ---- Python ----

/**
 * A warning filter ("action:message:category:module:lineno") whose category
 * is a built-in class: Python and pytest import the module of a dotted one
 * ("ignore::antigravity.X" opens the browser).
 */
const builtinWarning = (filter: string): boolean => !(filter.split(":")[2] ?? "").includes(".");

const pythonInterpreter: ToolSpec = {
  style: "gnu",
  root: program(`-B -b -d -E -I -O -P -q -R -s -S -u -v -W= -V --version -h --help -m=`, "plain", {
    passOnAfter: ["-m"],
    // The modules that are the tools of their names; any other ("python -m cat") is judged as a script is.
    tools: "pip pytest uv poetry pipx",
    values: { "-W": builtinWarning },
  }),
};

const pipInstall = `-r= --requirement= -e= --editable= -c= --constraint= -U --upgrade --upgrade-strategy= --force-reinstall
  -I --ignore-installed --no-deps --pre --dry-run --no-build-isolation --only-binary= --no-binary=
  --prefer-binary --require-hashes -i= --index-url= --extra-index-url= --no-index -f= --find-links=
  --no-warn-script-location --no-warn-conflicts --compile --no-compile`;
const pipCommon = `-q --quiet -v --verbose --no-input --disable-pip-version-check --no-color --isolated
  --require-virtualenv --no-cache-dir --exists-action=`;
const pip: ToolSpec = {
  style: "gnu",
  everywhere: pipCommon,
  root: subcommands(`-V --version -h --help`, {
    // A package named by a folder outside the project is built, its setup code run.
    install: args(pipInstall, { inProject: true }),
    uninstall: args(`-y --yes -r= --requirement=`),
    list: args(`-o --outdated -u --uptodate -e --editable -l --local --user --pre --format= --not-required
      --exclude-editable --include-editable --exclude=`),
    show: args(`-f --files`),
    freeze: args(`-l --local --user --all --exclude-editable --exclude=`),
    "check inspect debug search hash": args(``),
  }),
};

/** uv's global options; the resolver's and the project's are per command. */
const uvGlobal = `-q --quiet -v --verbose --offline --no-cache -n --color= --native-tls --no-progress`;
const uvResolve = `--upgrade -U --upgrade-package= -P= --prerelease= --index-url= -i= --extra-index-url=
  --default-index= --index=`;
const uvProject = `${uvResolve} --frozen --locked --all-extras --extra= --dev --no-dev --only-dev --group= --no-group=
  --all-groups --package= --all-packages --no-editable`;
const uv: ToolSpec = {
  style: "gnu",
  everywhere: uvGlobal,
  root: subcommands(`-V --version -h --help`, {
    pip: subcommands(``, {
      // "sync" installs what the requirements files it names list, built where they say.
      "install sync": args(`${uvResolve} -r= --requirement= -e= --editable= -c= --constraint= --no-deps --reinstall
        --dry-run --only-binary= --no-binary= --compile-bytecode`, { inProject: true }),
      "uninstall list show freeze check tree": args(`-r= --requirement= --outdated --format= --strict
        --depth= -d --files --exclude-editable`),
    }),
    "sync lock add remove tree": args(`${uvProject} --no-sync --inexact --exact --no-install-project
      --no-install-workspace --dry-run --check --optional= -r= --requirements= --editable --rev= --tag= --branch=
      --depth= -d --outdated --invert --universal --no-dedupe`, { inProject: true }),
    // Without the index options: a rule of what runs is not one of where its packages come from.
    run: program(
      `--frozen --locked --no-sync --all-extras --extra= --dev --no-dev --only-dev --group= --no-group= --all-groups
       --package= --all-packages --no-editable`,
      "plain",
      { onPath: true },
    ),
    tool: subcommands(``, { "list dir": args(`--show-paths --show-version-specifiers`) }),
    // A request may name an interpreter by its path or its name on the PATH, which uv runs to ask its version.
    python: subcommands(``, { "list find dir": args(`--only-installed --all-versions --all-platforms`, { maxPlain: 0 }) }),
    version: args(`--short --output-format= --dry-run --package=`),
  }),
};

const poetryCommon = `-q --quiet -v -vv -vvv --verbose -n --no-interaction --ansi --no-ansi --no-plugins --no-cache`;
const poetry: ToolSpec = {
  style: "gnu",
  everywhere: poetryCommon,
  root: subcommands(`-V --version -h --help`, {
    install: args(`--no-root --only= --with= --without= --sync --all-extras -E= --extras= --dry-run --compile
      --only-root --all-groups --no-directory`),
    "update lock": args(`--only= --with= --without= --dry-run --lock --regenerate --no-update`),
    show: args(`--tree --latest -l --outdated -o --only= --with= --without= --why --all -a --top-level -T
      --no-truncate`),
    check: args(`--lock --strict`),
    "add remove": args(`-G= --group= -D --dev -E= --extras= --optional --allow-prereleases --dry-run --lock`, {
      inProject: true,
    }),
    version: args(`-s --short --dry-run --next-phase`),
    build: args(`-f= --format= --clean`),
    env: subcommands(``, { info: args(`-p --path -e --executable`), list: args(`--full-path`) }),
    run: program(``, "plain", { onPath: true }),
  }),
};

// ---- Rust, Go, .NET, JVM, PHP ----

const cargoCommon = `-q --quiet -v --verbose -vv --color= --locked --frozen --offline -j= --jobs= --keep-going
  --message-format= -p= --package= --workspace --all --exclude= -F= --features= --all-features
  --no-default-features --target= --release -r --profile= --lib --bins --bin= --examples --example= --tests --test=
  --benches --bench= --all-targets --timings? --ignore-rust-version --future-incompat-report`;
const cargoBuild = args(cargoCommon);
const cargo: ToolSpec = {
  style: "gnu",
  root: subcommands(`-V --version -h --help --list -q --quiet -v --verbose --color= --locked --frozen --offline`, {
    "build b check c": cargoBuild,
    // The project's program: its plain words and those after "--" are its own.
    "run r": program(cargoCommon, "here", { readsOptions: true, targetOptions: "--bin --example -p --package" }),
    // The words after "--" go to the test harness, which writes a file named by "--logfile".
    "test t bench": args(`${cargoCommon} --no-run --no-fail-fast --doc`, { inProject: true }),
    doc: args(`${cargoCommon} --no-deps --document-private-items`),
    // The words after "--" go to the compiler, which may run a linker or load a library they name
    // ("-Clinker=…", "--extern", "--sysroot"), read a file of more words ("@x") or write one ("--emit="): only the
    // lint levels are listed.
    clippy: args(`${cargoCommon} --no-deps`, { inProject: true, afterEnd: args(`-D= --deny= -W= --warn= -A= --allow= -F= --forbid=
      --force-warn= --cap-lints=`, { maxPlain: 0 }) }),
    // Formatters rewrite the files their words name.
    fmt: args(`--all --check -q --quiet -v --verbose -p= --package= --message-format=`, { inProject: true }),
    clean: args(`-p= --package= --release -r --doc --dry-run -n --profile= -q --quiet`),
    tree: args(`${cargoCommon} -e= --edges= -i= --invert= --depth= --prefix= --no-dedupe -d --duplicates
      --charset= --format=`),
    metadata: args(`${cargoCommon} --format-version= --no-deps --filter-platform=`),
    update: args(`-p= --package= --aggressive --recursive --precise= --dry-run -n -w --workspace --breaking -q
      --quiet --locked --offline`),
    "fetch generate-lockfile verify-project locate-project pkgid version": args(`-q --quiet --locked --offline
      --target= --workspace --message-format=`),
    "add remove rm": args(`--dev --build --features= -F= --no-default-features --default-features --optional
      --no-optional --rename= --dry-run -n -p= --package= --target= -q --quiet --locked --offline`),
    search: args(`--limit= -q --quiet`),
  }),
};

const goBuild = `-a -n -p= -race -msan -asan -cover -covermode= -coverpkg= -v -work -x -buildvcs? -mod= -modcacherw
  -tags= -trimpath -json`;
const goTest = `${goBuild} -run= -skip= -bench= -benchtime= -benchmem -count= -cpu= -failfast -fullpath -list=
  -parallel= -short -shuffle= -timeout= -vet=`;
const go: ToolSpec = {
  style: "whole",
  root: subcommands(`-h -help --help`, {
    // Packages named by a folder outside the project are another project's code, built and run.
    build: args(goBuild, { inProject: true }),
    // The words after "--" go to the test binary ("-exec=…" is go's own there too): a rule covers them only exactly.
    test: args(goTest, { inProject: true, afterEnd: "exact" }),
    vet: args(`-n -x -json -tags= -v -mod=`, { inProject: true }),
    fmt: args(`-n -x -mod=`, { inProject: true }),
    list: args(`${goBuild} -m -u -versions -retracted -f= -e -deps -test -find -compiled -export -reuse=`, {
      inProject: true,
    }),
    mod: subcommands(``, {
      tidy: args(`-v -e -go= -compat= -x -diff`),
      download: args(`-x -json -reuse=`),
      verify: args(``),
      graph: args(`-go= -x`),
      why: args(`-m -vendor`),
    }),
    env: args(`-json -changed`),
    version: args(`-m -v -json`),
    doc: args(`-all -c -cmd -short -src -u`),
    clean: args(`-n -x -r -testcache -fuzzcache`),
    get: args(`-u -t -v -x`),
    help: args(``),
  }),
};

const dotnetBuild = `-c= --configuration= -f= --framework= -r= --runtime= --no-restore --no-dependencies --nologo -v=
  --verbosity= --no-incremental --arch= -a= --os= --tl?`;
/** MSBuild reads a word beginning with "/" as a switch ("/p:", "/logger:") and one beginning with "@" as a file of switches. */
const msbuild = "/@";
const dotnet: ToolSpec = {
  style: "whole",
  // The command line reads a word "@file" as a file of more words, wherever it stands.
  readAnywhere: ["@"],
  root: subcommands(`--info --version --list-sdks --list-runtimes -h --help`, {
    // A project or solution outside the project is another project, whose build runs its own targets.
    // After "--" the words go to MSBuild ("-p:", "--property:", "-logger:"). The project named is one it runs.
    "build restore clean": args(dotnetBuild, { switches: msbuild, inProject: true, afterEnd: "exact", targets: true }),
    // After "--", "dotnet test" reads run settings ("RunConfiguration.TestAdaptersPaths=…").
    test: args(`${dotnetBuild} --no-build --filter= --list-tests --blame-hang-timeout=`, {
      switches: msbuild,
      noSettings: true,
      inProject: true,
      afterEnd: "exact",
      targets: true,
    }),
    // The project's program: its plain words and those after "--" are its own.
    run: program(`${dotnetBuild} --no-build --project= --launch-profile= --no-launch-profile`, "here", {
      readsOptions: true,
      targetOptions: "--project --launch-profile",
    }),
    format: args(`--verify-no-changes -v= --verbosity= --include= --exclude= --severity= --no-restore`, {
      switches: msbuild,
      inProject: true,
      afterEnd: "exact",
    }),
    list: subcommands(``, {
      package: args(`--outdated --vulnerable --deprecated --include-transitive --include-prerelease --framework=`),
      reference: args(``),
    }),
  }),
};

const maven: ToolSpec = {
  style: "whole",
  root: args(`-q --quiet -B --batch-mode -o --offline -U --update-snapshots -e --errors -X --debug -V
    --show-version -v --version -ntp --no-transfer-progress -am --also-make -amd --also-make-dependents -pl=
    --projects= -rf= --resume-from= -T= --threads= -fae --fail-at-end -ff --fail-fast -nsu --no-snapshot-updates -N
    --non-recursive -C --strict-checksums -c --lax-checksums -DskipTests? -Dmaven.test.skip?`, {
    // Each phase or goal, and each project named, is another step the build runs ("mvn test install").
    targets: true,
    targetOptions: "-pl --projects -rf --resume-from",
    // Phases of the build and clean lifecycles, and everyday goals: any other goal ("group:plugin:version:goal") is
    // fetched and run, and "deploy" uploads the build.
    words: `validate initialize generate-sources process-sources generate-resources process-resources compile
      process-classes generate-test-sources process-test-sources generate-test-resources process-test-resources
      test-compile process-test-classes test prepare-package package pre-integration-test integration-test
      post-integration-test verify install pre-clean clean post-clean dependency:tree dependency:list
      dependency:analyze dependency:resolve help:effective-pom`,
  }),
};

const gradle: ToolSpec = {
  style: "whole",
  root: args(`-q --quiet -i --info -d --debug -w --warn -s --stacktrace -S --full-stacktrace --offline --build-cache
    --no-build-cache --configuration-cache --no-configuration-cache --continue --parallel --no-parallel --daemon
    --no-daemon --console= --rerun-tasks --rerun --refresh-dependencies --dry-run -m -x= --exclude-task=
    --max-workers= -v --version --status --stop --warning-mode= -h --help`, { targets: true }),
};

/** "-f" names a file of the project, never a tool of its name: its words go to it only exactly. */
const php: ToolSpec = {
  style: "gnu",
  root: program(`-n -l -v --version -m -i -h --help -q -f=`, "plain", { passOnAfter: ["-f"] }),
};

const composerCommon = `-q --quiet -v -vv -vvv --verbose -n --no-interaction --ansi --no-ansi --no-plugins
  --no-scripts --no-cache`;
const composerInstall = `--no-dev --dev --dry-run --prefer-dist --prefer-install= --no-progress --no-autoloader -o
  --optimize-autoloader -a --classmap-authoritative --apcu-autoloader --ignore-platform-reqs --ignore-platform-req=
  --no-audit --audit --no-install --no-update`;
const composer: ToolSpec = {
  style: "gnu",
  everywhere: composerCommon,
  root: subcommands(`-V --version -h --help`, {
    "install i": args(composerInstall),
    "update u upgrade require r remove rm": args(`${composerInstall} -W --with-dependencies -w
      --with-all-dependencies --lock --root-reqs --minimal-changes --prefer-stable --prefer-lowest
      --update-with-dependencies --update-with-all-dependencies`),
    "dump-autoload dumpautoload": args(`-o --optimize -a --classmap-authoritative --apcu --no-dev --dev --dry-run
      --strict-psr --strict-ambiguous`),
    "show info": args(`-a --all -l --latest -o --outdated -t --tree -D --direct -s --self -N --name-only -P --path
      --format= -m --minor-only --major-only --patch-only --strict --locked --platform -p --no-dev`),
    outdated: args(`-a --all -D --direct -m --minor-only --major-only --patch-only --format= --strict --locked
      --no-dev`),
    validate: args(`--no-check-all --no-check-lock --no-check-publish --no-check-version --strict
      --with-dependencies`),
    audit: args(`--no-dev --format= -f= --locked --abandoned=`),
    // Composer reads its own options on after the script's name, up to "--".
    "run-script run": program(`--dev --no-dev -l --list --timeout=`, "plain", { readsOptions: true }),
    "depends why prohibits why-not": args(`-r --recursive -t --tree --locked`),
    licenses: args(`-f= --format= --no-dev --locked`),
    "check-platform-reqs": args(`--lock --no-dev -f= --format=`),
    suggests: args(`--by-package --by-suggestion -a --all --list --no-dev`),
    fund: args(`-f= --format=`),
    "diagnose status": args(``),
    search: args(`-N --only-name -O --only-vendor -t= --type= -f= --format=`),
  }),
};

/** rustup's "-v" and "-q" are each command's own: a log level at the top, a column layout in the lists. */
const rustup: ToolSpec = {
  style: "gnu",
  root: subcommands(`-V --version -h --help -q --quiet -v --verbose`, {
    show: subcommands(`-v --verbose`, { "active-toolchain home profile": args(`-v --verbose`) }),
    update: args(`--no-self-update --force-non-host`),
    check: args(`--no-self-update`),
    "toolchain target component override": subcommands(``, { list: args(`--installed --toolchain= -q --quiet -v --verbose`) }),
    which: args(`--toolchain=`),
  }),
};

// ---- Services and containers ----

/** gh's options of a command that prints JSON. */
const ghJson = `--json= -q= --jq= -t= --template=`;
const ghRepo = `-R= --repo=`;
const ghSearch = `${ghJson} -L= --limit= --order= --sort= --owner= -R= --repo= --visibility= --created= --updated=`;
const ghIssueSearch = `${ghSearch} --app= --archived? --assignee= --author= --closed= --commenter= --comments=
  --include-prs? --interactions= --involves= --label= --language= --locked? --match= --mentions= --milestone=
  --no-assignee? --no-label? --no-milestone? --no-project? --project= --reactions= --state= --team-mentions=`;
/** A jq filter of gh may read the app's environment ("env", "$ENV"): one that names it asks. */
const namesNoEnvironment = (filter: string): boolean => !/\benv\b|\$ENV\b/.test(filter);
const ghArgs = (options: string): Level => args(options, { values: { "-q": namesNoEnvironment, "--jq": namesNoEnvironment } });

const gh: ToolSpec = {
  style: "gnu",
  root: subcommands(`--version -h --help`, {
    pr: subcommands(``, {
      list: ghArgs(`${ghRepo} ${ghJson} --app= -a= --assignee= -A= --author= -B= --base= -d --draft -H= --head= -l=
        --label= -L= --limit= -S= --search= -s= --state=`),
      view: ghArgs(`${ghRepo} ${ghJson} -c --comments`),
      status: ghArgs(`${ghRepo} ${ghJson} -c --conflict-status`),
      checks: ghArgs(`${ghRepo} ${ghJson} --fail-fast -i= --interval= --required --watch`),
      diff: ghArgs(`${ghRepo} --color= --name-only --patch`),
    }),
    issue: subcommands(``, {
      list: ghArgs(`${ghRepo} ${ghJson} --app= -a= --assignee= -A= --author= -l= --label= -L= --limit= --mention= -m=
        --milestone= -S= --search= -s= --state=`),
      view: ghArgs(`${ghRepo} ${ghJson} -c --comments`),
      status: ghArgs(`${ghRepo} ${ghJson}`),
    }),
    repo: subcommands(``, {
      view: ghArgs(`${ghJson} -b= --branch=`),
      list: ghArgs(`${ghJson} --archived --fork -l= --language= -L= --limit= --no-archived --source --topic=
        --visibility=`),
    }),
    run: subcommands(``, {
      list: ghArgs(`${ghRepo} ${ghJson} -a --all -b= --branch= -c= --commit= --created= -e= --event= -L= --limit= -s=
        --status= -u= --user= -w= --workflow=`),
      view: ghArgs(`${ghRepo} ${ghJson} -a= --attempt= --exit-status -j= --job= --log --log-failed -v --verbose`),
    }),
    workflow: subcommands(``, {
      list: ghArgs(`${ghRepo} ${ghJson} -a --all -L= --limit=`),
      view: ghArgs(`${ghRepo} -r= --ref= -y --yaml`),
    }),
    release: subcommands(``, {
      list: ghArgs(`${ghRepo} ${ghJson} --exclude-drafts --exclude-pre-releases -L= --limit= -O= --order=`),
      view: ghArgs(`${ghRepo} ${ghJson}`),
    }),
    label: subcommands(``, { list: ghArgs(`${ghRepo} ${ghJson} -L= --limit= -O= --order= -S= --search= --sort=`) }),
    cache: subcommands(``, { list: ghArgs(`${ghRepo} ${ghJson} -k= --key= -L= --limit= -O= --order= -r= --ref= -S= --sort=`) }),
    // Here "-t" is "--show-token": it prints the token.
    auth: subcommands(``, { status: ghArgs(`-a --active -h= --hostname=`) }),
    search: subcommands(``, {
      repos: ghArgs(`${ghSearch} --archived? --followers= --forks= --good-first-issues= --help-wanted-issues=
        --include-forks= --language= --license= --match= --number-topics= --size= --stars= --topic=`),
      issues: ghArgs(ghIssueSearch),
      prs: ghArgs(`${ghIssueSearch} -B= --base= --checks= --draft? -H= --head= --merged? --merged-at= --review=
        --review-requested= --reviewed-by=`),
      code: ghArgs(`${ghSearch} --extension= --filename= --language= --match= --size=`),
      commits: ghArgs(`${ghSearch} --author= --author-date= --author-email= --author-name= --committer=
        --committer-date= --committer-email= --committer-name= --hash= --merge? --parent= --tree=`),
    }),
    status: ghArgs(`-e= --exclude= -o= --org=`),
  }),
};

const dockerList = args(`-a --all -q --quiet -s --size -l --latest -n= --last= --no-trunc -f= --filter= --format=
  --digests --tree`);
// Without "--follow" and "docker stats" (without "--no-stream"): they never end.
const dockerLogs = args(`--tail= -n= -t --timestamps --since= --until= --details`);
const dockerInspect = args(`-f= --format= -s --size --type=`);
const dockerFormat = args(`-f= --format=`);
const dockerHistory = args(`--format= -H --human --no-trunc -q --quiet --platform=`);
const docker: ToolSpec = {
  style: "gnu",
  root: subcommands(`-v --version -D --debug -l= --log-level= -h --help`, {
    "ps images": dockerList,
    logs: dockerLogs,
    inspect: dockerInspect,
    "version info": dockerFormat,
    history: dockerHistory,
    "top port diff": args(``),
    pull: args(`-a --all-tags -q --quiet --platform= --disable-content-trust`),
    build: args(`-t= --tag= --no-cache --pull -q --quiet --target= --platform= --progress= --build-arg= --label=`, {
      inProject: true,
    }),
    "stop restart": args(`-t= --time= --timeout= -s= --signal=`),
    start: args(`-a --attach`),
    search: args(`--limit= -f= --filter= --format= --no-trunc`),
    "container image": subcommands(``, {
      "ls list ps": dockerList,
      logs: dockerLogs,
      inspect: dockerInspect,
      history: dockerHistory,
      "top port diff": args(``),
      }),
    "network volume context": subcommands(``, { "ls list": dockerList, "inspect show": dockerInspect }),
    system: subcommands(``, { df: args(`-v --verbose --format=`), info: dockerFormat }),
    compose: subcommands(`-p= --project-name= --profile= --ansi= --progress= --parallel=`, {
      up: args(`-d --detach --build --no-build --force-recreate --no-recreate --no-deps --remove-orphans --wait
        --wait-timeout= --abort-on-container-exit --exit-code-from= --scale= --no-start --pull= --quiet-pull
        --timestamps -t= --timeout= --no-color --no-log-prefix --attach= --always-recreate-deps -V
        --renew-anon-volumes`),
      down: args(`--remove-orphans -t= --timeout=`),
      ps: args(`-a --all -q --quiet --services --format= --status= --filter=`),
      logs: args(`--tail= -n= -t --timestamps --since= --until= --no-color --no-log-prefix`),
      build: args(`--no-cache --pull -q --quiet --progress= --build-arg=`),
      pull: args(`-q --quiet --ignore-pull-failures --include-deps --policy=`),
      config: args(`-q --quiet --services --volumes --images --profiles --format= --no-interpolate
        --no-normalize`),
      ls: args(`-a --all -q --quiet --format= --filter=`),
      "top images events": args(`-q --quiet --format= --json`),
      "stop start restart": args(`-t= --timeout= --no-deps`),
      version: args(`--short -f= --format=`),
    }),
  }),
};

const kubectlTemplate = `-o= --output= --template= --allow-missing-template-keys? --show-managed-fields?`;
const kubectl: ToolSpec = {
  style: "gnu",
  everywhere: `-n= --namespace= --context= --request-timeout=`,
  root: subcommands(`-h --help`, {
    get: args(`${kubectlTemplate} -A --all-namespaces --chunk-size= --field-selector= --ignore-not-found? -L=
      --label-columns= --no-headers? -l= --selector= --show-kind? --show-labels? --sort-by= --subresource=
      --server-print?`),
    describe: args(`-A --all-namespaces --chunk-size= -l= --selector= --show-events?`),
    // Without "--watch" and "--follow": they never end.
    logs: args(`--all-containers? --all-pods? -c= --container= --ignore-errors? --limit-bytes=
      --max-log-requests= --pod-running-timeout= --prefix? -p --previous? -l= --selector= --since= --since-time=
      --tail= --timestamps?`),
    explain: args(`--api-version= -o= --output= --recursive?`),
    "api-resources": args(`--api-group= --cached? --categories= --namespaced? --no-headers? -o= --output= --sort-by=
      --verbs=`),
    "api-versions": args(``),
    // "cluster-info dump" writes files.
    "cluster-info": subcommands(``, {}),
    version: args(`--client? -o= --output=`),
    top: subcommands(``, {
      "pod pods po": args(`-A --all-namespaces --containers? --field-selector= --no-headers? -l= --selector= --sort-by=
        --sum? --use-protocol-buffers?`),
      "node nodes no": args(`--no-headers? -l= --selector= --show-capacity? --sort-by= --use-protocol-buffers?`),
    }),
    config: subcommands(``, {
      view: args(`${kubectlTemplate} --minify? --merge?`),
      "get-contexts": args(`--no-headers? -o= --output=`),
      "current-context get-clusters": args(``),
    }),
    auth: subcommands(``, {
      "can-i": args(`-A --all-namespaces --list? --no-headers? -q --quiet? --subresource=`),
      whoami: args(kubectlTemplate),
    }),
    rollout: subcommands(``, {
      status: args(`--revision= -l= --selector= --timeout= -w --watch?`),
      history: args(`${kubectlTemplate} --revision= -l= --selector=`),
    }),
  }),
};

const terraformLock = `-input? -lock? -lock-timeout=`;
const terraform: ToolSpec = {
  style: "whole",
  root: subcommands(`-version --version -v -help -h`, {
    init: args(`-no-color -json ${terraformLock} -upgrade -backend? -reconfigure -get?`),
    // Given a folder, it reads and shows that configuration and runs its providers.
    validate: args(`-no-color -json`, { inProject: true }),
    fmt: args(`-check -diff -recursive -list? -no-color`, { inProject: true }),
    plan: args(`-no-color -json ${terraformLock} -compact-warnings -refresh? -refresh-only -detailed-exitcode
      -parallelism= -destroy`),
    // A plan or state file holds the secrets of what it describes. Values marked sensitive show only as
    // "(sensitive value)" or "<sensitive>": "-json", "-raw" and an output named alone print them.
    show: args(`-no-color`, { inProject: true }),
    output: args(`-no-color`, { maxPlain: 0 }),
    // "providers lock" and "providers mirror" fetch and write providers.
    providers: subcommands(``, { schema: args(`-json`) }),
    version: args(`-json`),
    graph: args(`-type= -draw-cycles`),
    state: subcommands(``, { list: args(`-id=`), show: args(``) }),
    workspace: subcommands(``, { "list show": args(``) }),
  }),
};

/**
 * Cloud command lines: their services and operations are too many to list,
 * so a rule that names one covers only the exact command; their output
 * options mean the same everywhere.
 */
const cloud = (options: string): ToolSpec => ({ style: "whole", everywhere: options, root: subcommands(`--version -h --help`, {}) });

const winget: ToolSpec = {
  style: "whole",
  everywhere: `--accept-source-agreements --disable-interactivity`,
  root: subcommands(`-v --version -? --help --info`, {
    "list ls search find show view": args(`--id= -e --exact --source= -s= --name= --moniker= --tag= --versions
      --count= -n= --upgrade-available`),
    "install add upgrade update": args(`--id= -e --exact --source= -s= --version= -v= --silent -h
      --accept-package-agreements --scope= --all -r --recurse`),
    source: subcommands(``, { "list ls": args(`-n= --name=`) }),
  }),
};

const choco: ToolSpec = {
  style: "whole",
  everywhere: `-y --yes -r --limit-output --no-progress`,
  root: subcommands(`-v --version -? -h --help`, {
    "list search find info": args(`-e --exact --id-only --by-id-only --version= --source= -s= --all-versions -a
      --pre --prerelease --page= --page-size=`),
    "install upgrade": args(`--version= --source= -s= --exact --pre --prerelease`),
    outdated: args(`--source= -s= --ignore-pinned --ignore-unfound --pre --prerelease`),
  }),
};

const make: ToolSpec = {
  style: "gnu",
  root: args(`-n --dry-run --just-print --recon -k --keep-going -S --no-keep-going --stop -s --silent --quiet -j? --jobs? -B
     --always-make -q --question -w --print-directory --no-print-directory -i --ignore-errors -r --no-builtin-rules
     -R --no-builtin-variables --warn-undefined-variables -O? --output-sync? -v --version --trace -h --help`, {
    // Without "-p" ("--print-data-base"), which prints every variable of the environment. Its words name files it
    // makes ("make ../x" builds ../x from ../x.sh by a built-in rule).
    noSettings: true,
    inProject: true,
    // Each target is another recipe the Makefile runs.
    targets: true,
  }),
};

// ---- Reading files and running tests ----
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

/**
 * pytest, without the options that load plugins or configuration ("-p",
 * "-c", "-o"), write files ("--junitxml", "--basetemp", "--debug") or wait
 * for a terminal ("--pdb"). Since 8.2 it reads more words from a file named
 * "@file"; it loads the plugin a word beginning with "-p" names wherever the
 * word stands, also after "--"; a warning filter may name a module to import.
 */
const pytest: ToolSpec = {
  style: "gnu",
  readAnywhere: ["@", "-p"],
  root: args(
    `-k= -m= -x --exitfirst --maxfail= -q --quiet -v --verbose -s --capture= -l --showlocals --no-showlocals --tb= -r=
     --lf --last-failed --ff --failed-first --nf --new-first --sw --stepwise --sw-skip --stepwise-skip --co
     --collect-only --durations= --durations-min= --no-header --no-summary -W= --pythonwarnings= --strict-markers
     --strict-config --color= --code-highlight= --disable-warnings --disable-pytest-warnings --runxfail --setup-show
     --setup-only --setup-plan --fixtures --fixtures-per-test --markers --full-trace --import-mode= --doctest-modules
     --doctest-glob= --ignore= --ignore-glob= --deselect= --continue-on-collection-errors --cache-clear -n= --version
     -V -h --help`,
    { inProject: true, values: { "-W": builtinWarning, "--pythonwarnings": builtinWarning } },
  ),
};

/** The known tools' tables, by program name (lower case, without folder and extension). */
const specs: readonly (readonly [string, ToolSpec])[] = [
  ["git", git],
  ["npm", npm],
  ["pnpm", pnpm],
  ["yarn", yarn],
  ["bun", bun],
  ["npx", packageRunner],
  ["pnpx", packageRunner],
  ["bunx", bunx],
  ["uvx", uvx],
  ["pipx", pipx],
  ["node", node],
  ["deno", deno],
  ["python", pythonInterpreter],
  ["python3", pythonInterpreter],
  ["py", pythonInterpreter],
  ["pip", pip],
  ["pip3", pip],
  ["uv", uv],
  ["poetry", poetry],
  ["cargo", cargo],
  ["go", go],
  ["dotnet", dotnet],
  ["mvn", maven],
  ["gradle", gradle],
  ["gradlew", gradle],
  ["php", php],
  ["composer", composer],
  ["rustup", rustup],
  ["gh", gh],
  ["docker", docker],
  ["kubectl", kubectl],
  ["terraform", terraform],
  ["az", cloud(`-o= --output= --query= --only-show-errors --verbose`)],
  ["aws", cloud(`--region= --output= --query= --no-cli-pager --no-paginate --page-size= --max-items= --starting-token=`)],
  ["gcloud", cloud(`--format= --project= --region= --zone= --quiet -q --verbosity= --limit= --filter= --sort-by=`)],
  ["winget", winget],
  ["choco", choco],
  ["make", make],
  ["ls", ls],
  ["cat", cat],
  ["head", headTail],
  ["tail", headTail],
  ["wc", wc],
  ["grep", grep],
  ["rg", rg],
  ["diff", diff],
  ["pytest", pytest],
];
export const knownToolTables: ReadonlyMap<string, Tool> = new Map(specs.map(([name, spec]) => [name, compileTool(spec)]));

/**
 * The tools with a known prefix: a rule's suggestion takes in their second
 * (or third) word, and their bare name is never offered ahead of an option.
 * Compared in lower case, without a final extension .exe, .cmd, .bat or .ps1.
 */
export const knownTools: ReadonlySet<string> = new Set([
  "npm", "pnpm", "yarn", "bun", "npx", "pnpx", "git", "cargo", "dotnet", "go", "docker", "kubectl",
  "python", "python3", "py", "pip", "pip3", "uv", "poetry", "node", "deno", "make", "mvn", "gradle",
  "gradlew", "./gradlew", "composer", "php", "rustup", "gh", "terraform", "az", "aws", "gcloud", "winget", "choco",
]);

/** A name without a final extension .exe, .cmd, .bat or .ps1, in lower case. */
export function withoutExtension(word: string): string {
  return word.toLowerCase().replace(/\.(exe|cmd|bat|ps1)$/, "");
}

/**
 * The name `known` holds for a program's name: the name itself, or the name
 * of which it is a versioned form, a known name followed by digits and dots
 * ("python3.11" is python3, "pip3.11" pip3). Null when neither is known.
 */
export function knownName(name: string, known: (name: string) => boolean): string | null {
  if (known(name)) return name;
  for (let at = name.length - 1; at > 0; at -= 1) {
    if (!/[0-9.]/.test(name[at]!)) break;
    const base = name.slice(0, at);
    if (/[0-9]/.test(name.slice(at)) && known(base)) return base;
  }
  return null;
}

/**
 * The table of the program a command's word names: a bare name (or the
 * Gradle wrapper "./gradlew"), without its extension, a known tool's
 * versioned name being that tool. A path names a file that may hold any
 * program: it has none.
 */
export function tableOf(word: string): Tool | undefined {
  const name = withoutExtension(word);
  if (name === "./gradlew") return knownToolTables.get("gradlew");
  if (name.includes("/")) return undefined;
  const found = knownName(name, (candidate) => knownToolTables.has(candidate) && (candidate === name || knownTools.has(candidate)));
  return found === null ? undefined : knownToolTables.get(found);
}

/** How far the tables know the words after the program at `programAt`, which `tool` describes (see `judge`). */
export function judgeWords(tool: Tool, words: readonly ShellWord[], programAt: number): Verdict {
  return judge(tool, words, programAt, tableOf);
}
