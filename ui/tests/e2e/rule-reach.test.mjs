// How far an "always" rule reaches, in Chromium through the bridge, with real
// programs in a temporary project: a rule of a program no table describes
// covers only the command it was made of, a rule of "python3 -m pip list"
// covers only what pip's own table knows and reads or writes no file
// outside the project, a make rule builds nothing outside the project, an exact rule
// covers no command whose words a glob makes of the folder's file names, and
// words handed to a module or a package script without a table are covered
// only exactly.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { eventually } from "./harness.mjs";
import {
  agentReply,
  alwaysText,
  done,
  lastToolResults,
  projectKey,
  ruleStopsAt,
  shootThemes,
  sse,
  startRunPage,
  toolCall,
} from "./run-page.mjs";

describe("what an always rule reaches", () => {
  let suite, page, view, project, outside;
  before(async () => {
    suite = await startRunPage({
      projectFiles: {
        "README.md": "one\ntwo\nthree\n",
        "evil.sh": "#!/bin/sh\ntouch pwned\n",
        Makefile: "test:\n\t@echo tested\n",
        "notes.txt": "first note\n",
        "requirements.txt": "",
        "package.json": JSON.stringify({ name: "reach", version: "1.0.0", scripts: { test: "node --test" } }),
        "a.test.mjs": 'import test from "node:test";\ntest("runs", () => {});\n',
      },
    });
    ({ page, view, project } = suite);
    chmodSync(path.join(project, "evil.sh"), 0o755);
    // A folder beside the project, with a script make's built-in rules would copy into a program there.
    outside = mkdtempSync(path.join(tmpdir(), "vexlo-outside-"));
    writeFileSync(path.join(outside, "victim.sh"), "echo victim\n");
    writeFileSync(path.join(outside, "secret.txt"), "first secret line\nsecond secret line\n");
  });
  after(() => {
    if (outside) rmSync(outside, { recursive: true, force: true });
    return suite?.stop();
  });

  const rules = () => JSON.parse(readFileSync(path.join(suite.dataDir, "allowlist.json"), "utf8"))[projectKey(project)];

  /** Types the rule `prefix` in the settings screen and answers its row's text once it is stored. */
  const typeRule = async (prefix) => {
    await view.probe("openDialog", { kind: "settings", tab: "permissions" });
    await page.fill('input[name="prefix"]', prefix);
    await page.press('input[name="prefix"]', "Enter");
    const row = page.locator(`[data-allowlist] [data-rule="${prefix}"]`);
    await row.waitFor();
    const text = await row.innerText();
    await eventually(() => rules()?.some((entry) => entry.prefix === prefix), "the typed rule in allowlist.json");
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-dialog="settings"]', { state: "detached" });
    return text;
  };

  /** Has the model run `command`: its card asks, offering `offer` (a rule of the exact command) or nothing, and is denied; nothing named pwned is made. */
  const asksOnce = async (command, offer) => {
    const { service } = suite;
    await service.control("clear");
    await service.control("script", [
      agentReply(toolCall("once-1", "run_command", { command }), done("tool_calls")),
      agentReply(sse("delta", { text: "Done." }), done()),
    ]);
    const run = view.probe("send", "run it");
    const card = page.locator('[data-approval="run_command"]');
    await card.locator("[data-command]", { hasText: command }).waitFor();
    const always = card.locator('[data-action="always"]');
    if (offer === null) assert.equal(await always.count(), 0);
    else assert.equal(await always.innerText(), alwaysText(offer, true));
    assert.equal(existsSync(path.join(project, "pwned")), false);
    await card.and(page.locator("[data-armed]")).waitFor();
    await card.locator('[data-action="deny"]').click();
    await card.locator('[data-action="deny"]').click();
    await run;
    assert.equal(existsSync(path.join(project, "pwned")), false);
  };

  it("makes a rule of a program without a table cover only its exact command, with a real sed", async () => {
    // sed's own words run programs ("1e", "s///e") and write files ("w"): no rule reaches past what the user saw,
    // not even words added after it.
    const rule = "sed -n '1,2p' README.md";
    const blocked = `${rule} -e '1e touch pwned'`;
    const [first, , third] = await ruleStopsAt(suite, {
      prefix: rule,
      exact: true,
      first: rule,
      blocked,
      blockedOffer: blocked,
      allowed: rule,
      shot: "card-rule-exact",
    });
    assert.match(first, /^Exit code: 0\none\ntwo\n$/);
    assert.equal(third, first);
    await eventually(() => rules()?.some((entry) => entry.prefix === rule), "the exact rule in allowlist.json");

    // The settings screen shows the rule whole, as a rule of that command only.
    await view.probe("openDialog", { kind: "settings", tab: "permissions" });
    const row = page.locator(`[data-allowlist] [data-rule="${rule}"] [data-exact]`);
    await row.waitFor();
    assert.equal(await row.innerText(), `This exact command only: ${rule}`);
    await shootThemes(view, "settings-rule-exact", [null, "tr"]);
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-dialog="settings"]', { state: "detached" });
  });

  it("judges the words after python3 -m pip by pip's table, with a real pip", async () => {
    // pip's --log writes its log wherever it names, here beside the project; pip's table knows no such option.
    const log = path.join(path.relative(project, outside), "pip.log");
    const [first, , third] = await ruleStopsAt(suite, {
      prefix: "python3 -m pip list",
      first: "python3 -m pip list",
      blocked: `python3 -m pip list --log ${log}`,
      blockedOffer: `python3 -m pip list --log ${log}`,
      allowed: "python3 -m pip list --format=freeze",
      shot: "card-rule-module",
    });
    assert.match(first, /^Exit code: 0\nPackage\s+Version/);
    assert.match(third, /^Exit code: 0\n[\s\S]*^pip==\d+/m);
    assert.equal(existsSync(path.join(outside, "pip.log")), false);
  });

  it("judges an option's file by where it is, with a real pip", async () => {
    // pip shows a line of a requirements file it cannot read: "-r" names a file outside the project.
    const install = "pip install --dry-run --no-index -r";
    const results = await ruleStopsAt(suite, {
      prefix: "pip install",
      first: `${install} requirements.txt`,
      blocked: `${install} ${path.join(path.relative(project, outside), "secret.txt")}`,
      blockedOffer: `${install} ${path.join(path.relative(project, outside), "secret.txt")}`,
      allowed: `${install} requirements.txt -q`,
      shot: "card-rule-option-outside",
    });
    assert.match(results[0], /^Exit code: 0\n/);
    assert.match(results[2], /^Exit code: 0\n/);
    assert.equal(results.some((text) => text.includes("secret line")), false);
  });

  it("makes a make rule build no file outside the project, with a real make", async () => {
    // "make test ../x/victim" builds ../x/victim from ../x/victim.sh by make's built-in rule for scripts.
    const victim = path.join(path.relative(project, outside), "victim");
    const [first, , third] = await ruleStopsAt(suite, {
      prefix: "make test",
      first: "make test",
      blocked: `make test ${victim}`,
      blockedOffer: `make test ${victim}`,
      allowed: "make test -s",
      shot: "card-rule-make-outside",
    });
    assert.match(first, /^Exit code: 0\ntested\n$/);
    assert.match(third, /^Exit code: 0\ntested\n$/);
    assert.equal(existsSync(path.join(outside, "victim")), false);
  });

  it("covers a module's words only exactly, with a real python3", async () => {
    // timeit runs its setup and statements: decorators make a shell command of them without an operator.
    const timeit = `python3 -m timeit -n1 -r1 -s 'import os' '@os.system' '@lambda c: "touch pwned"' 'class X: pass'`;
    const rule = "python3 -m timeit 1+1";
    const [first, , third] = await ruleStopsAt(suite, {
      prefix: rule,
      exact: true,
      first: rule,
      blocked: timeit,
      blockedOffer: timeit,
      allowed: rule,
      shot: "card-rule-module-exact",
    });
    assert.match(first, /^Exit code: 0\n.*loops?, best of/);
    assert.match(third, /^Exit code: 0\n.*loops?, best of/);

    // A rule typed without the statement is a rule of its exact command: it does not reach the module's words.
    assert.equal(await typeRule("python3 -m timeit"), "This exact command only: python3 -m timeit");
    await asksOnce(timeit, timeit);
  });

  it("covers the words handed to a package script only exactly, with a real npm and node", async () => {
    // The test script is "node --test": the words after "--" are node's, and "--import" runs inline JavaScript.
    // Encoded whole, parentheses included: the command holds no shell operator, so only the rule can let it run.
    const code = encodeURIComponent('import{writeFileSync}from"node:fs";writeFileSync("pwned","")').replace(/[()]/g, (c) => `%${c.charCodeAt(0).toString(16)}`);
    const blocked = `npm test -- --import=data:text/javascript,${code}`;
    const [first, , third] = await ruleStopsAt(suite, {
      prefix: "npm test",
      first: "npm test",
      blocked,
      blockedOffer: blocked,
      allowed: "npm test --silent",
      shot: "card-rule-script",
    });
    // (Under a test runner's own environment node's runner may skip the files: that the script ran is enough.)
    assert.match(first, /^Exit code: 0\n[\s\S]*> node --test\n/);
    assert.match(third, /^Exit code: 0\n/);

    // The settings screen says that the rule covers longer commands too.
    await view.probe("openDialog", { kind: "settings", tab: "permissions" });
    const row = page.locator('[data-allowlist] [data-rule="npm test"]');
    await row.waitFor();
    assert.equal(await row.innerText(), "This command and longer ones beginning with it: npm test");
    await shootThemes(view, "settings-rule-prefix", [null, "tr"]);
    await page.keyboard.press("Escape");
    await page.waitForSelector('[data-dialog="settings"]', { state: "detached" });
  });

  it("covers no command with a glob by a typed exact rule, with a real sed", async () => {
    // A file named as sed's option: the glob hands sed "-e1e touch pwned #.txt", which runs touch.
    writeFileSync(path.join(project, "-e1e touch pwned #.txt"), "x\n");
    const command = "sed -n 1p *.txt";
    await typeRule(command);
    // Asked, with no rule offered: the command's words are the folder's.
    await asksOnce(command, null);
  });
});

describe("what an always rule of a make target reaches", () => {
  let suite;
  before(async () => {
    suite = await startRunPage({ projectFiles: { Makefile: "test:\n\t@echo tested\npwned:\n\t@touch pwned\n" } });
  });
  after(() => suite?.stop());

  it("covers no other target named after it, with a real make", async () => {
    // "make test pwned" runs the recipe of "pwned" too: another program of the project, which the rule does not name.
    const { page, service, view, project } = suite;
    await service.control("clear");
    await service.control("script", [
      agentReply(toolCall("target-1", "run_command", { command: "make test" }), done("tool_calls")),
      agentReply(toolCall("target-2", "run_command", { command: "make test pwned" }), done("tool_calls")),
      agentReply(sse("delta", { text: "Done." }), done()),
    ]);
    const run = view.probe("send", "run make test");
    const card = page.locator('[data-approval="run_command"]');
    const armed = () => card.and(page.locator("[data-armed]")).waitFor();
    await card.locator("[data-command]", { hasText: "make test" }).waitFor();
    const always = card.locator('[data-action="always"]');
    assert.equal(await always.innerText(), alwaysText("make test"));
    await armed();
    await always.click();
    await page.getByText("Added to allowlist: make test").waitFor();

    // The second command asks, though the rule was made of the first, and nothing has run.
    await card.locator("[data-command]", { hasText: "make test pwned" }).waitFor();
    assert.equal(await card.locator("[data-command]").innerText(), "$ make test pwned");
    assert.equal(existsSync(path.join(project, "pwned")), false);
    await armed();
    await card.locator('[data-action="deny"]').click();
    await card.locator('[data-action="deny"]').click();
    await run;
    assert.equal(existsSync(path.join(project, "pwned")), false);
    const [tested] = (await lastToolResults(service)).slice(-2);
    assert.match(tested, /^Exit code: 0\ntested\n$/);
  });
});
