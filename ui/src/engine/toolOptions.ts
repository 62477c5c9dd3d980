// How far an allow rule of a known tool reaches. A rule names the first words
// of a command; what the command adds after them may still make the tool run
// another program (`git grep --open-files-in-pager=…`, `go build -toolexec …`),
// take a configuration that names one (`cargo check --config
// build.rustc-wrapper=…`, `make CC=…`) or write a file (`git log --output=…`).
// The options of every tool are too many to list the dangerous ones, so this
// lists, per tool and subcommand, the options known to be harmless: any other
// option, and any subcommand word not listed, leaves the command to the user.
// Plain arguments pass, and so does everything after "--" (paths, or the
// arguments a package script or the built program is handed).

import type { ShellWord } from "./shellWords";
import { compileTool, level, staysWithin, type Tool, type ToolSpec } from "./toolGrammar";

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

const gitWalk = level(gitLogOptions);

const git: ToolSpec = {
  style: "gnu",
  root: level(
    `--version --no-pager -P --no-optional-locks --literal-pathspecs --glob-pathspecs --noglob-pathspecs
     --icase-pathspecs --no-replace-objects --no-lazy-fetch --no-advice`,
    {
      subs: {
        status: level(`-s --short -b --branch --show-stash --porcelain? --long -v --verbose -u? --untracked-files?
          --ignore-submodules? --ignored? -z --column? --no-column --ahead-behind --no-ahead-behind --renames
          --no-renames --find-renames?`),
        "log show whatchanged": gitWalk,
        "rev-list": level(`${gitLogOptions} --objects --objects-edge --no-object-names --quiet --timestamp`),
        reflog: level(gitLogOptions, { subs: { show: gitWalk, list: level(""), exists: level("") } }),
        diff: level(`${gitDiffOptions} --cached --staged --merge-base --no-index`),
        "range-diff": level(`${gitDiffOptions} --creation-factor= --no-dual-color --left-only --right-only`),
        grep: level(`-n --line-number -i --ignore-case -I -w --word-regexp -v --invert-match -h -H --full-name -E
          --extended-regexp -G --basic-regexp -F --fixed-strings -P --perl-regexp -e= -f= --and --or --not -l
          --files-with-matches --name-only -L --files-without-match -c --count -o --only-matching -q --quiet -z --null
          --heading --break --color? --no-color --column -p --show-function -W --function-context -A= --after-context=
          -B= --before-context= -C= --context= --max-depth= -m= --max-count= -r --recursive --no-recursive --cached
          --untracked --no-index --exclude-standard --no-exclude-standard --recurse-submodules --threads= --all-match
          -a --text --no-textconv`),
        blame: level(`-L= -l -t -w -M? -C? -e --show-email -s -n --show-number -f --show-name -p --porcelain
          --line-porcelain --incremental -c --root --show-stats --date= --abbrev? --color-lines --color-by-age
          --progress --no-progress -b --first-parent --reverse= --ignore-rev= --minimal --no-textconv`),
        shortlog: level(`-n --numbered -s --summary -e --email -c --committer --all --format? --group= --since=
          --until= --after= --before= --no-merges --merges`),
        describe: level(`--tags --all --always --long --abbrev? --dirty? --broken? --contains --exact-match
          --first-parent --match= --exclude= --candidates=`),
        "rev-parse": level(`--show-toplevel --show-prefix --show-cdup --git-dir --git-common-dir --absolute-git-dir
          --is-inside-work-tree --is-inside-git-dir --is-bare-repository --is-shallow-repository --abbrev-ref?
          --short? --verify -q --quiet --symbolic --symbolic-full-name --all --branches? --tags? --remotes? --default=
          --show-object-format? --show-superproject-working-tree --sq --not --revs-only --no-revs --flags --no-flags
          --local-env-vars --path-format= --git-path=`),
        "ls-files": level(`-c --cached -d --deleted -m --modified -o --others -i --ignored -s --stage -u --unmerged -k
          --killed --directory --no-empty-directory --eol -z -t -v -f --full-name --recurse-submodules --abbrev?
          --exclude= -x= --exclude-per-directory= --exclude-standard --error-unmatch --deduplicate --sparse --format=`),
        "ls-tree": level(`-d -r -t -l --long -z --name-only --name-status --object-only --full-name --full-tree
          --abbrev? --format=`),
        "ls-remote": level(`--heads --tags -t --branches -b --refs -q --quiet --exit-code --get-url --sort= --symref`),
        "cat-file": level(`-t -s -e -p --batch? --batch-check? --batch-all-objects --follow-symlinks
          --allow-unknown-type -Z --buffer --unordered`),
        "show-ref": level(`--head --heads --tags --branches -d --dereference -s --hash? --verify --abbrev? -q --quiet
          --exists`),
        "for-each-ref": level(`--count= --sort= --format= --color? --points-at= --merged? --no-merged? --contains?
          --no-contains? --ignore-case --omit-empty --exclude=`),
        "merge-base": level(`--all --octopus --independent --is-ancestor --fork-point`),
        "name-rev": level(`--name-only --tags --refs= --exclude= --all --annotate-stdin --always --no-undefined`),
        cherry: level(`-v --abbrev?`),
        "check-ignore": level(`-q --quiet -v --verbose -n --non-matching --no-index -z --stdin`),
        "check-attr": level(`-a --all --cached -z --stdin --source=`),
        "count-objects": level(`-v --verbose -H --human-readable`),
        version: level(`--build-options`),
        var: level(`-l`),
        branch: level(`-a --all -r --remotes -l --list -v -vv --verbose --show-current --contains? --no-contains?
          --merged? --no-merged? --points-at= --sort= --format= --color? --no-color --column? --no-column -i
          --ignore-case --abbrev? --no-abbrev --track? --no-track`),
        tag: level(`-l --list -n? --sort= --contains? --no-contains? --merged? --no-merged? --points-at= --format=
          --color? --column? --no-column -i --ignore-case`),
        remote: level(`-v --verbose`, {
          subs: { show: level(`-n`), "get-url": level(`--push --all`) },
        }),
        stash: level(`-u --include-untracked -k --keep-index --no-keep-index -q --quiet -m= --message= --staged -S -a
          --all`, {
          subs: {
            list: gitWalk,
            show: level(`${gitDiffOptions} -u --include-untracked --only-untracked`),
            push: level(`-u --include-untracked -k --keep-index --no-keep-index -q --quiet -m= --message= --staged -S
              -a --all`),
            "pop apply": level(`--index -q --quiet`),
          },
        }),
        worktree: level(``, { subs: { list: level(`--porcelain -v --verbose -z`) } }),
        config: level(
          `--get --get-all --get-regexp -l --list --name-only --show-origin --show-scope -z --null --local --global
           --system --worktree --type= --bool --int --bool-or-int --path --expiry-date --default= --includes
           --no-includes`,
          { maxPlain: 1 },
        ),
        fetch: level(gitFetchOptions),
        pull: level(`${gitFetchOptions} ${gitMergeOptions} --rebase? -r? --no-rebase`),
        push: level(`-u --set-upstream --all --branches --tags --follow-tags --no-follow-tags -n --dry-run --porcelain
          --force-with-lease? --force-if-includes --no-force-if-includes --atomic --no-atomic -q --quiet -v --verbose
          --progress --no-progress --verify --recurse-submodules= -4 --ipv4 -6 --ipv6`),
        merge: level(`${gitMergeOptions} --abort --continue --quit -m= --no-edit`),
        rebase: level(`--continue --abort --quit --skip --onto= --keep-base --autostash --no-autostash --root
          --update-refs --no-update-refs -q --quiet -v --verbose --stat -n --no-stat --no-verify --verify -f
          --force-rebase --fork-point --no-fork-point --committer-date-is-author-date --ignore-date
          --reset-author-date --empty? --keep-empty --no-keep-empty --reapply-cherry-picks --no-reapply-cherry-picks
          --apply --merge -m --signoff`),
        "cherry-pick": level(`--continue --abort --quit --skip -n --no-commit -x -s --signoff -m= --mainline= --ff
          --allow-empty --allow-empty-message --keep-redundant-commits --empty? --rerere-autoupdate
          --no-rerere-autoupdate`),
        revert: level(`--continue --abort --quit --skip -n --no-commit --no-edit -s --signoff -m= --mainline=
          --rerere-autoupdate --no-rerere-autoupdate --reference`),
        add: level(`-n --dry-run -v --verbose -f --force -u --update -A --all --no-all --ignore-removal
          --no-ignore-removal -N --intent-to-add --refresh --ignore-errors --ignore-missing --sparse --renormalize
          --chmod=`),
        commit: level(`-a --all -m= --message= -C= --reuse-message= --amend --no-edit -s --signoff --no-signoff -q
          --quiet -v --verbose --dry-run --short --branch --porcelain --long -z --allow-empty --allow-empty-message -n
          --no-verify --verify --author= --date= --cleanup= --only -o --include -i --untracked-files? -u?
          --reset-author --trailer= --no-post-rewrite --status --no-status`),
        checkout: level(`-b= -B= --track? --no-track -t --guess --no-guess -q --quiet --detach --orphan= --ours
          --theirs -m --merge --conflict= --ignore-skip-worktree-bits --overwrite-ignore --no-overwrite-ignore
          --recurse-submodules? --no-recurse-submodules --progress --no-progress`),
        switch: level(`-c= --create= -C= --force-create= -d --detach --guess --no-guess -t --track? --no-track
          --orphan= -m --merge --conflict= -q --quiet --progress --no-progress --recurse-submodules?
          --no-recurse-submodules`),
        restore: level(`-s= --source= -S --staged -W --worktree --ours --theirs -m --merge --conflict=
          --ignore-unmerged --ignore-skip-worktree-bits --recurse-submodules? --no-recurse-submodules --overlay
          --no-overlay -q --quiet --progress --no-progress`),
        reset: level(`--soft --mixed -N -q --quiet --no-refresh --refresh --recurse-submodules?
          --no-recurse-submodules`),
        mv: level(`-k -n --dry-run -v --verbose`),
        rm: level(`--cached -r -n --dry-run -q --quiet --ignore-unmatch --sparse`),
        init: level(`-q --quiet --bare -b= --initial-branch= --object-format= --ref-format= --shared?`),
        clone: level(`--depth= --shallow-since= --shallow-exclude= --single-branch --no-single-branch --no-tags
          --tags --recurse-submodules? --shallow-submodules --no-shallow-submodules --remote-submodules
          --no-remote-submodules -b= --branch= -o= --origin= -n --no-checkout --bare -l --local --no-local
          --no-hardlinks -s --shared --dissociate -q --quiet -v --verbose --progress --no-progress --filter=
          --also-filter-submodules --sparse --reject-shallow --no-reject-shallow -j= --jobs=`),
        submodule: level(`-q --quiet`, {
          subs: {
            status: level(`--cached --recursive -q --quiet`),
            init: level(`-q --quiet`),
            update: level(`--init --recursive --remote --no-fetch -N --checkout --depth= --single-branch
              --no-single-branch --recommend-shallow --no-recommend-shallow -j= --jobs= --filter= --progress -q
              --quiet`),
            sync: level(`--recursive -q --quiet`),
            summary: level(`--cached --files -n= --summary-limit= --for-status`),
          },
        }),
        bisect: level(``, {
          subs: {
            "start bad good new old skip reset log terms": level(`--term-old= --term-new= --term-good= --term-bad=
              --no-checkout --first-parent`),
          },
        }),
        "sparse-checkout": level(``, { subs: { list: level(``) } }),
      },
    },
  ),
};

// ---- JavaScript package managers and runtimes ----

const npmCommon = `-s --silent -q --quiet --loglevel= -d --verbose --color? --no-color --json -w= --workspace= -ws
  --workspaces --include-workspace-root --if-present --ignore-scripts --no-audit --no-fund --prefer-offline --offline
  --foreground-scripts --no-progress --no-update-notifier`;
const npmInstall = `${npmCommon} -D --save-dev -P --save-prod -O --save-optional -E --save-exact --no-save
  --legacy-peer-deps --strict-peer-deps --omit= --include= --dry-run --package-lock-only --no-package-lock --install-links`;
const npmScript = level(`${npmCommon} --watch`);

const npm: ToolSpec = {
  style: "whole",
  root: level(`${npmCommon} -v --version`, {
    subs: {
      "test t tst start stop restart": npmScript,
      "run run-script rum urn": npmScript,
      "install i add in ins ci clean-install update up upgrade rebuild rb dedupe ddp prune": level(npmInstall),
      "uninstall remove rm un unlink r": level(npmInstall),
      "ls list la ll": level(`${npmCommon} -a --all -l --long -p --parseable --depth= --omit= --include= --link
        --package-lock-only`),
      outdated: level(`${npmCommon} -a --all -l --long -p --parseable --omit=`),
      "view info show v": level(`${npmCommon}`),
      "explain why": level(`${npmCommon}`),
      audit: level(`${npmCommon} --audit-level= --omit= --include= --package-lock-only`, { maxPlain: 0 }),
      "prefix root query fund": level(`${npmCommon} -g --global`),
    },
  }),
};

const pnpmCommon = `-r --recursive --filter= -F= --parallel --stream --sequential --workspace-root -w --if-present
  --silent -s --reporter= --aggregate-output --no-bail --bail --color --no-color --resume-from= --reverse`;
const pnpm: ToolSpec = {
  style: "whole",
  root: level(`${pnpmCommon} -v --version`, {
    subs: {
      "test t tst start": level(pnpmCommon, { passOn: "all" }),
      "run run-script": level(pnpmCommon, { passOn: "afterPlain" }),
      "install i add update up upgrade remove rm uninstall un prune rebuild rb dedupe": level(`${pnpmCommon}
        --frozen-lockfile --no-frozen-lockfile --prefer-frozen-lockfile --offline --prefer-offline --ignore-scripts
        -D --save-dev -P --save-prod -O --save-optional -E --save-exact --prod --dev --no-optional --lockfile-only
        --fix-lockfile --latest -L --interactive?`),
      "list ls ll la why outdated": level(`${pnpmCommon} --depth= --json --long --parseable -P --prod -D --dev
        --no-optional --only-projects --compatible`),
      audit: level(`${pnpmCommon} --audit-level= --json --prod -P --dev -D`, { maxPlain: 0 }),
    },
  }),
};

const yarn: ToolSpec = {
  style: "whole",
  root: level(`-v --version --silent -s --offline --verbose`, {
    subs: {
      "test start": level(``, { passOn: "all" }),
      run: level(`-T --top-level -B --binaries-only`, { passOn: "afterPlain" }),
      "install add remove upgrade up": level(`--frozen-lockfile --immutable --immutable-cache --check-cache
        --ignore-scripts --prefer-offline --offline --silent -s --production --prod --mode= -D --dev -P --peer -O
        --optional -E --exact -T --tilde --check-files --inline-builds --json`),
      "list info why outdated": level(`--json --depth= --pattern= -R --recursive`),
      audit: level(`--json --level= --groups=`, { maxPlain: 0 }),
    },
  }),
};

const bun: ToolSpec = {
  style: "whole",
  root: level(`-v --version --revision --silent`, {
    subs: {
      test: level(`--watch --coverage --bail? --timeout= -t= --test-name-pattern= --only --todo -u --update-snapshots
        --rerun-each= --concurrent --randomize --seed=`),
      run: level(`--silent --if-present --bun --filter= -F=`, { passOn: "afterPlain" }),
      "install i add remove rm update outdated": level(`--frozen-lockfile --production -p --dry-run --silent
        --verbose --no-save -D --dev -d -E --exact --optional --peer --force? -f? --no-cache --ignore-scripts
        --no-progress --latest`),
      "pm why": level(`--json`),
    },
  }),
};

/** Package runners: their own options come first; from the package's name on the words are the package's. */
const packageRunner: ToolSpec = { style: "whole", root: level(`-y --yes --no -q --quiet`, { passOn: "afterPlain" }) };

const node: ToolSpec = {
  style: "whole",
  root: level(
    `--enable-source-maps --no-warnings --no-deprecation --trace-warnings --trace-deprecation --trace-uncaught
     --throw-deprecation --pending-deprecation --max-old-space-size= --stack-trace-limit= --unhandled-rejections=
     --test --test-only --test-name-pattern= --experimental-strip-types --no-experimental-strip-types
     --preserve-symlinks --abort-on-uncaught-exception --title= -v --version -h --help -c --check --watch
     --conditions= -C=`,
    { passOn: "afterPlain" },
  ),
};

const denoCommon = `-q --quiet --no-check? --check? --cached-only --no-remote --no-npm --frozen? --no-lock --lock?
  --no-config`;
const deno: ToolSpec = {
  style: "gnu",
  root: level(`-q --quiet --version -V -h --help`, {
    subs: {
      test: level(`${denoCommon} --filter= --fail-fast? --parallel --doc --watch --shuffle? --trace-leaks --reporter=
        --permit-no-files --no-run`),
      bench: level(`${denoCommon} --filter= --json --no-run --permit-no-files`),
      check: level(`${denoCommon} --all --doc --doc-only`),
      fmt: level(`-q --quiet --check --ext= --ignore= --line-width= --indent-width= --single-quote --prose-wrap=
        --no-semicolons --use-tabs --unstable-component --unstable-sql`),
      lint: level(`-q --quiet --rules-tags= --rules-include= --rules-exclude= --json --compact --ignore=`),
      info: level(`${denoCommon} --json`),
      doc: level(`${denoCommon} --json --lint --private --filter=`),
      task: level(`-q --quiet -f= --filter= -r --recursive`, { passOn: "afterPlain" }),
    },
  }),
};

// ---- Python ----

const pythonInterpreter: ToolSpec = {
  style: "gnu",
  root: level(`-B -b -d -E -I -O -P -q -R -s -S -u -v -W= -V --version -h --help -m=`, {
    passOn: "afterPlain",
    passOnAfter: ["-m"],
  }),
};

const pipInstall = `-r= --requirement= -e= --editable= -c= --constraint= -U --upgrade --upgrade-strategy= --force-reinstall
  -I --ignore-installed --no-deps --pre --user --dry-run --no-build-isolation --only-binary= --no-binary=
  --prefer-binary --require-hashes -i= --index-url= --extra-index-url= --no-index -f= --find-links=
  --no-warn-script-location --no-warn-conflicts --compile --no-compile`;
const pipCommon = `-q --quiet -v --verbose --no-input --disable-pip-version-check --no-color --isolated
  --require-virtualenv --no-cache-dir --exists-action=`;
const pip: ToolSpec = {
  style: "gnu",
  everywhere: pipCommon,
  root: level(`-V --version -h --help`, {
    subs: {
      install: level(pipInstall),
      uninstall: level(`-y --yes -r= --requirement=`),
      list: level(`-o --outdated -u --uptodate -e --editable -l --local --user --pre --format= --not-required
        --exclude-editable --include-editable --exclude=`),
      show: level(`-f --files`),
      freeze: level(`-l --local --user --all --exclude-editable --exclude=`),
      "check inspect debug search hash": level(``),
    },
  }),
};

const uvCommon = `-q --quiet -v --verbose --offline --no-cache --color= --native-tls --no-progress --frozen --locked
  --no-sync --all-extras --extra= --dev --no-dev --only-dev --group= --no-group= --all-groups --package=
  --all-packages --no-editable --upgrade -U --upgrade-package= -P= --prerelease= --index-url= -i= --extra-index-url=
  --default-index= --index=`;
const uv: ToolSpec = {
  style: "gnu",
  everywhere: uvCommon,
  root: level(`-V --version -h --help`, {
    subs: {
      pip: level(``, {
        subs: {
          install: level(`-r= --requirement= -e= --editable= -c= --constraint= --no-deps --reinstall --dry-run
            --only-binary= --no-binary= --compile-bytecode`),
          "uninstall list show freeze check tree sync": level(`-r= --requirement= --outdated --format= --strict
            --depth= -d --files --exclude-editable`),
        },
      }),
      "sync lock add remove tree": level(`--inexact --exact --no-install-project --no-install-workspace --dry-run
        --check --optional= -r= --requirements= --editable --rev= --tag= --branch= --depth= -d --outdated --invert
        --universal --no-dedupe`),
      tool: level(``, { subs: { "list dir": level(`--show-paths --show-version-specifiers`) } }),
      python: level(``, { subs: { "list find dir": level(`--only-installed --all-versions --all-platforms`) } }),
      version: level(`--short --output-format= --dry-run`),
    },
  }),
};

const poetryCommon = `-q --quiet -v -vv -vvv --verbose -n --no-interaction --ansi --no-ansi --no-plugins --no-cache`;
const poetry: ToolSpec = {
  style: "gnu",
  everywhere: poetryCommon,
  root: level(`-V --version -h --help`, {
    subs: {
      install: level(`--no-root --only= --with= --without= --sync --all-extras -E= --extras= --dry-run --compile
        --only-root --all-groups --no-directory`),
      "update lock": level(`--only= --with= --without= --dry-run --lock --regenerate --no-update`),
      show: level(`--tree --latest -l --outdated -o --only= --with= --without= --why --all -a --top-level -T
        --no-truncate`),
      check: level(`--lock --strict`),
      "add remove": level(`-G= --group= -D --dev -E= --extras= --optional --allow-prereleases --dry-run --lock`),
      version: level(`-s --short --dry-run --next-phase`),
      build: level(`-f= --format= --clean`),
      env: level(``, { subs: { info: level(`-p --path -e --executable`), list: level(`--full-path`) } }),
    },
  }),
};

// ---- Rust, Go, .NET, JVM, PHP ----

const cargoCommon = `-q --quiet -v --verbose -vv --color= --locked --frozen --offline -j= --jobs= --keep-going
  --message-format= -p= --package= --workspace --all --exclude= -F= --features= --all-features
  --no-default-features --target= --release -r --profile= --lib --bins --bin= --examples --example= --tests --test=
  --benches --bench= --all-targets --timings? --ignore-rust-version --future-incompat-report`;
const cargoBuild = level(cargoCommon);
const cargo: ToolSpec = {
  style: "gnu",
  root: level(`-V --version -h --help --list -q --quiet -v --verbose --color= --locked --frozen --offline`, {
    subs: {
      "build b check c run r": cargoBuild,
      "test t bench": level(`${cargoCommon} --no-run --no-fail-fast --doc`),
      doc: level(`${cargoCommon} --no-deps --document-private-items`),
      clippy: level(`${cargoCommon} --no-deps`),
      fmt: level(`--all --check -q --quiet -v --verbose -p= --package= --message-format=`),
      clean: level(`-p= --package= --release -r --doc --dry-run -n --profile= -q --quiet`),
      tree: level(`${cargoCommon} -e= --edges= -i= --invert= --depth= --prefix= --no-dedupe -d --duplicates
        --charset= --format=`),
      metadata: level(`${cargoCommon} --format-version= --no-deps --filter-platform=`),
      update: level(`-p= --package= --aggressive --recursive --precise= --dry-run -n -w --workspace --breaking -q
        --quiet --locked --offline`),
      "fetch generate-lockfile verify-project locate-project pkgid version": level(`-q --quiet --locked --offline
        --target= --workspace --message-format=`),
      "add remove rm": level(`--dev --build --features= -F= --no-default-features --default-features --optional
        --no-optional --rename= --dry-run -n -p= --package= --target= -q --quiet --locked --offline`),
      search: level(`--limit= -q --quiet`),
    },
  }),
};

const goBuild = `-a -n -p= -race -msan -asan -cover -covermode= -coverpkg= -v -work -x -buildvcs? -mod= -modcacherw
  -tags= -trimpath -json`;
const goTest = `${goBuild} -run= -skip= -bench= -benchtime= -benchmem -count= -cpu= -failfast -fullpath -list=
  -parallel= -short -shuffle= -timeout= -vet=`;
const go: ToolSpec = {
  style: "whole",
  root: level(`-h -help --help`, {
    subs: {
      build: level(goBuild),
      test: level(goTest),
      vet: level(`-n -x -json -tags= -v -mod=`),
      run: level(goBuild, { passOn: "afterPlain" }),
      fmt: level(`-n -x -mod=`),
      list: level(`${goBuild} -m -u -versions -retracted -f= -e -deps -test -find -compiled -export -reuse=`),
      mod: level(``, {
        subs: {
          tidy: level(`-v -e -go= -compat= -x -diff`),
          download: level(`-x -json -reuse=`),
          verify: level(``),
          graph: level(`-go= -x`),
          why: level(`-m -vendor`),
        },
      }),
      env: level(`-json -changed`),
      version: level(`-m -v -json`),
      doc: level(`-all -c -cmd -short -src -u`),
      clean: level(`-n -x -r -testcache -fuzzcache`),
      get: level(`-u -t -v -x`),
      help: level(``),
    },
  }),
};

const dotnetBuild = `-c= --configuration= -f= --framework= -r= --runtime= --no-restore --no-dependencies --nologo -v=
  --verbosity= --no-incremental --arch= -a= --os= --tl?`;
const dotnet: ToolSpec = {
  style: "whole",
  root: level(`--info --version --list-sdks --list-runtimes -h --help`, {
    subs: {
      "build restore clean": level(dotnetBuild),
      test: level(`${dotnetBuild} --no-build --filter= --list-tests --blame-hang-timeout=`),
      run: level(`${dotnetBuild} --no-build --project= --launch-profile= --no-launch-profile`),
      format: level(`--verify-no-changes -v= --verbosity= --include= --exclude= --severity= --no-restore`),
      list: level(`--outdated --vulnerable --deprecated --include-transitive --include-prerelease --framework=`),
    },
  }),
};

const maven: ToolSpec = {
  style: "whole",
  root: level(`-q --quiet -B --batch-mode -o --offline -U --update-snapshots -e --errors -X --debug -V
    --show-version -v --version -ntp --no-transfer-progress -am --also-make -amd --also-make-dependents -pl=
    --projects= -rf= --resume-from= -T= --threads= -fae --fail-at-end -ff --fail-fast -nsu --no-snapshot-updates -N
    --non-recursive -C --strict-checksums -c --lax-checksums -DskipTests? -Dmaven.test.skip?`),
};

const gradle: ToolSpec = {
  style: "whole",
  root: level(`-q --quiet -i --info -d --debug -w --warn -s --stacktrace -S --full-stacktrace --offline --build-cache
    --no-build-cache --configuration-cache --no-configuration-cache --continue --parallel --no-parallel --daemon
    --no-daemon --console= --rerun-tasks --rerun --refresh-dependencies --dry-run -m -x= --exclude-task=
    --max-workers= -v --version --status --stop --warning-mode= -h --help`),
};

const php: ToolSpec = {
  style: "gnu",
  root: level(`-n -l -v --version -m -i -h --help -q -f=`, { passOn: "afterPlain", passOnAfter: ["-f"] }),
};

const composerCommon = `-q --quiet -v -vv -vvv --verbose -n --no-interaction --ansi --no-ansi --no-plugins
  --no-scripts --no-cache`;
const composerInstall = `--no-dev --dev --dry-run --prefer-dist --prefer-install= --no-progress --no-autoloader -o
  --optimize-autoloader -a --classmap-authoritative --apcu-autoloader --ignore-platform-reqs --ignore-platform-req=
  --no-audit --audit --no-install --no-update`;
const composer: ToolSpec = {
  style: "gnu",
  everywhere: composerCommon,
  root: level(`-V --version -h --help`, {
    subs: {
      "install i": level(composerInstall),
      "update u upgrade require r remove rm": level(`${composerInstall} -W --with-dependencies -w
        --with-all-dependencies --lock --root-reqs --minimal-changes --prefer-stable --prefer-lowest
        --update-with-dependencies --update-with-all-dependencies`),
      "dump-autoload dumpautoload": level(`-o --optimize -a --classmap-authoritative --apcu --no-dev --dev --dry-run
        --strict-psr --strict-ambiguous`),
      "show info": level(`-a --all -l --latest -o --outdated -t --tree -D --direct -s --self -N --name-only -P --path
        --format= -m --minor-only --major-only --patch-only --strict --locked --platform -p --no-dev`),
      outdated: level(`-a --all -D --direct -m --minor-only --major-only --patch-only --format= --strict --locked
        --no-dev`),
      validate: level(`--no-check-all --no-check-lock --no-check-publish --no-check-version --strict
        --with-dependencies`),
      audit: level(`--no-dev --format= -f= --locked --abandoned=`),
      "run-script run": level(`--dev --no-dev -l --list --timeout=`, { passOn: "afterPlain" }),
      "diagnose licenses depends why prohibits why-not check-platform-reqs suggests fund status search": level(`-r
        --recursive -t --tree --format= -f= --locked --no-dev`),
    },
  }),
};

const rustup: ToolSpec = {
  style: "gnu",
  everywhere: `-q --quiet -v --verbose`,
  root: level(`-V --version -h --help`, {
    subs: {
      show: level(``, { subs: { "active-toolchain home profile": level(``) } }),
      update: level(`--no-self-update --force-non-host`),
      check: level(``),
      "toolchain target component override": level(``, { subs: { list: level(`--installed --toolchain=`) } }),
      which: level(`--toolchain=`),
    },
  }),
};

// ---- Services and containers ----

const ghRead = `-R= --repo= -L= --limit= --json= -q= --jq= -t= --template= -s= --state= -B= --base= -H= --head= -a=
  --assignee= -A= --author= -l= --label= -S= --search= -d --draft --app= -c --comments --required --name-only --patch
  --color= -b= --branch= -e= --event= -u= --user= --commit= --created= --log --log-failed -v
  --verbose --exit-status -j= --job= --attempt= -i= --interval= --compact --owner= --language= --sort= --order=
  --visibility= --source --fork --archived --no-archived --topic= --active -h= --hostname=`;
const ghReading = level(ghRead);
const gh: ToolSpec = {
  style: "gnu",
  root: level(`--version -h --help`, {
    subs: {
      pr: level(``, { subs: { "list view status checks diff": ghReading } }),
      issue: level(``, { subs: { "list view status": ghReading } }),
      repo: level(``, { subs: { "view list": ghReading } }),
      run: level(``, { subs: { list: level(`${ghRead} -w= --workflow=`), "view watch": ghReading } }),
      "workflow release label cache": level(``, { subs: { "list view": ghReading } }),
      auth: level(``, { subs: { status: ghReading } }),
      search: level(``, { subs: { "repos issues prs code commits": ghReading } }),
      status: ghReading,
    },
  }),
};

const dockerList = level(`-a --all -q --quiet -s --size -l --latest -n= --last= --no-trunc -f= --filter= --format=
  --digests --tree`);
const dockerLogs = level(`-f --follow --tail= -n= -t --timestamps --since= --until= --details`);
const dockerInspect = level(`-f= --format= -s --size --type=`);
const dockerPlain = level(`--format= -f= --no-trunc -a --all -H --human`);
const docker: ToolSpec = {
  style: "gnu",
  root: level(`-v --version -D --debug -l= --log-level= -h --help`, {
    subs: {
      "ps images": dockerList,
      logs: dockerLogs,
      inspect: dockerInspect,
      "version info top port history diff": dockerPlain,
      stats: level(`--no-stream -a --all --format= --no-trunc`),
      pull: level(`-a --all-tags -q --quiet --platform= --disable-content-trust`),
      build: level(`-t= --tag= --no-cache --pull -q --quiet --target= --platform= --progress= --build-arg= --label=`),
      stop: level(`-t= --time= -s= --signal=`),
      "start restart": level(`-t= --time=`),
      search: level(`--limit= -f= --filter= --format= --no-trunc`),
      "container image": level(``, {
        subs: { "ls list ps": dockerList, logs: dockerLogs, inspect: dockerInspect, "top port stats diff history": dockerPlain },
      }),
      "network volume context": level(``, { subs: { "ls list": dockerList, "inspect show": dockerInspect } }),
      system: level(``, { subs: { df: level(`-v --verbose --format=`), info: dockerPlain } }),
      compose: level(`-p= --project-name= --profile= --ansi= --progress= --parallel=`, {
        subs: {
          up: level(`-d --detach --build --no-build --force-recreate --no-recreate --no-deps --remove-orphans --wait
            --wait-timeout= --abort-on-container-exit --exit-code-from= --scale= --no-start --pull= --quiet-pull
            --timestamps -t= --timeout= --no-color --no-log-prefix --attach= --always-recreate-deps -V
            --renew-anon-volumes`),
          down: level(`--remove-orphans -t= --timeout=`),
          ps: level(`-a --all -q --quiet --services --format= --status= --filter=`),
          logs: level(`-f --follow --tail= -n= -t --timestamps --since= --until= --no-color --no-log-prefix`),
          build: level(`--no-cache --pull -q --quiet --progress= --build-arg=`),
          pull: level(`-q --quiet --ignore-pull-failures --include-deps --policy=`),
          config: level(`-q --quiet --services --volumes --images --profiles --format= --no-interpolate
            --no-normalize`),
          ls: level(`-a --all -q --quiet --format= --filter=`),
          "top images events": level(`-q --quiet --format= --json`),
          "stop start restart": level(`-t= --timeout= --no-deps`),
          version: level(`--short -f= --format=`),
        },
      }),
    },
  }),
};

const kubectlRead = `-o= --output= -A --all-namespaces -l= --selector= --field-selector= -w --watch --watch-only
  --show-labels -L= --label-columns= --sort-by= --no-headers --show-kind --chunk-size= --ignore-not-found --template=
  --show-events? -f --follow --tail= -c= --container= --all-containers -p --previous --since= --since-time=
  --timestamps --prefix --max-log-requests= --limit-bytes= --ignore-errors --containers --recursive --api-version=
  --namespaced? --api-group= --verbs= --cached --client --revision= --timeout= --list -q --quiet --subresource=
  --minify --current`;
const kubectlReading = level(kubectlRead);
const kubectl: ToolSpec = {
  style: "gnu",
  everywhere: `-n= --namespace= --context= --request-timeout=`,
  root: level(`-h --help`, {
    subs: {
      "get describe logs explain api-resources api-versions cluster-info version": kubectlReading,
      top: level(``, { subs: { "pod pods po node nodes no": kubectlReading } }),
      config: level(``, { subs: { "view get-contexts current-context get-clusters": kubectlReading } }),
      auth: level(``, { subs: { "can-i whoami": kubectlReading } }),
      rollout: level(``, { subs: { "status history": kubectlReading } }),
    },
  }),
};

const terraformRead = `-no-color -json -input? -lock? -lock-timeout= -compact-warnings`;
const terraform: ToolSpec = {
  style: "whole",
  root: level(`-version --version -v -help -h`, {
    subs: {
      init: level(`${terraformRead} -upgrade -backend? -reconfigure -get?`),
      validate: level(terraformRead),
      fmt: level(`-check -diff -recursive -list? -no-color`),
      plan: level(`${terraformRead} -refresh? -refresh-only -detailed-exitcode -parallelism= -destroy`),
      "show output providers version graph": level(`${terraformRead} -raw -type= -draw-cycles`),
      "state workspace": level(``, { subs: { "list show": level(terraformRead) } }),
    },
  }),
};

/** Cloud command lines: too many subcommands to list; their output options are harmless everywhere. */
const cloud = (options: string): ToolSpec => ({ style: "whole", everywhere: options, root: level(`--version -h --help`, { subs: {} }) });

const winget: ToolSpec = {
  style: "whole",
  everywhere: `--accept-source-agreements --disable-interactivity`,
  root: level(`-v --version -? --help --info`, {
    subs: {
      "list ls search find show view": level(`--id= -e --exact --source= -s= --name= --moniker= --tag= --versions
        --count= -n= --upgrade-available`),
      "install add upgrade update": level(`--id= -e --exact --source= -s= --version= -v= --silent -h
        --accept-package-agreements --scope= --all -r --recurse`),
      source: level(``, { subs: { "list ls": level(`-n= --name=`) } }),
    },
  }),
};

const choco: ToolSpec = {
  style: "whole",
  everywhere: `-y --yes -r --limit-output --no-progress`,
  root: level(`-v --version -? -h --help`, {
    subs: {
      "list search find info": level(`-e --exact --id-only --by-id-only --version= --source= -s= --all-versions -a
        --pre --prerelease --page= --page-size=`),
      "install upgrade": level(`--version= --source= -s= --exact --pre --prerelease`),
      outdated: level(`--source= -s= --ignore-pinned --ignore-unfound --pre --prerelease`),
    },
  }),
};

const make: ToolSpec = {
  style: "gnu",
  root: level(
    `-n --dry-run --just-print --recon -k --keep-going -S --no-keep-going --stop -s --silent --quiet -j? --jobs? -B
     --always-make -q --question -w --print-directory --no-print-directory -i --ignore-errors -r --no-builtin-rules
     -R --no-builtin-variables --warn-undefined-variables -O? --output-sync? -p --print-data-base -v --version --trace
     -h --help`,
    { noSettings: true },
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
  ["az", cloud(`-o= --output= --query= --only-show-errors --verbose -h --help`)],
  ["aws", cloud(`--region= --output= --query= --no-cli-pager --no-paginate --page-size= --max-items= --starting-token=`)],
  ["gcloud", cloud(`--format= --project= --region= --zone= --quiet -q --verbosity= --limit= --filter= --sort-by=`)],
  ["winget", winget],
  ["choco", choco],
  ["make", make],
];
export const knownToolTables: ReadonlyMap<string, Tool> = new Map(specs.map(([name, spec]) => [name, compileTool(spec)]));

/**
 * True when the words of a command from `judgedFrom` on stay within what a
 * rule of `program` (the word at `programAt`) may cover: always for a
 * program without a table here; for a known tool, see `staysWithin`.
 */
export function staysWithinRule(program: string, words: readonly ShellWord[], programAt: number, judgedFrom: number): boolean {
  const tool = knownToolTables.get(program);
  return tool === undefined || staysWithin(tool, words, programAt, judgedFrom);
}
