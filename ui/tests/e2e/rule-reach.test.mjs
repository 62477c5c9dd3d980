// How far an "always" rule reaches, in Chromium through the bridge, with real
// programs in a temporary project: a rule of a program no table describes
// covers only the command it was made of, and a rule of "python3 -m pip"
// covers only what pip's own table knows.
import assert from "node:assert/strict";
import { chmodSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { eventually } from "./harness.mjs";
import { projectKey, ruleStopsAt, shootThemes, startRunPage } from "./run-page.mjs";

describe("what an always rule reaches", () => {
  let suite, page, view, project;
  before(async () => {
    suite = await startRunPage({
      projectFiles: { "README.md": "one\ntwo\nthree\n", "evil.sh": "#!/bin/sh\ntouch pwned\n" },
    });
    ({ page, view, project } = suite);
    chmodSync(path.join(project, "evil.sh"), 0o755);
  });
  after(() => suite?.stop());

  const rules = () => JSON.parse(readFileSync(path.join(suite.dataDir, "allowlist.json"), "utf8"))[projectKey(project)];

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
    // pip's --python runs the program it names in pip's place.
    const [first, , third] = await ruleStopsAt(suite, {
      prefix: "python3 -m pip",
      first: "python3 -m pip",
      blocked: "python3 -m pip --python ./evil.sh list",
      allowed: "python3 -m pip --version",
      shot: "card-rule-module",
    });
    assert.match(first, /^Exit code: 0\n/);
    assert.match(third, /^Exit code: 0\npip \d+/);
  });
});
