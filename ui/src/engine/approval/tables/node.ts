// JavaScript package managers and runtimes. Each table lists what its tool's words do (see toolGrammar); its
// examples below say what a named rule covers and what it must ask for.

import { args, exactOnly, program, subcommands, type ToolSpec } from "../../toolGrammar";
import type { Family } from "../examples";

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
    // In another workspace the package's name may find another package's program of that name.
    "exec x": program(npmCommon, "plain", { readsOptions: true, targetOptions: npmWorkspaces }),
  }),
};

const pnpmCommon = `-r --recursive --filter= -F= --parallel --stream --sequential --workspace-root -w --if-present
  --silent -s --reporter= --aggregate-output --no-bail --bail --color --no-color --resume-from= --reverse`;
/** Options that run the scripts of other packages of the workspace. */
const pnpmPackages = `-r --recursive --filter -F --workspace-root -w`;
// pnpm, yarn, bun and deno run a word that names none of their commands as the script, task or file of that name,
// in its own case ("pnpm TEST" runs the script "TEST"); npm answers it with an error.
const pnpm: ToolSpec = {
  style: "whole",
  exactCase: true,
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
  exactCase: true,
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
  exactCase: true,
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
  exactCase: true,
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

/** Node and its kin: with options alone it reads code from its input, and "-e" or "-p" runs the code given. */
const nodeRuns = { any: "code", entries: "-e --eval -p --print" } as const;

export const nodeFamily: Family = {
  // Yarn hands every command ("yarn list", "yarn --version") to the script a .yarnrc in the folder it runs in or above
  // names ("yarn-path", "yarnPath"), which node runs; its own folder holds that script and the plugins it loads. The
  // installed packages hold the programs npx and the scripts run ("npx tsc" runs node_modules/.bin/tsc). pnpm loads
  // its pnpmfile, or the one .npmrc or pnpm-workspace.yaml names, on every command ("pnpm list"). Yarn's Plug'n'Play
  // loader stands for node_modules: node loads it first in every program yarn runs. npx runs the program the root
  // package.json's "bin" gives the name it is handed ("npx tsc" runs its "tsc", not TypeScript's). npm installs what
  // its lock names, from wherever it says, and runs the packages' scripts ("npm ci", which takes no package of its
  // own, links a folder of the project as node_modules/typescript and runs its install script), also those of every
  // package in a folder of the project that the root names as a workspace or a "file:" dependency, from that folder's
  // own package.json ("npm ci" runs a workspace's postinstall). A package without an install script of its own that
  // holds a binding.gyp is built by node-gyp as npm installs it, the root's by "npm ci": gyp runs the commands a .gyp
  // or .gypi file it reads names ("<!(…)").
  ownFiles: [
    "package.json",
    "/package-lock.json",
    "/npm-shrinkwrap.json",
    "*.gyp",
    "*.gypi",
    ".yarnrc",
    ".yarnrc.yml",
    ".yarn/",
    "node_modules/",
    ".pnpmfile.cjs",
    ".npmrc",
    "pnpm-workspace.yaml",
    ".pnp.cjs",
    ".pnp.loader.mjs",
  ],
  tables: {
    npm: { ...npm, offerWords: 2, versions: true, runs: { entries: "exec x" } },
    pnpm: { ...pnpm, offerWords: 2, versions: true, runs: { entries: "dlx exec" } },
    yarn: { ...yarn, offerWords: 2, versions: true, runs: { entries: "dlx exec" } },
    bun: { ...bun, offerWords: 2, versions: true, runs: { any: "code", entries: "x run -e --eval -p --print" } },
    npx: { ...packageRunner, offerWords: 2, versions: true, runs: { any: "code" } },
    pnpx: { ...packageRunner, offerWords: 1, runs: { any: "code" } },
    bunx: { ...bunx, offerWords: 1, runs: { any: "code" } },
    node: { ...node, offerWords: 2, versions: true, runs: nodeRuns },
    deno: { ...deno, offerWords: 2, versions: true, runs: { any: "code", entries: "run eval" } },
    // Runners of TypeScript and the Debian name of node: no table knows their words.
    nodejs: { ...exactOnly, runs: nodeRuns },
    tsx: { ...exactOnly, runs: nodeRuns },
    "ts-node": { ...exactOnly, runs: nodeRuns },
  },
  examples: {
  covers: [
    // No table knows their words: a rule covers its exact command alone.
    ["nodejs a -- b", "nodejs a -- b"],
    ["tsx a -- b", "tsx a -- b"],
    ["ts-node a -- b", "ts-node a -- b"],
    ["npm", "npm test"],
    ["pnpm add", "pnpm add link:./packages/x"],
    ["yarn dlx create-app", "yarn dlx create-app"],
    ["bun test", "bun test src"],
    ["npx vitest run", "npx vitest run"],
    ["pnpx vitest", "pnpx vitest"],
    ["bunx vitest", "bunx vitest"],
    ["node build.js", "node build.js"],
    ["npm install", "npm install file:vendor/x"],
    ["npm test", "npm test --silent"],
    ["npm", "npm test -w other"],
    ["deno test", "deno test src"],
    ["bun test", "bun test --coverage"],
    ["npm test", "npm Test"],
    ["pnpm test", "pnpm test"],
    ["yarn test", "yarn test"],
    // The "-p" of "bun install" is its own (production), no "bun -p" that prints what code gives.
    ["bun install", "bun install -p"],
    ["npm test", "npm test --watch"],
    ["npm.cmd install", "NPM.cmd install lodash"],
    ["npm test", "npm TEST --watch"],
    ["npm test", "npm test"],
    ["npm", "npm test"],
    ["yarn dlx create-app", "yarn dlx create-app"],
    ["npm install", "npm install lodash"],
    ["npm", "npm fund"],
    ["npm view", "npm view lodash versions"],
    ["deno lint", "deno lint src"],
    ["bun pm trust evilpkg", "bun pm trust evilpkg"],
    ["npm test", "npm test"],
    ["npm test", "npm TEST --watch"],
    ["npm run build", "npm run build"],
    ["npm run build", "npm run build --silent"],
    ["npm", "npm test"],
    ["npx vitest run", "npx vitest run"],
    ["npm install", "npm install lodash"],
    ["npm install", "npm install @types/node"],
    ["npm install", "npm install lodash@4"],
    ["pnpm add", "pnpm add link:./packages/x"],
    ["npm install", "npm install https://example.com/x.tgz"],
    ["npm exec -- tsc", "npm exec -- tsc"],
  ],
  asks: [
    // "NPM" is another file than npm: another program.
    ["npm test", "NPM Test"],
    ["pnpm", "PNPM test"],
    // A program handed the words is named as written too.
    ["npx eslint", "npx ESLINT"],
    ["npx eslint", "npx ESLint"],
    ["npm exec eslint", "npm exec -- ESLINT"],
    ["pnpm exec eslint", "pnpm exec ESLINT"],
    ["yarn eslint", "yarn ESLINT"],
    ["bunx eslint", "bunx ESLINT"],
    ["nodejs a -- b", "nodejs a -- b z"],
    ["nodejs a -- b", "nodejs a"],
    ["tsx a -- b", "tsx a -- b z"],
    ["tsx a -- b", "tsx a"],
    ["ts-node a -- b", "ts-node a -- b z"],
    ["ts-node a -- b", "ts-node a"],
    ["bun", "bun x cowsay"],
    ["npx sed", "npx sed -n '1e touch pwned' README.md"],
    ["node", "node -e x"],
    ["yarn", "yarn dlx create-thing"],
    ["bunx sed", "bunx sed -i s/a/b/ ../x"],
    ["pnpx sed", "pnpx sed -i s/a/b/ ../x"],
    ["deno", "deno run evil.ts"],
    ["npm install", "npm install file:../x"],
    ["npm install", "npm install file:///outside/x"],
    // A workspace option runs another package's script.
    ["npm test", "npm test --workspaces"],
    ["npm test", "npm test -w other"],
    ["npm run build", "npm run build --workspace=other"],
    ["pnpm test", "pnpm test -r"],
    // Code from an address.
    ["deno test", "deno test https://example.com/evil_test.ts"],
    // Commands that never end.
    ["deno test", "deno test --watch"],
    ["bun test", "bun test --watch"],
    ["npm test", "npm test -- --watch"],
    ["npm test", "npm tester"],
    ["npm test", "npm"],
    ["npm", "npm exec --yes cowsay hi"],
    ["npm", "npm x cowsay"],
    ["npm", "npm --silent exec cowsay"],
    ["pnpm", "pnpm dlx create-thing"],
    ["pnpm", "pnpm exec tsc"],
    ["yarn", "yarn dlx create-thing"],
    ["yarn", "yarn exec tsc"],
    ["bun", "bun x cowsay"],
    ["bun", "bun run evil.ts"],
    ["bun", "bun -e 'x'"],
    ["bun", "bun --eval=x"],
    ["bun", "bun --print x"],
    ["deno", "deno run evil.ts"],
    ["deno", "deno eval x"],
    ["node build.js", "node build.js -e x"],
    ["node", "node -e 'require(1)'"],
    ["node", "node --eval x"],
    ["node", "node -pe x"],
    ["node", "node --print x"],
    ["tsx", "tsx -e x"],
    ["ts-node", "ts-node --eval x"],
    ["node.exe", "node.exe --eval x"],
    ["npm test", "npm test --script-shell='touch x'"],
    ["npm run build", "npm run build --node-options='--require ./x.js'"],
    ["npm exec tsc", "npm exec tsc --call='touch x'"],
    ["deno fmt", "deno fmt ../other"],
    // Linters and documenters print what they read of the files they are given.
    ["deno lint", "deno lint /home/user/other/secret.ts"],
    ["deno doc", "deno doc ../other/mod.ts"],
    ["deno info", "deno info /etc/x.ts"],
    ["node22", "node22 -e x"],
    ["npx", "npx cowsay"],
    ["node", "node evil.js"],
    ["npm exec", "npm exec evil"],
    ["npm exec tsc", "npm exec tsc --package=evil"],
    // In another workspace "tsc" may be another package's program.
    ["npm exec tsc", "npm exec tsc --workspace=packages/other"],
    ["npm x tsc", "npm x tsc --workspaces"],
    ["bun pm", "bun pm trust evilpkg"],
    ["deno test", "deno test --lock=/tmp/x"],
    ["npm install", "npm install ../x"],
    ["npm install", "npm install file:../x"],
    ["pnpm add", "pnpm add ../x"],
    ["yarn add", "yarn add /tmp/x"],
    ["bun add", "bun add ../x"],
    ["bun test", "bun test /tmp/evil.test.ts"],
    ["deno test", "deno test /tmp/evil_test.ts"],
    ["deno check", "deno check ../other/mod.ts"],
    ["npm view", "npm view ../other"],
    ["npm", "npm explain ../other"],
    ["npm", "npm fund evilpkg"],
    ["npm fund", "npm fund evilpkg"],
    // A subcommand in another case is a script, task or file of that name.
    ["pnpm test", "pnpm TEST"],
    ["pnpm test", "pnpm Test --silent"],
    ["pnpm", "pnpm TEST"],
    ["pnpm install", "pnpm Install"],
    ["yarn test", "yarn TEST"],
    ["yarn", "yarn Install"],
    ["bun test", "bun TEST"],
    ["deno test", "deno TEST"],
    ["deno", "deno Fmt"],
  ],
    offers: [
      // Words that end at a group would reach its every subcommand ("npm publish"): none is offered.
      ["npm", null, false],
      ["pnpm", null, false],
      ["npm run build -- --prod", "npm run build -- --prod", true],
      ["npm test", "npm test", false],
      ["npm run build --silent", "npm run build", false],
      ["npm test -- --import=x", "npm test -- --import=x", true],
      ["npx vitest run", "npx vitest run", true],
      ["pnpm test --watch", "pnpm test --watch", true],
      // A word that hands on only where the table reads it so: not a plain word, an option's value, or a word
      // handed to a script or another program.
      ["npm test -- x", "npm test -- x", true],
      ["npm test -- -m", "npm test -- -m", true],
      ["npm test --workspace x", "npm test --workspace x", false],
      ["npm run build -- exec", "npm run build -- exec", true],
      ["pnpm test exec", "pnpm test exec", true],
      ["yarn test dlx", "yarn test dlx", true],
      ["npm exec tsc -- x", "npm exec tsc -- x", true],
      ["npm ls -- exec", "npm ls -- exec", false],
      ["node build.js -e", "node build.js -e", true],
      ["bun run build -e", "bun run build -e", true],
      ["deno task build eval", "deno task build eval", true],
      ["npx -y", null, false],
      ["pnpm TEST", "pnpm TEST", true],
      ["yarn Test", "yarn Test", true],
      // A last word that hands on where the table reads it so, past what the table knows, or of a program no table reads.
      ["npm exec", null, false],
      ["npm exec docker run", null, false],
    ],
    refuses: [
      "pnpm exec env touch x",
      "npx bash -c ls",
      "npx -y bash",
      "npx --unknown bash",
      "npm exec -- bash",
      "npm x env",
      "yarn dlx env",
      "bun x env",
      "bun run bash",
      "npm run $X",
      "bunx bash -c x",
      "npx -- bash",
      "pnpm --filter x exec bash",
      "pnpm dlx --evil bash",
      "npm --unknown exec --yes bash",
    ],
},
};
