import { describe, expect, it, vi } from "vitest";

import {
  cleanAllowRules,
  decide,
  hasShellOperators,
  isExactRule,
  isRefusedPrefix,
  nextMode,
  planModeText,
  prefixMatches,
  readAllowDocument,
  suggestPrefix,
  type AllowEntry,
  type PermissionDecision,
} from "./policy";
import type { PermMode } from "./store";

// The texts as key and values, so the test sees which text and rule a toast names.
vi.mock("../i18n", () => ({
  t: (key: string, values?: object) => (values ? `${key} ${JSON.stringify(values)}` : key),
}));

const npmTest: AllowEntry[] = [{ kind: "command", prefix: "npm test" }];
const edits: AllowEntry[] = [{ kind: "edits" }];
const run = (command: unknown) => ({ command });

describe("decide", () => {
  it.each<[string, PermMode, string, unknown, AllowEntry[], PermissionDecision]>([
    ["read tools in plan mode", "plan", "read_file", { path: "a" }, [], { action: "allow", reason: "read" }],
    ["meta tools in plan mode", "plan", "ask_user", {}, [], { action: "allow", reason: "read" }],
    ["edits in plan mode", "plan", "edit_file", {}, edits, { action: "deny", reason: planModeText }],
    ["commands in plan mode", "plan", "run_command", run("ls"), npmTest, { action: "deny", reason: planModeText }],
    ["an unknown name", "ask", "rm_rf", {}, [], { action: "deny", reason: 'Unknown tool "rm_rf".' }],
    ["an edit in acceptEdits", "acceptEdits", "write_file", {}, [], { action: "allow", reason: "mode" }],
    ["an edit with the edits rule", "ask", "edit_file", {}, edits, { action: "allow", reason: "allowlist" }],
    ["an edit without a rule", "ask", "write_file", {}, npmTest, { action: "ask" }],
    // A repository's configuration and hooks decide what git runs (core.fsmonitor on a git status): an edit there asks.
    // The native side drops white space around a path (" .git/config" is .git/config) and takes a folder whose HEAD
    // (with objects and refs) a git command finds there as a repository, whose config then names what git runs.
    ...[".git/config", "./.git/hooks/pre-commit", "src/../.git/config", ".GIT/config", "sub\\.git\\config", "a/.git/info/exclude",
      " .git/config", "\t.git/config", "\u00a0.git/config", "\u0085.git/hooks/pre-commit", "\u3000.git/config\u2028",
      "HEAD", "./HEAD", "HEAD/", "sub/HEAD/.", "head", "\u00a0HEAD\n", "sub/.git",
      // A repository's config may include a file of the work tree, whose core.fsmonitor a git status then runs.
      ".gitconfig", "./.GitConfig",
      // The hooks a commit runs may lie in the work tree, in the folder the config names (husky's, a team's), or read
      // what they run from a file there (the pre-commit framework's, lefthook's, lint-staged's).
      ".husky/pre-commit", "web/.husky/_/pre-commit", ".githooks/pre-push", ".pre-commit-config.yaml", "lefthook.yml",
      ".lefthook.toml", "lefthook-local.yml", ".lintstagedrc", ".lintstagedrc.json", "lint-staged.config.mjs",
      // The .gitmodules names where a submodule's code comes from, which a git submodule update puts in its folder.
      ".gitmodules", "packages/x/.GitModules",
      // Cargo's configuration names the compiler and its wrapper, which a cargo tree or metadata runs; Maven's the
      // Java machine's options, a command to run when memory runs out among them.
      ".cargo/config.toml", "sub/.cargo/config", ".Cargo\\config.toml", " .cargo/x", ".mvn/jvm.config", ".mvn/maven.config",
      // rustup's cargo runs the toolchain a rust-toolchain file names, a folder's own among them ("cargo tree" then runs
      // its bin/cargo).
      "rust-toolchain", "rust-toolchain.toml", "sub/Rust-Toolchain.toml", " rust-toolchain\n",
      // Composer runs the root composer.json's "pre-command-run" script, and the plugins its vendor folder holds, on
      // every command ("composer show").
      "composer.json", "./Composer.json", "vendor/composer/installed.json", "vendor/x/p/src/Plugin.php",
      // ... and installs what its lock names, from wherever it says: a folder of the project as a plugin the project
      // allows ("composer install").
      "composer.lock", "./COMPOSER.lock",
      // "./gradlew" is judged as Gradle, yet runs the root's gradlew script, which runs the distribution its wrapper
      // folder names ("./gradlew --version").
      "gradlew", "./GradleW", "gradle/wrapper/gradle-wrapper.properties", "gradle/wrapper/gradle-wrapper.jar",
      // Terraform starts the provider programs its init put in .terraform ("terraform validate").
      ".terraform/providers/registry.terraform.io/hashicorp/null/3.2.1/linux_amd64/terraform-provider-null_v3.2.1_x5",
      "infra/.terraform/modules/vpc/main.tf",
      // dotnet runs the SDK a global.json asks for, from the folders it names too ("dotnet --version").
      "global.json", "src/Global.json",
      // Yarn hands every command to the script a .yarnrc names ("yarn-path", "yarnPath"), in the folder it runs in or
      // above; Yarn's own folder holds that script and the plugins it loads.
      ".yarnrc", ".yarnrc.yml", "sub/.YARNRC.yml", ".yarn/releases/yarn-4.1.0.cjs", ".yarn/plugins/x.cjs",
      // The installed packages hold the programs npx and the scripts run ("npx tsc" runs node_modules/.bin/tsc).
      "node_modules/typescript/bin/tsc", "node_modules/.bin/tsc", "packages/a/node_modules/x/cli.js", "Node_Modules/x",
      // pnpm loads its pnpmfile, or the one .npmrc or pnpm-workspace.yaml names, on every command ("pnpm list").
      ".pnpmfile.cjs", "sub/.PNPMFILE.cjs", ".npmrc", "pnpm-workspace.yaml",
      // Yarn's Plug'n'Play loader stands for node_modules: node loads it first in every program yarn runs ("yarn tsc").
      ".pnp.cjs", ".pnp.loader.mjs",
      // npx runs the program the root package.json's "bin" gives the name it is handed ("npx tsc" runs its "tsc").
      "package.json", "./Package.json", "package.json/",
      // npm installs what its lock names, from wherever it says, and runs the packages' scripts ("npm ci").
      "package-lock.json", "./npm-shrinkwrap.json",
      // ... also those of a package in a folder the root names as a workspace, from its own package.json.
      "packages/a/package.json", "tools/x/Package.json",
      // ... and builds a package holding a binding.gyp with node-gyp, whose gyp runs the commands its .gyp and .gypi
      // files name ("npm ci" builds the root's).
      "binding.gyp", "./Binding.GYP", "packages/a/binding.gyp", "common.gypi", "config.gypi", "src/addon.gypi",
      // Python looks for the module "-m" names in the folder it runs in first: "python3 -m pip" runs the project's pip.py.
      "pip.py", "./pip/__main__.py", "pytest/__init__.py", "uv.py", "Poetry.py", "pipx/x",
      // ... and for the modules it imports before the tool drops that folder ("python3 -m pip" imports traceback).
      "traceback.py", "linecache.py", "./typing/__init__.py", "JSON.py", "_strptime.py", "traceback/__init__.py",
      // pyenv runs the Python a .python-version names, whose pip may import more from the root ("python3 -m pip list"
      // under 3.6 imports socks.py).
      ".python-version", "sub/.Python-Version", " .python-version\n",
      // uv and Poetry run the programs of the project's environment ("uv run ruff"), whose .pth files Python runs.
      ".venv/bin/ruff", ".venv/lib/python3.11/site-packages/x.pth", "sub/.VENV/pyvenv.cfg",
      // A module's compiled file stands for it where no source does: Python 3.10's may be plain text.
      "traceback.pyc", "./typing/__init__.pyc", "pip.pyc", "Linecache.PYC",
      // A library of machine code comes first, and may be plain text too: its start runs as Python loads it.
      "traceback.so", "traceback.abi3.so", "traceback.cpython-311-x86_64-linux-gnu.so",
      "typing/__init__.cpython-312-aarch64-linux-gnu.so", "pip.so", "pip.cpython-313t-x86_64-linux-gnu.so"].flatMap(
      (path): [string, PermMode, string, unknown, AllowEntry[], PermissionDecision][] => [
        [`an edit of ${JSON.stringify(path)} in acceptEdits`, "acceptEdits", "write_file", { path }, [], { action: "ask" }],
        [`an edit of ${JSON.stringify(path)} with the edits rule`, "ask", "edit_file", { path }, edits, { action: "ask" }],
      ],
    ),
    ...[".gitignore", ".github/workflows/ci.yml", "git/config", "a.git/config", ".git.txt", "HEAD.md", "src/head/index.ts", "gitconfig", ".gitconfig.md", "husky/pre-commit", "pre-commit-config.yaml", "docs/lefthook", "lintstagedrc", "config", "objects/x", "refs/x", "cargo/config.toml", ".cargo.toml", "Cargo.toml", "rust-toolchain.md", "rust-toolchain/x.rs", "packages/a/composer.json", "packages/a/composer.lock", "sub/gradlew", "gradlew.md", "gradle/libs.versions.toml", "build.gradle", "terraform/main.tf", "global.jsonc", "global-config.json", "lib/vendor/x.php", "yarn.lock", "yarnrc.yml", "src/yarn/x.ts", "node_modules.md", "packages/a/package-lock.json", "package.json5", "binding.gyp.bak", "gyp/x.py", "src/node/modules.ts", "pnpmfile.cjs", "npmrc", "pnpm-lock.yaml", "pnp.cjs", "src/.pnp.ts", "src/traceback.py", "tracebacks.py", "src/traceback.pyc", "__pycache__/traceback.cpython-310.pyc", "src/traceback.so", "traceback.sox", "tracebacks.abi3.so", "traceback_x.so", "libtraceback.so", "python-version.txt", ".venv.md", "src/venv/x.py", "lib/json/x.py", "traceback.txt", "test/test_app.py", "code/main.py", "traceback/x.py", "__init__.py", "pom.xml", "mvn/jvm.config", "src/pip.py", "tools/uv/x.ts", "pip.txt", "requests.py"].map(
      (path): [string, PermMode, string, unknown, AllowEntry[], PermissionDecision] => [
        `an edit of ${JSON.stringify(path)} in acceptEdits`, "acceptEdits", "write_file", { path }, [], { action: "allow", reason: "mode" },
      ],
    ),
    ["a command in acceptEdits", "acceptEdits", "run_command", run("npm run build"), edits, { action: "ask", suggestedPrefix: "npm run build" }],
    ["a command matching a rule", "ask", "run_command", run("npm test"), npmTest, { action: "allow", reason: "allowlist" }],
    ["the same in other case and spacing", "ask", "run_command", run("  npm  TEST  --watch"), npmTest, { action: "allow", reason: "allowlist" }],
    ["a rule with a second command", "ask", "run_command", run("npm test && rm -rf x"), npmTest, { action: "ask", reason: "operators" }],
    ["a rule with a substitution", "ask", "run_command", run("npm test $(rm x)"), npmTest, { action: "ask", reason: "operators" }],
    ["a rule with a subshell", "ask", "run_command", run("npm test (x)"), npmTest, { action: "ask", reason: "operators" }],
    ["a rule with a parameter expansion", "ask", "run_command", run("npm test ${x}"), npmTest, { action: "ask", reason: "operators" }],
    ["two lines", "ask", "run_command", run("ls\nrm x"), [], { action: "ask", reason: "operators" }],
    ["a plain variable", "ask", "run_command", run("echo $HOME"), [], { action: "ask", suggestedPrefix: "echo $HOME" }],
    ["no command text", "ask", "run_command", run(5), [], { action: "ask", suggestedPrefix: "" }],
    // A suggestion that would allow running anything is not offered: the exact command is.
    ["a package runner with options only", "ask", "run_command", run("npx -y cowsay"), [], { action: "ask", suggestedPrefix: "npx -y cowsay" }],
    ["a shell", "ask", "run_command", run("bash -c ls"), [], { action: "ask" }],
    ["sudo", "ask", "run_command", run("sudo apt update"), [], { action: "ask" }],
    // A known tool whose second word is an option would give the bare tool: the exact command is offered.
    ...["npm --version", "git --version", "docker --version", "uv --version", "pnpm -v", "yarn --version", "make -n", "NPM.cmd -v"].map(
      (command): [string, PermMode, string, unknown, AllowEntry[], PermissionDecision] => [command, "ask", "run_command", run(command), [], { action: "ask", suggestedPrefix: command }],
    ),
    ["another program with an option", "ask", "run_command", run("ls -la src"), [], { action: "ask", suggestedPrefix: "ls" }],
    ["a known tool with -m", "ask", "run_command", run("python -m pytest -q"), [], { action: "ask", suggestedPrefix: "python -m pytest" }],
    // A known tool alone whose words name its targets: "make" would reach "make deploy".
    ["a known tool alone", "ask", "run_command", run("make"), [], { action: "ask" }],
    ["a known tool and a target", "ask", "run_command", run("make test"), [], { action: "ask", suggestedPrefix: "make test" }],
    // Invisible and direction-changing characters count as operators: no rule covers the command.
    ["a zero-width space", "ask", "run_command", run("git\u200b status"), [{ kind: "command", prefix: "git" }], { action: "ask", reason: "operators" }],
    ["a right-to-left override", "ask", "run_command", run("cat docs/report\u202egnp.hs"), [], { action: "ask", reason: "operators" }],
    ["a tag character", "ask", "run_command", run("git\u{e0020} status"), [{ kind: "command", prefix: "git" }], { action: "ask", reason: "operators" }],
    ["an object replacement character", "ask", "run_command", run("git status\ufffc"), [{ kind: "command", prefix: "git status" }], { action: "ask", reason: "operators" }],
    // Rules made of a bare tool never reach a subcommand or option that runs something else.
    ["npm exec under the rule npm", "ask", "run_command", run("npm exec --yes cowsay hi"), [{ kind: "command", prefix: "npm" }], { action: "ask", suggestedPrefix: "npm exec --yes cowsay hi" }],
    ["git -c under the rule git", "ask", "run_command", run("git -c core.sshCommand='touch /tmp/x' fetch origin"), [{ kind: "command", prefix: "git" }], { action: "ask", suggestedPrefix: "git -c core.sshCommand='touch /tmp/x' fetch origin" }],
    // No rule is offered that would not cover the command itself: the exact command's is.
    ["an option a rule does not reach", "ask", "run_command", run("git grep --open-files-in-pager=touch TODO"), [{ kind: "command", prefix: "git grep" }], { action: "ask", suggestedPrefix: "git grep --open-files-in-pager=touch TODO" }],
    ["the same without a rule", "ask", "run_command", run("go build -o /usr/local/bin/x ."), [], { action: "ask", suggestedPrefix: "go build -o /usr/local/bin/x ." }],
    ["a listed option", "ask", "run_command", run("go build -v ./..."), [], { action: "ask", suggestedPrefix: "go build" }],
  ])("%s", (_name, mode, tool, args, rules, expected) => {
    expect(decide(mode, tool, args, rules)).toStrictEqual(expected);
  });
});

describe("the shell-operator test", () => {
  it.each<[string, boolean]>([
    ["npm test", false],
    ["echo $HOME $PATH", false],
    ["git log --format=%H", false],
    ...[";", "&", "|", "`", "<", ">", "\r", "\n", "$(", "@(", "${", "$'", "(", ")", "{", "}"].map(
      (op): [string, boolean] => [`echo a${op}b`, true],
    ),
    // Typographic quotes U+2018–U+201F and dashes U+2010–U+2015, at both ends of each range.
    ...["\u2010", "\u2015", "\u2018", "\u201c", "\u201f"].map((op): [string, boolean] => [`echo ${op}x`, true]),
    ["echo \u2016x", false],
    ["echo \u2020x", false],
  ])("%j → %s", (command, expected) => {
    expect(hasShellOperators(command)).toBe(expected);
  });

  // Hidden characters, by the class of Unicode they come from: a command
  // holding one may not be what it looks like, so it counts as one with
  // operators.
  it.each<[string, string[]]>([
    ["bidi controls", ["\u202a", "\u202e", "\u2066", "\u2069", "\u200e", "\u200f", "\u061c"]],
    ["zero-width and format characters", ["\u200b", "\u200d", "\u2060", "\u2064", "\ufeff", "\u00ad", "\u180e", "\u206e", "\u0600", "\u{110bd}"]],
    ["other default-ignorable code points", ["\u2065", "\u034f", "\ufe0f", "\u{e0100}", "\u{1d173}", "\u{1bca0}"]],
    ["tag characters", ["\u{e0001}", "\u{e0020}", "\u{e0041}", "\u{e007f}"]],
    ["white space other than the space and tab", ["\u00a0", "\u3000", "\u2000", "\u200a", "\u202f", "\u205f", "\u1680", "\u0085", "\u000b", "\u000c", "\u2028"]],
    ["blank-looking letters and symbols", ["\u2800", "\u3164", "\u115f", "\u1160", "\uffa0", "\ufffc"]],
    ["control characters", ["\u0000", "\u001b", "\u007f", "\u009b"]],
    ["halves of a surrogate pair alone", ["\ud800", "\udfff"]],
  ])("%s", (_class, chars) => {
    for (const char of chars) expect([char, hasShellOperators(`git${char} status`)]).toEqual([char, true]);
  });

  it.each(["git status", "git\tstatus", "echo café İstanbul ılık", "echo 中文 😀 \u2801 \u00ac \u2016"])("no hidden character in %j", (command) => {
    expect(hasShellOperators(command)).toBe(false);
  });
});

describe("prefix match", () => {
  it.each<[string, string, boolean]>([
    ["npm test", "   ", false],
  ])("%j with %j → %s", (command, prefix, expected) => {
    expect(prefixMatches(command, prefix)).toBe(expected);
  });

  // Every entry of the table of subcommands and options that run another
  // package, program, code or configuration, on its own: after "--" the
  // known tools' own tables let every word pass, so the entry is all that
  // stops each case.
  it.each<[string, string[]]>([
    ["npm ls", ["exec", "x"]],
    ["pnpm ls", ["dlx", "exec"]],
    ["yarn list", ["dlx", "exec"]],
    ["bun test", ["x", "run", "-e", "--eval", "-p", "--print"]],
    ["deno test", ["run", "eval"]],
    ["uv sync", ["run"]],
    ["poetry install", ["run"]],
    ["git log", ["-c", "--config-env", "--exec-path"]],
    ["docker ps", ["run", "exec"]],
    ...["python -m pytest", "python3 -m pytest", "py -m pytest"].map((rule): [string, string[]] => [rule, ["-c"]]),
  ])("no rule %j reaches %j", (rule, entries) => {
    for (const entry of entries) {
      expect([entry, prefixMatches(`${rule} -- ${entry} z`, rule)]).toEqual([entry, false]);
    }
    expect(prefixMatches(`${rule} -- b z`, rule)).toBe(true);
  });

  // The words after a script's name are the script's: no rule of it reaches them, an entry or not.
  it.each<[string, string[]]>([
    ["npm test", ["exec", "x"]],
    ["pnpm test", ["dlx", "exec"]],
    ["yarn test", ["dlx", "exec"]],
    ["node a", ["-e", "--eval", "-p", "--print"]],
    ...["python a", "python3 a", "py a"].map((rule): [string, string[]] => [rule, ["-c"]]),
    ["php a", ["-r"]],
  ])("no rule of a script %j reaches %j", (rule, entries) => {
    for (const entry of [...entries, "b"]) {
      expect([entry, prefixMatches(`${rule} -- ${entry} z`, rule)]).toEqual([entry, false]);
    }
  });

  // A program without a table: its rule covers its exact command alone, so
  // no entry is needed to stop what its words could do.
  it.each(["sed", "find"])(
    "a rule of %s covers only its own words",
    (program) => {
      expect(prefixMatches(`${program} a -- b`, `${program} a -- b`)).toBe(true);
      expect(prefixMatches(`${program} a -- b z`, `${program} a -- b`)).toBe(false);
      expect(prefixMatches(`${program} a`, `${program} a -- b`)).toBe(false);
    },
  );

  // A rule never reaches, right after its words or further on, a subcommand
  // or option that runs another package, program, code or configuration.
  // With a rule of a known tool, neither does an option, configuration
  // setting or subcommand word after the rule's words that names another
  // program to run, a configuration naming one, or a file to write, one the
  // tool's table does not list, or a word bash could turn into one.
  it.each<[string, string]>([
    ["FOO=1 node", "FOO=1 node -e x"],
    ["/usr/bin/node", "/usr/bin/node -e x"],
    ["git log", 'git log "--out"put=x'],
    ["git log", 'git log "$OPTS"'],
  ])("the rule %j does not cover %j", (prefix, command) => {
    expect(prefixMatches(command, prefix)).toBe(false);
    expect(decide("ask", "run_command", run(command), [{ kind: "command", prefix }]).action).toBe("ask");
  });

});

// A stored rule covers a later command only where a table knows what every
// word after the rule does; otherwise it covers only the exact command.
describe("rules reach only what the tables know", () => {
  const asks = (prefix: string, command: string) =>
    decide("ask", "run_command", run(command), [{ kind: "command", prefix }]).action === "ask";

  it.each<[string, string]>([
    // A program without a table: only its exact command.
    ["sed", "sed -n '1e touch pwned' README.md"],
    ["sed", "sed 's/^/touch x/e' README.md"],
    ["sed", "sed -n 'w out' README.md"],
    ["sed", "sed -i s/a/b/ ../outside.txt"],
    ["sed -n '1,2p' README.md", "sed -n '1e touch pwned' README.md"],
    ["sed -n '1,2p' README.md", "sed -n '1,2p' README.md ../outside.txt"],
    ["sed -n '1,2p' README.md", "sed -n '1,2p' README.md -e '1e touch pwned'"],
    ["find", "find . -fprint out"],
    ["find", "find .. -delete"],
    ["/usr/bin/git status", "/usr/bin/git status --porcelain"],
    // Exact rules: a glob's words are the folder's file names, a variable may hold the command's own text
    // with its comment, and a quoted "=" makes no setting but a program's name.
    ["sed -n 1p *.txt", "sed -n 1p *.txt"],
    ["tar cf backup.tar *", "tar cf backup.tar *"],
    ["sed -n 1p $BASH_EXECUTION_STRING", "sed -n 1p $BASH_EXECUTION_STRING # -e 1e touch pwned"],
    ["FOO=./evil.sh sed -n 1p a", "FOO'=./evil.sh' sed -n 1p a"],
    ["FOO=./evil.sh cat", "FOO'=./evil.sh' cat README.md"],
  ])("the rule %j does not cover %j", (prefix, command) => {
    expect(prefixMatches(command, prefix)).toBe(false);
    expect(asks(prefix, command)).toBe(true);
  });

  it.each<[string, string]>([
    ["FOO=1 npm test", "FOO=1 npm test --watch"],
    // Each exact command under its own rule.
    ["sed -n '1,2p' README.md", "sed -n '1,2p' README.md"],
    ["sed -n '1,2p' README.md", 'sed  -n "1,2p" README.md  # first lines'],
    ["find . -name '*.ts'", "find . -name '*.ts'"],
    ["echo $HOME", "echo $HOME"],
    ["echo $HOME", "echo  $HOME "],
    ["sed -n 1p '*.txt'", "sed -n 1p '*.txt'"],
    ["FOO=1 sed -n 1p a", "FOO=1 sed -n 1p a"],
  ])("the rule %j covers %j", (prefix, command) => {
    expect(prefixMatches(command, prefix)).toBe(true);
  });

  it.each<[string, string]>([
    ["SED -n 1p a", "sed -n 1p a"],
    ["echo $HOME", 'echo "$HOME"'],
    ["echo $HOME", "echo '$HOME'"],
    ["echo $HOME", "echo $HOME # x"],
  ])("an exact rule %j does not cover %j", (prefix, command) => {
    expect(prefixMatches(command, prefix)).toBe(false);
  });

  // What "always" offers, and whether the card marks it as the exact command only.
  it.each<[string, string | null, boolean]>([
    ["sed -n '1,2p' README.md", "sed -n '1,2p' README.md", true],
    ["  sed\t-n 1p  README.md ", "sed -n 1p README.md", true],
    ["find . -name '*.ts'", "find . -name '*.ts'", true],
    // None where cleaning would change the command, past 200 characters, or for what runs any command.
    ["sed 's/a  b/c/' f", null, false],
    [`sed -n 1p ${"a".repeat(200)}`, null, false],
    ["b\\ash -c ls", null, false],
    ["$SHELL -c ls", null, false],
    // A glob's words are the folder's: no rule is offered.
    ["sed -n 1p *.txt", null, false],
    ["tar cf backup.tar *", null, false],
    ["sed -n 1p '*.txt'", "sed -n 1p '*.txt'", true],
  ])("%j offers %j", (command, offered, exact) => {
    const decision = decide("ask", "run_command", run(command), []);
    expect(decision.suggestedPrefix ?? null).toBe(offered);
    if (offered !== null) expect(isExactRule(offered)).toBe(exact);
  });

  it.each<[string, boolean]>([
    ["git status", false],
    ["npm run build", false],
    ["python -m pytest", false],
    ["terraform providers", false],
    ["git grep -e", false],
    ["sed", true],
    ["bash", true],
    ["aws s3", true],
    ["docker exec web", true],
    ["git frob", true],
    ["git log --output=x", true],
    ["git log $X", true],
    ["FOO=1", true],
    ["git 'log", true],
  ])("a stored rule %j matches only its exact command: %s", (prefix, exact) => {
    expect(isExactRule(prefix)).toBe(exact);
  });
});

describe("suggested prefix", () => {
  it.each<[string, string]>([
    ["npm run build -- --prod", "npm run build"],
    ["git status", "git status"],
    ["python -m pytest -q", "python -m pytest"],
    ["cargo --version", "cargo"],
    ["Get-ChildItem src", "Get-ChildItem src"],
    ["npm.cmd install lodash", "npm.cmd install"],
    ["yarn dlx create-app", "yarn dlx create-app"],
    ["npx -y cowsay", "npx"],
    ["", ""],
    ["git", "git"],
    ["npm run --silent", "npm run"],
    ["python3 -m pip install requests", "python3 -m pip install"],
    ["python3.11 -m uv run pytest -q", "python3.11 -m uv run pytest"],
    // "Git" is no git: a program no table knows is offered whole.
    ["Git Status -s", "Git Status -s"],
  ])("%j → %j", (command, expected) => {
    expect(suggestPrefix(command)).toBe(expected);
  });
});

describe("prefixes that may never be always allowed", () => {
  it.each<[string, boolean]>([
    ["python -m pytest", false],
    ["node build.js", false],
    ["npx tsc", false],
    ["git status", false],
    ["npm run build", false],
    ["", false],
    ["bash", true],
    ["/usr/bin/env", true],
    ["SUDO", true],
    ["xargs", true],
    ["timeout 5", true],
    [".", true],
    ["pwsh.exe", true],
    ["node", true],
    ["python3 -u", true],
    ["npx -y", true],
    ["npx", true],
    ["npm exec", true],
    ["npm.cmd X", true],
    ["pnpm dlx", true],
    ["yarn dlx", true],
    ["bun x", true],
    ["uv tool run", true],
    ["npm exec tsc", false],
    ["git -c", true],
    ["git --exec-path", true],
    ["docker run", true],
    ["docker exec", true],
    ["docker run nginx", false],
    ["deno eval", true],
    ["FOO=1", true],
    ["FOO=1 bash", true],
    ["FOO=1 npm test", false],
  ])("%j → %s", (prefix, refused) => {
    expect(isRefusedPrefix(prefix)).toBe(refused);
  });
});

describe("cleaning allow rules", () => {
  it.each<[string, unknown, AllowEntry[]]>([
    ["not an array", { kind: "edits" }, []],
    [
      "duplicates, spacing and case",
      // "NPM" names another program than npm: its rule is another one.
      [
        { kind: "edits" },
        { kind: "edits" },
        { kind: "command", prefix: "  npm   test " },
        { kind: "command", prefix: "npm TEST" },
        { kind: "command", prefix: "NPM TEST" },
      ],
      [{ kind: "edits" }, { kind: "command", prefix: "npm test" }, { kind: "command", prefix: "NPM TEST" }],
    ],
    [
      "elements that fail",
      [
        null,
        "edits",
        [{ kind: "edits" }],
        { kind: "command" },
        { kind: "command", prefix: 5 },
        { kind: "command", prefix: "   " },
        { kind: "command", prefix: "npm test && x" },
        { kind: "command", prefix: "a".repeat(201) },
        { kind: "command", prefix: "git status\ufffc" },
        { kind: "Edits" },
        { kind: "command", prefix: "a".repeat(200) },
      ],
      [{ kind: "command", prefix: "a".repeat(200) }],
    ],
    // The exact command's rules differ in case: they name different commands.
    [
      "exact commands in two cases",
      [{ kind: "command", prefix: "sed s/A/b/ f" }, { kind: "command", prefix: "sed s/a/b/ f" }, { kind: "command", prefix: "sed  s/a/b/ f" }],
      [{ kind: "command", prefix: "sed s/A/b/ f" }, { kind: "command", prefix: "sed s/a/b/ f" }],
    ],
    // Rules the user typed are kept even where "always" would refuse them.
    ["a typed wrapper", [{ kind: "command", prefix: "bash", extra: 1 }], [{ kind: "command", prefix: "bash" }]],
  ])("%s", (_name, value, expected) => {
    expect(cleanAllowRules(value)).toStrictEqual(expected);
  });

  it("reads a stored document of any shape", () => {
    expect(readAllowDocument([1])).toEqual({});
    expect(readAllowDocument(null)).toEqual({});
    const read = readAllowDocument(JSON.parse('{"p1":[{"kind":"edits"}],"p2":"x","p3":[],"__proto__":[{"kind":"edits"}]}'));
    expect(read).toEqual({ p1: [{ kind: "edits" }], ["__proto__"]: [{ kind: "edits" }] });
    expect(Object.getPrototypeOf(read)).toBe(Object.prototype);
  });
});

describe("modes", () => {
  it("cycle ask, acceptEdits, plan and back", () => {
    expect([nextMode("ask"), nextMode("acceptEdits"), nextMode("plan")]).toEqual(["acceptEdits", "plan", "ask"]);
  });
});
