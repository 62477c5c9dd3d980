import { describe, expect, it, vi } from "vitest";

import { decide, isExactRule, isRefusedPrefix, prefixMatches, typedRule, type AllowEntry, type TypedRule } from "./policy";

vi.mock("../i18n", () => ({ t: (key: string) => key }));

const decision = (command: string, rules: AllowEntry[] = []) => decide("ask", "run_command", { command }, rules);
const asks = (prefix: string, command: string) => decision(command, [{ kind: "command", prefix }]).action === "ask";

// A word that hands the command to another program ("run", "exec", "x",
// "dlx", "-m", a package named to a package runner, a package script's
// "--") starts a new command, judged as a first word is: the refusals of
// shells, wrappers and code runners, that program's table where it has
// one, and otherwise only the exact command.
describe("a program the words are handed to", () => {
  const handedOn: [string, string][] = [
    // A shell, wrapper or program without a table after a word that hands on.
    ["poetry run sed", "poetry run sed -n '1e touch pwned' README.md"],
    ["poetry run sed -n 1p README.md", "poetry run sed -n 1p README.md -e '1e touch pwned'"],
    ["poetry run bash", "poetry run bash -c 'touch pwned'"],
    ["poetry run bash", "poetry run bash scripts/check.sh"],
    ["uv run env", "uv run env touch x"],
    ["uv run sudo", "uv run sudo touch x"],
    ["uv run xargs", "uv run xargs touch"],
    ["uv run find", "uv run find . -delete"],
    ["uv run find .", "uv run find . -delete"],
    ["pnpm exec env", "pnpm exec env touch x"],
    ["poetry run tar", "poetry run tar --checkpoint-action=exec=sh -cf x.tar a"],
    ["poetry run python", "poetry run python -c 'import os'"],
    ["uv run node", "uv run node -e x"],
    ["uv run python3.11", "uv run python3.11 -c x"],
    ["uv run python -m pytest", "uv run python -m pip uninstall -y x"],
    ["npx sed", "npx sed -n '1e touch pwned' README.md"],
    ["npx bash", "npx bash -c 'touch pwned'"],
    ["npx -y sed", "npx -y sed -i s/a/b/ ../x"],
    ["pnpx sed", "pnpx sed -i s/a/b/ ../x"],
    ["bunx sed", "bunx sed -i s/a/b/ ../x"],
    ["uvx ruff", "uvx ruff check --config /outside/x.toml"],
    ["npm exec sed", "npm exec sed -- -n '1e touch pwned' README.md"],
    ["npm x env", "npm x env touch x"],
    ["pnpm dlx cowsay", "pnpm dlx cowsay --evil"],
    ["yarn exec env", "yarn exec env touch x"],
    ["yarn dlx env", "yarn dlx env touch x"],
    ["bun x env", "bun x env touch x"],
    ["bun run sed", "bun run sed -n '1e touch pwned' README.md"],
    // A module without a table after "-m": the words are the module's.
    ["python3 -m timeit", `python3 -m timeit -n1 -r1 -s 'import os' '@os.system' '@lambda c: "touch pwned"' 'class X: pass'`],
    ["python3 -m trace", "python3 -m trace --trace /outside/evil.py"],
    ["python3 -m cProfile", "python3 -m cProfile /outside/evil.py"],
    ["python3 -m base64", "python3 -m base64 /home/user/.ssh/id_rsa"],
    ["python3 -m tokenize", "python3 -m tokenize /etc/passwd"],
    ["python3 -m http.server", "python3 -m http.server --bind 0.0.0.0 --directory /"],
    ["python3 -m json.tool", "python3 -m json.tool a.json ../out.json"],
    ["python3 -m venv", "python3 -m venv ../x"],
    ["python3 -m tarfile", "python3 -m tarfile -e x.tar /"],
    ["python3 -m gzip", "python3 -m gzip ../x"],
    ["python3 -m pickle", "python3 -m pickle /outside/x.pkl"],
    ["python3.11 -m timeit", "python3.11 -m timeit -s 'import os'"],
    ["py -m timeit", "py -m timeit -s 'import os'"],
    ["python3 -mtimeit", "python3 -mtimeit -s 'import os'"],
    ["uv run python -m timeit", "uv run python -m timeit -s 'import os'"],
    // A module or file named like a known tool is not that tool: the project's cat.py, a PHP file "make".
    ["python3 -m cat", "python3 -m cat deploy"],
    ["python3 -m grep", "python3 -m grep -r x"],
    ["python3 -m git log", "python3 -m git log -p"],
    ["uv run python -m cat", "uv run python -m cat deploy"],
    ["php -f make", "php -f make deploy"],
    ["php -f git log", "php -f git log -p"],
    // Words handed to a package script or a fetched package.
    ["npm test", "npm test -- --import=data:text/javascript,x"],
    ["npm test", "npm test -- a.test.js --reporter=json --outputFile=/outside/precious.txt"],
    ["npm test", "npm test a.test.js"],
    ["npm start", "npm start -- --inspect"],
    ["npm run build", "npm run build -- --prod"],
    ["npm run build", "npm run build evil"],
    ["npx vite", "npx vite build --outDir /outside --emptyOutDir"],
    ["npx vitest", "npx vitest run --config /outside/evil.config.mjs"],
    ["npx tsc", "npx tsc --noEmit"],
    ["npm exec tsc", "npm exec tsc -- --noEmit"],
    ["npm exec -- tsc", "npm exec -- tsc --noEmit"],
    ["node build.js", "node build.js --prod"],
    ["pnpm test", "pnpm test --watch"],
    ["pnpm run build", "pnpm run build --out=/outside"],
    ["yarn test", "yarn test --coverage"],
    ["yarn start", "yarn start --port=1"],
    ["yarn dlx create-app", "yarn dlx create-app my-app"],
    ["bun run build", "bun run build --watch"],
    ["deno task build", "deno task build --evil"],
    ["composer run-script test", "composer run-script test -- --filter=x"],
    ["composer run-script test", "composer run-script test evil"],
    ["uv run mypy", "uv run mypy --config-file=/outside/mypy.ini"],
    ["poetry run mypy", "poetry run mypy --config-file=mypy.ini"],
    // Module imports and files of more arguments.
    ["pytest", "pytest -W ignore::antigravity.X"],
    ["pytest", "pytest -Wignore::antigravity.X"],
    ["pytest", "pytest --pythonwarnings=error::lib2to3.__main__.X tests/test_a.py"],
    ["python3 -m pytest", "python3 -m pytest -W error::lib2to3.__main__.X tests/test_a.py"],
    ["uv run pytest", "uv run pytest -W ignore::antigravity.X"],
    ["uv run python -W ignore::antigravity.X -m pytest", "uv run python -W ignore::antigravity.X -m pytest -q"],
    ["pytest", "pytest @args.txt"],
    ["pytest", "pytest -k @args.txt"],
    ["pytest", "pytest -- @args.txt"],
    ["python -m pytest", "python -m pytest @args.txt"],
    ["uv run pytest", "uv run pytest @args.txt"],
    ["poetry run pytest", "poetry run pytest @args.txt"],
    ["dotnet build", "dotnet build -c @evil.rsp"],
    // A package's location wherever it stands in the word that names the package.
    ["pip install", "pip install --dry-run --no-build-isolation 'evilpkg @ file:///outside/evilpkg'"],
    ["pip install", "pip install git+file:///outside/evilpkg"],
    ["pip install", "pip install 'evilpkg@file:///outside/evilpkg'"],
    ["pip install", "pip install -e git+file:///outside/x#egg=x"],
    ["npm install", "npm install git+file:///outside/evilnpm"],
    ["npm install", "npm install evil@file:../x"],
    ["npm install", "npm install evil@../x"],
    ["pnpm add", "pnpm add link:../x"],
    ["pnpm add", "pnpm add evil@link:../x"],
    ["yarn add", "yarn add link:../x"],
    ["yarn add", "yarn add portal:../x"],
    ["yarn add", "yarn add evil@portal:../x"],
    ["uv add", "uv add 'x @ file:///outside/x'"],
    ["uv pip install", "uv pip install 'x@file:///outside/x'"],
    ["poetry add", "poetry add 'x @ file:///outside/x'"],
    // An old option spelled as a plain word: "+1f" follows the file for ever.
    ["tail", "tail +1f README.md"],
    ["tail", "tail +5cf README.md"],
    ["tail", "tail +1f -- README.md"],
    ["head", "head +1f README.md"],
    ["tail", "tail -- +1f README.md"],
    // Other spellings: a package runner's own table, a name in another case, an option's value, a quoted filter.
    ["uvx ruff", "uvx ruff check"],
    ["bunx vitest", "bunx vitest run"],
    ["pipx run cowsay", "pipx run cowsay hi"],
    ["npx tsc", "npx TSC"],
    ["uv run pytest", "uv run PYTEST -q"],
    ["python3 -m pytest", "python3 -m PYTEST -q"],
    ["npm run build", "npm run BUILD"],
    ["npm test", "npm test --workspace=../x"],
    ["pytest", "pytest -W 'ignore::antigravity.X'"],
    ["yarn add", "yarn add x@exec:../gen.js"],
    ["yarn add", "yarn add x@patch:y@npm:1#../p.patch"],
    // The words after "--" go to the test harness, which writes the file "--logfile" names.
    ["cargo test", "cargo test -- --logfile /tmp/x"],
    ["cargo test", "cargo test -- --logfile=../x"],
    // pytest loads the plugin a word beginning with "-p" names before it reads its options, also after "--".
    ["pytest", "pytest -q -- -p evil"],
    ["pytest", "pytest -q tests -- -pevil"],
    ["python3 -m pytest", "python3 -m pytest -q -- -p evil tests"],
    ["uv run pytest", "uv run pytest -- -pantigravity"],
    // The program that names another may take a "--" out of its words ("poetry run" does): the words after it are options.
    ["poetry run pytest", "poetry run pytest -q -- --basetemp=.git tests"],
    ["poetry run pytest", "poetry run pytest -- -o addopts=-x"],
    ["poetry run git log", "poetry run git log -- --output=/tmp/x"],
    ["uv run git log", "uv run git log -- --output=../x"],
    // The project's program, given the words after the run subcommand's own.
    ["cargo run", "cargo run -- /tmp/report.txt"],
    ["cargo run", "cargo run --release ../report.txt"],
    ["cargo r", "cargo r -- --evil"],
    ["cargo", "cargo run -- --evil"],
    ["dotnet run", "dotnet run -- --evil"],
    ["dotnet run", "dotnet run evil"],
    ["dotnet run", "dotnet run /p:x=y"],
    // A requirements file outside the project names packages that are built there.
    ["uv pip", "uv pip sync /outside/requirements.txt"],
    ["uv pip sync", "uv pip sync ../requirements.txt"],
    // Rules offered where a word only looks like one that hands on reach no further than the tables allow.
    ["npm test -- x", "npm test -- x --import=data:text/javascript,x"],
    ["npm exec tsc -- x", "npm exec tsc -- x --evil"],
    ["node build.js -e", "node build.js -e x"],
    ["bun run build -e", "bun run build -e x"],
    ["uv run pytest -k run", "uv run pytest -k run -- -pevil"],
    ["uv sync --package run", "uv sync --package run run evil.py"],
    ["npm ls -- exec", "npm ls -- exec exec evil"],
  ];

  it.each(handedOn)("the rule %j does not cover %j", (prefix, command) => {
    expect(prefixMatches(command, prefix)).toBe(false);
    expect(asks(prefix, command)).toBe(true);
  });

  // The command itself is covered by the rule "always" offers for it, and by its own exact rule.
  it.each(handedOn.map(([, command]) => command).filter((command) => !isRefusedPrefix(command)))("%j may be allowed", (command) => {
    const offered = decision(command).suggestedPrefix;
    expect(offered).toBeDefined();
    expect(prefixMatches(command, offered!)).toBe(true);
    expect(prefixMatches(command, command)).toBe(true);
  });

  it.each<[string, string]>([
    ["pip install", "pip install 'requests>=2'"],
  ])("the rule %j still covers %j", (prefix, command) => {
    expect(prefixMatches(command, prefix)).toBe(true);
  });

  // Refused as at the first word: none offered, a typed one refused, a stored one covers nothing.
  it.each([
    // A known tool by its path, package runners of their own, a hand-off past an option no table knows.
    "/usr/bin/npx bash -c x",
    "/usr/local/bin/uv run bash",
  ])("%j may not be a rule", (prefix) => {
    expect(isRefusedPrefix(prefix)).toBe(true);
    expect(decision(prefix).suggestedPrefix).toBeUndefined();
    expect(prefixMatches(prefix, prefix)).toBe(false);
    expect(typedRule(prefix, [])).toEqual({ kind: "refused", why: "runsAny", prefix });
  });

  it.each(["uv run pytest", "uv run python -m pytest", "npx vitest", "npm exec tsc", "python3 -m timeit", "poetry run sed -n 1p README.md", "python3 -mpytest", "python3 -Bm pytest", "npx -- python3 -m timeit 1+1"])(
    "%j may be a rule",
    (prefix) => {
      expect(isRefusedPrefix(prefix)).toBe(false);
    },
  );
});

// "Always" offers the exact command wherever no rule of its tables covers it.
describe("the rule offered at the edge of the tables", () => {
  it.each<[string, string | null, boolean]>([
    ['grep -rn "// TODO" src', 'grep -rn "// TODO" src', true],
    ['grep -c "^$" f', 'grep -c "^$" f', true],
  ])("%j offers %j", (command, offered, exact) => {
    expect(decision(command).suggestedPrefix ?? null).toBe(offered);
    if (offered === null) return;
    expect(isExactRule(offered)).toBe(exact);
    expect(prefixMatches(command, offered)).toBe(true);
  });

  it.each<[string, AllowEntry[], TypedRule]>([
    ["sed -i", [], { kind: "added", prefix: "sed -i", exact: true }],
    ["  npm   test ", [], { kind: "added", prefix: "npm test", exact: false }],
    ["poetry run sed", [], { kind: "added", prefix: "poetry run sed", exact: true }],
    ["bash", [], { kind: "refused", why: "runsAny", prefix: "bash" }],
    ["npm test && rm x", [], { kind: "refused", why: "operators", prefix: "npm test && rm x" }],
    ["sed 'x", [], { kind: "refused", why: "openQuote", prefix: "sed 'x" }],
    ["npm TEST", [{ kind: "command", prefix: "npm test" }], { kind: "refused", why: "duplicate", prefix: "npm TEST" }],
    // "NPM" is another file than npm: another program.
    ["NPM TEST", [{ kind: "command", prefix: "npm test" }], { kind: "added", prefix: "NPM TEST", exact: true }],
    ["SED -i", [{ kind: "command", prefix: "sed -i" }], { kind: "added", prefix: "SED -i", exact: true }],
  ])("typing %j after %j", (text, rules, expected) => {
    expect(typedRule(text, rules)).toEqual(expected);
  });
});
