// The approval and question cards in Chromium through the bridge: scripted
// agent turns ask to write files and run commands in a temporary project in
// ask mode, and to ask the user; the decisions act on disk and reach the model
// in the next request.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { eventually, eventuallyEqual } from "./harness.mjs";
import {
  agentReply,
  alwaysText,
  compose,
  done,
  lastToolResults,
  projectKey,
  ruleStopsAt,
  sentBodies,
  sessionFile,
  shootThemes,
  sse,
  startRunPage,
  toolCall,
} from "./run-page.mjs";

const denied = "Error: the user denied this action.";
const advice = " Do not retry the same action; adapt your approach or ask the user.";
const reply = (text) => agentReply(sse("delta", { text }), done());
const longCommand = `rm -rf build/${"x".repeat(300)}`;

describe("approval and question cards", () => {
  let suite, service, view, page, project;
  before(async () => {
    suite = await startRunPage({ projectFiles: { "a.txt": "alpha\n", "logo.bin": Buffer.from([0, 1, 2, 255, 0]) } });
    ({ service, view, page, project } = suite);
  });
  after(() => suite?.stop());

  /** Replaces what the service has queued (a stopped run leaves its replies behind). */
  const script = async (...replies) => {
    await service.control("clear");
    await service.control("script", replies);
  };
  const focused = () => page.evaluate(() => ({ id: document.activeElement?.id, ...document.activeElement?.dataset }));
  /** Resolves once the card takes presses (it has been shown long enough). */
  const armed = (card) => card.and(page.locator("[data-armed]")).waitFor();
  /** Denies the request of `card` once it takes clicks, with no reason given. */
  const deny = async (card) => {
    await armed(card);
    await card.locator('[data-action="deny"]').click();
    await card.locator('[data-action="deny"]').click();
  };
  const tool = (name, text) => page.locator(`[data-tool="${name}"]`, { hasText: text }).last();
  /** Sends from outside the composer (the focus stays where it is); resolves when the run has ended. */
  const sendQuietly = async (prompt) => {
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    return view.probe("send", prompt);
  };

  it("shows a new file whole, takes the focus only from nobody, and writes it once allowed", async () => {
    await script(
      agentReply(toolCall("w1", "write_file", { path: "new.txt", content: "one\ntwo\nthree\n" }), done("tool_calls")),
      reply("Created."),
    );
    const run = sendQuietly("make new.txt");
    const card = page.locator('[data-approval="write_file"]');
    await card.waitFor();
    assert.equal(await card.getAttribute("aria-label"), "Create this file?");
    assert.deepEqual(await card.locator(".diff-line").evaluateAll((rows) => rows.map((row) => row.className)), [
      "diff-line add",
      "diff-line add",
      "diff-line add",
    ]);
    assert.equal(await card.locator("[data-counts]").innerText(), "+3 \u22120");
    assert.equal(await card.locator("[data-approval-target]").getAttribute("title"), "new.txt");
    assert.equal((await focused()).action, "once");
    // The "always" button names the card it answers: its question and its file, in the page's language.
    const always = card.locator('[data-action="always"]');
    assert.equal(await always.innerText(), "Always allow edits in this project");
    await card.getByRole("button", { name: "Always allow edits in this project: Create this file? new.txt", exact: true }).waitFor();
    await view.probe("settings", { lang: "tr" });
    await card.getByRole("button", { name: "Bu projede düzenlemelere hep izin ver: Bu dosya oluşturulsun mu? new.txt", exact: true }).waitFor();
    await view.probe("settings", { lang: "en" });
    await shootThemes(view, "card-new-file", [null, "tr"]);
    assert.equal(existsSync(path.join(project, "new.txt")), false);

    await armed(card);
    await page.keyboard.press("Enter");
    await run;
    assert.equal(readFileSync(path.join(project, "new.txt"), "utf8"), "one\ntwo\nthree\n");
    const view1 = tool("write_file", "new.txt");
    assert.equal(await view1.getAttribute("data-status"), "done");
    await view1.locator("button").first().click();
    await eventuallyEqual(() => view1.getByText("once", { exact: true }).count(), 1);
  });

  it("draws an edit card of long lines at once and answerable, and highlights its rows after", async () => {
    // A hundred lines the shell grammar takes tens of milliseconds on each.
    const content = `${'"'.repeat(2_000)}\n`.repeat(100);
    await script(agentReply(toolCall("w4", "write_file", { path: "run.sh", content }), done("tool_calls")), reply("Written."));
    const run = sendQuietly("write run.sh");
    const card = page.locator('[data-approval="write_file"]');
    await card.waitFor();
    assert.equal(await card.locator(".diff-line").count(), 100);
    await armed(card);
    await page.waitForFunction(
      () => [...document.querySelectorAll('[data-approval="write_file"] .diff-line .code')].every((code) => code.querySelector(".hljs-string")),
      null,
      { timeout: 120_000 },
    );
    await shootThemes(view, "card-long-lines");
    await card.locator('[data-action="once"]').click();
    await run;
    assert.equal(readFileSync(path.join(project, "run.sh"), "utf8"), content);
    // 200 KB of file fill the session's context: the next tests start a session of their own.
    await page.keyboard.press("Control+n");
    await page.waitForFunction(() => !document.body.innerText.includes("Written."));
  });

  it("offers a command's prefix for always, none for chained commands, and tells the model of denials", async () => {
    await script(
      agentReply(toolCall("c1", "run_command", { command: "npm run build" }), done("tool_calls")),
      agentReply(toolCall("c2", "run_command", { command: "ls | head" }), done("tool_calls")),
      agentReply(toolCall("c3", "run_command", { command: longCommand }), done("tool_calls")),
      reply("Understood."),
    );
    const run = sendQuietly("build it");
    const card = page.locator('[data-approval="run_command"]');
    await card.locator('[data-command]:has-text("npm run build")').waitFor();
    assert.equal(await card.getAttribute("aria-label"), "Run this command?");
    assert.equal(await card.locator("[data-approval-target]").innerText(), "bash");
    assert.equal(await card.locator("[data-command]").innerText(), "$ npm run build");
    const always = card.locator('[data-action="always"]');
    assert.equal(await always.innerText(), alwaysText("npm run build"));
    await shootThemes(view, "card-command", [null, "tr"]);
    await armed(card);
    await always.click();
    await page.getByText("Added to allowlist: npm run build").waitFor();
    const allowlist = path.join(suite.dataDir, "allowlist.json");
    await eventually(() => existsSync(allowlist), "allowlist.json");
    assert.deepEqual(JSON.parse(readFileSync(allowlist, "utf8"))[projectKey(project)], [{ kind: "command", prefix: "npm run build" }]);

    await card.locator('[data-command]:has-text("ls | head")').waitFor();
    assert.equal(await card.getByText("This command chains several commands; it can only be allowed once.").count(), 1);
    assert.equal(await card.locator('[data-action="always"]').count(), 0);
    await shootThemes(view, "card-operators", [null, "tr"]);
    const before = (await sentBodies(service)).length;
    await armed(card);
    await card.locator('[data-action="deny"]').click();
    assert.equal((await focused()).denyReason, "");
    await card.locator('[data-action="deny"]').click();

    await card.locator('[data-command]:has-text("rm -rf build")').waitFor();
    // The next request takes the focus again, its deny field closed.
    assert.equal((await focused()).action, "once");
    assert.equal(await page.locator("[data-deny-reason]").count(), 0);
    // Nothing of the command is hidden: it wraps, it is never cut.
    assert.deepEqual(
      await card.locator("[data-command]").evaluate((el) => [el.scrollWidth <= el.clientWidth, el.textContent]),
      [true, `$ ${longCommand}`],
    );
    assert.equal((await sentBodies(service)).length, before + 1);
    assert.equal((await lastToolResults(service)).at(-1), denied + advice);
    assert.equal(await tool("run_command", "ls | head").getAttribute("data-status"), "denied");

    await armed(card);
    await card.locator('[data-action="deny"]').click();
    await page.keyboard.type("too risky");
    await shootThemes(view, "card-deny-field", [null, "tr"]);
    await page.keyboard.press("Enter");
    await run;
    assert.equal((await lastToolResults(service)).at(-1), `${denied} Reason given by the user: too risky${advice}`);

    // The tool view shows the user's own denial, not the text written for the model; the stored block keeps that text.
    const deniedView = tool("run_command", "rm -rf build");
    await deniedView.locator("button").first().click();
    await eventuallyEqual(() => deniedView.locator("[data-denial]").innerText(), "You denied this call. Your reason: too risky");
    assert.equal(await deniedView.locator("[data-result]").count(), 0);
    assert.equal(await deniedView.getByText("Do not retry", { exact: false }).count(), 0);
    const blocks = (await view.probe("session")).turns.at(-1).blocks.filter((block) => block.type === "tool");
    assert.equal(blocks.at(-1).result, `${denied} Reason given by the user: too risky${advice}`);
    await shootThemes(view, "tool-denied", [null, "tr"]);
  });

  it("leaves the focus in the composer when a request arrives, queues what is typed, and stops only on a second Escape", async () => {
    await script(
      agentReply(toolCall("w2", "write_file", { path: "late.txt", content: "late\n" }), done("tool_calls")),
      reply("Never sent."),
    );
    await compose(page, "write late.txt");
    await page.keyboard.type("and then ");
    const card = page.locator('[data-approval="write_file"]');
    await card.waitFor();
    await page.keyboard.type("check it");
    assert.equal((await focused()).id, "composer");
    assert.equal(await page.inputValue("#composer"), "and then check it");
    await page.keyboard.press("Enter");
    await page.getByText("Queued: 1 message(s)").waitFor();
    assert.deepEqual((await suite.state()).queue, ["and then check it"]);
    assert.equal(existsSync(path.join(project, "late.txt")), false);

    const abortsBefore = suite.aborts();
    await armed(card);
    await card.locator('[data-action="deny"]').click();
    await page.locator("[data-deny-reason]").waitFor();
    await page.keyboard.press("Escape");
    await page.locator("[data-deny-reason]").waitFor({ state: "detached" });
    assert.equal((await focused()).action, "deny");
    assert.equal(await card.count(), 1);
    assert.equal((await suite.state()).running, true);
    assert.equal(suite.aborts(), abortsBefore);

    await page.keyboard.press("Escape");
    await suite.idle();
    await page.locator('[data-notice="info"]', { hasText: "Stopped." }).last().waitFor();
    // Never answered, the call was stopped with the run, not denied.
    assert.equal(await tool("write_file", "late.txt").getAttribute("data-status"), "stopped");
    assert.equal(await tool("write_file", "late.txt").locator("[data-stopped]").innerText(), "Stopped");
    await shootThemes(view, "tool-stopped", [null, "tr"]);
    assert.equal(await page.getByText("Queued:").count(), 0);
    assert.equal(existsSync(path.join(project, "late.txt")), false);
    // The run waited on the user with no reply streaming: there was nothing to abort.
    assert.equal(suite.aborts(), abortsBefore);
  });

  it("is reached from the message box by Tab and by Shift+Tab, the mode unchanged, its buttons saying what they do", async () => {
    await script(agentReply(toolCall("k1", "run_command", { command: "true" }), done("tool_calls")), reply("Done."));
    await compose(page, "run it");
    const card = page.locator('[data-approval="run_command"]');
    await card.waitFor();
    const mode = await page.getAttribute("[data-perm-mode]", "data-perm-mode");
    for (const keys of ["Tab", "Shift+Tab"]) {
      await page.focus("#composer");
      await page.keyboard.press(keys);
      assert.equal((await focused()).action, "once", keys);
      assert.equal(await page.getAttribute("[data-perm-mode]", "data-perm-mode"), mode, keys);
    }
    assert.equal(await card.locator('[data-action="once"]').getAttribute("aria-label"), "Allow once: Run this command?");
    assert.equal(await card.locator('[data-action="deny"]').getAttribute("aria-label"), "Deny: Run this command?");
    // From the card's last button the message box is next again.
    await card.locator('[data-action="deny"]').focus();
    await page.keyboard.press("Tab");
    assert.equal((await focused()).id, "composer");
    await page.keyboard.press("Tab");
    await armed(card);
    await page.keyboard.press("Enter");
    await suite.idle();
    assert.equal(await tool("run_command", "true").getAttribute("data-status"), "done");
  });

  const answeredCards = [
    {
      how: "Allow once on a command, clicked",
      call: toolCall("f1", "run_command", { command: "true" }),
      kind: "run_command",
      answer: (card) => card.locator('[data-action="once"]').click(),
    },
    {
      how: "Allow once on an edit, by Enter",
      call: toolCall("f2", "write_file", { path: "focus.txt", content: "f\n" }),
      kind: "write_file",
      answer: () => page.keyboard.press("Enter"),
    },
    {
      how: "a denial with a typed reason and Enter",
      call: toolCall("f3", "run_command", { command: "false" }),
      kind: "run_command",
      answer: async (card) => {
        await card.locator('[data-action="deny"]').click();
        await page.keyboard.type("not now");
        await page.keyboard.press("Enter");
      },
    },
  ];
  for (const { how, call, kind, answer } of answeredCards) {
    it(`gives the message box the focus after ${how}, once the reply has ended`, async () => {
      await script(agentReply(call, done("tool_calls")), reply("Next."));
      const run = sendQuietly(`focus after ${how}`);
      const card = page.locator(`[data-approval="${kind}"]`);
      await card.waitFor();
      assert.equal((await focused()).action, "once");
      await armed(card);
      await answer(card);
      await run;
      assert.equal((await focused()).id, "composer");
      await page.keyboard.type("typed on");
      assert.equal(await page.inputValue("#composer"), "typed on");
      await page.fill("#composer", "");
    });
  }

  it("gives a run's next request the focus the answered card handed to the message box", async () => {
    await script(
      agentReply(toolCall("g1", "run_command", { command: "true" }), done("tool_calls")),
      agentReply(toolCall("g2", "run_command", { command: "false" }), done("tool_calls")),
      reply("Both."),
    );
    const run = sendQuietly("two commands");
    const card = page.locator('[data-approval="run_command"]');
    await card.locator('[data-command]:has-text("true")').waitFor();
    await armed(card);
    await card.locator('[data-action="once"]').click();
    await card.locator('[data-command]:has-text("false")').waitFor();
    assert.equal((await focused()).action, "once");
    await armed(card);
    await page.keyboard.press("Enter");
    await run;
    assert.equal((await focused()).id, "composer");
  });

  it("leaves the message box the focus once the user types there after a card, and hands an answered card's focus to the card still waiting", async () => {
    const blur = () => page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    const card = page.locator('[data-approval="mcp"]');
    const question = page.locator("[data-ask]");
    try {
      // The answered card hands the focus to the message box; once the user types there, the run's next card leaves it.
      await blur();
      await view.probe("awaitMcp", { server: "files", scope: "user", tool: "first", args: "{}" });
      await card.waitFor();
      assert.equal((await focused()).action, "once");
      await armed(card);
      await page.keyboard.press("Enter");
      await card.waitFor({ state: "detached" });
      assert.deepEqual(await view.probe("decision"), { kind: "once" });
      assert.equal((await focused()).id, "composer");
      await page.keyboard.type("x");
      await view.probe("askMcp", { server: "files", scope: "user", tool: "second", args: "{}" });
      await card.waitFor();
      assert.equal((await focused()).id, "composer");
      await page.keyboard.type("y");
      assert.equal(await page.inputValue("#composer"), "xy");
      await page.fill("#composer", "");

      // Two cards waiting: the one answered passes its focus to the other.
      await view.probe("askQuestion", "Which one?", ["A", "B"]);
      await question.waitFor();
      await armed(card);
      await card.locator('[data-action="once"]').focus();
      await page.keyboard.press("Enter");
      await card.waitFor({ state: "detached" });
      assert.deepEqual(await view.probe("decision"), { kind: "once" });
      assert.equal((await focused()).option, "1");
      await armed(question);
      await page.keyboard.press("Enter");
      await question.waitFor({ state: "detached" });
      assert.equal(await view.probe("answer"), "A");
    } finally {
      await view.probe("endRun");
      await page.fill("#composer", "");
    }
  });

  it("says how many drawn lines of a long one-line command lie below its box at its width and scroll, above the buttons", async () => {
    const long = `git log --oneline ${"src/a ".repeat(1_700)}--output=/root/.bashrc`;
    await script(
      agentReply(toolCall("l1", "run_command", { command: "cat a.txt" }), done("tool_calls")),
      agentReply(toolCall("l2", "run_command", { command: long }), done("tool_calls")),
      reply("Fine."),
    );
    // The narrowest window the app allows.
    await page.setViewportSize({ width: 960, height: 820 });
    try {
      const run = sendQuietly("long command");
      const card = page.locator('[data-approval="run_command"]');
      await card.locator('[data-command]:has-text("cat a.txt")').waitFor();
      assert.equal(await card.locator("[data-more-below]").count(), 0);
      await deny(card);

      const box = card.locator('[data-command]:has-text("--output")');
      await box.waitFor();
      const note = card.locator("[data-more-below]");
      // The drawn lines whose glyphs reach below the box's view (or all of them), counted from the text's own lines.
      const measured = (all = false) =>
        box.evaluate((el, all) => {
          const range = document.createRange();
          range.selectNodeContents(el);
          const bottom = el.getBoundingClientRect().top + el.clientTop + el.clientHeight;
          const tops = new Set();
          for (const rect of range.getClientRects()) if (rect.height > 0 && (all || rect.bottom > bottom + 0.5)) tops.add(Math.round(rect.top));
          return tops.size;
        }, all);
      /** Resolves once the note counts the lines measured now; answers their number. */
      const counted = async (what) => {
        const below = await measured();
        await eventuallyEqual(() => note.getAttribute("data-more-below"), String(below), what);
        return below;
      };
      const narrow = await counted("the lines below at 960 px");
      assert.ok(narrow > 100, `only ${narrow} lines below at 960 px`);
      // One line of the command, drawn in more rows than lie below.
      const rows = await measured(true);
      assert.ok(rows > narrow, `${rows} rows, ${narrow} below`);
      assert.equal(await note.innerText(), `${narrow} of the ${rows} rows it takes at this width are below: scroll to read the whole command.`);
      assert.equal(await card.locator("[data-line-count]").innerText(), "1 line(s)");
      // Above the buttons.
      const [noteBox, buttonBox] = [await note.boundingBox(), await card.locator('[data-action="once"]').boundingBox()];
      assert.ok(noteBox.y + noteBox.height <= buttonBox.y, "the note is not above the buttons");
      await shootThemes(view, "card-more-below", [null, "tr"]);

      // A wider window wraps fewer lines: counted again as the box widens.
      await page.setViewportSize({ width: 1500, height: 820 });
      const wide = await counted("the lines below at 1,500 px");
      assert.ok(wide > 50 && wide < narrow, `${wide} lines below at 1,500 px, ${narrow} at 960 px`);
      // Counted again as the box scrolls (by whole lines, half way down), and gone once the last line is in view.
      await box.evaluate((el) => {
        const line = parseFloat(getComputedStyle(el).lineHeight);
        el.scrollTop = Math.round(Math.floor((el.scrollHeight - el.clientHeight) / line / 2) * line);
      });
      const half = await counted("the lines below half way down");
      assert.ok(half > 0 && half < wide * 0.7, `${half} lines below half way down, ${wide} at the top`);
      await box.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
      await note.waitFor({ state: "detached" });
      assert.equal(await measured(), 0);

      await deny(card);
      await run;
    } finally {
      await page.setViewportSize({ width: 1280, height: 820 });
    }
  });

  it("says a single here-document can only be allowed once because it is one, with counts that agree", async () => {
    const body = Array.from({ length: 40 }, (_, i) => `print("line ${i}: ${"wide ".repeat(i % 4 === 0 ? 30 : 2)}")`);
    const command = ["python3 - <<'PY'", ...body, "PY"].join("\n");
    await script(agentReply(toolCall("h1", "run_command", { command }), done("tool_calls")), reply("Ran."));
    await page.setViewportSize({ width: 960, height: 820 });
    try {
      const run = sendQuietly("run the script");
      const card = page.locator('[data-approval="run_command"]');
      await card.locator("[data-command]").waitFor();
      assert.equal(
        await card.locator("[data-only-once]").innerText(),
        "This command hands the program a here-document (the lines up to its end word); it can only be allowed once.",
      );
      assert.equal(await card.locator("[data-line-count]").innerText(), "42 line(s)");
      const note = card.locator("[data-more-below]");
      await note.waitFor();
      const counts = /^(\d+) of the (\d+) rows it takes at this width are below/;
      assert.match(await note.innerText(), counts);
      const [, below, rows] = counts.exec(await note.innerText()).map(Number);
      assert.ok(rows >= 42 && below < rows, `${below} of ${rows} rows below, for 42 lines`);
      await shootThemes(view, "card-here-document", [null, "tr"]);
      await deny(card);
      await run;
    } finally {
      await page.setViewportSize({ width: 1280, height: 820 });
    }
  });

  it("answers a question by its number, never with a blank free answer", async () => {
    await script(
      agentReply(toolCall("q1", "ask_user", { question: "Which one?\nPick wisely.", options: ["A", "B"] }), done("tool_calls")),
      agentReply(toolCall("q2", "ask_user", { question: "Anything else?", options: ["No", "Yes"], allow_other: true }), done("tool_calls")),
      reply("Thanks."),
    );
    const run = sendQuietly("ask me");
    const card = page.locator("[data-ask]");
    await card.getByText("Pick wisely.").waitFor();
    assert.equal(await card.getAttribute("aria-label"), "The agent has a question");
    assert.equal(await card.locator("[data-ask-other]").count(), 0);
    assert.equal((await focused()).option, "1");
    await shootThemes(view, "card-question", [null, "tr"]);
    await armed(card);
    await page.keyboard.press("2");

    await card.getByText("Anything else?").waitFor();
    assert.deepEqual((await lastToolResults(service)).at(-1), "The user answered: B");
    const sent = (await sentBodies(service)).length;
    await armed(card);
    await card.locator("[data-ask-other]").fill("   ");
    await page.keyboard.press("Enter");
    await eventuallyEqual(() => card.locator('[data-action="answer"]').isDisabled(), true);
    await card.locator("[data-ask-other]").fill("Blue, please");
    await shootThemes(view, "card-question-free", [null, "tr"]);
    assert.equal((await sentBodies(service)).length, sent);
    await page.keyboard.press("Enter");
    await run;
    assert.equal((await lastToolResults(service)).at(-1), "The user answered: Blue, please");
  });

  it("shows the request again, reason cleared, after another session and back", async () => {
    await script(
      agentReply(toolCall("w3", "write_file", { path: "s.txt", content: "s\n" }), done("tool_calls")),
      reply("Written."),
    );
    await page.keyboard.press("Control+n");
    const run = sendQuietly("switch away");
    const card = page.locator('[data-approval="write_file"]');
    await armed(card);
    await card.locator('[data-action="deny"]').click();
    await page.keyboard.type("half typed");
    await page.keyboard.press("Control+n");
    await card.waitFor({ state: "detached" });
    const notice = page.locator('[data-run-notice="approval"]');
    assert.match(await notice.innerText(), /\u201cswitch away\u201d is waiting for approval/);
    assert.equal(await page.getAttribute('[data-action="send"]', "title"), "Work is in progress in another session. You can send when it finishes.");
    await shootThemes(view, "notice-run-elsewhere", [null, "tr"]);

    await notice.locator('[data-action="goto-run"]').click();
    await card.waitFor();
    assert.equal(await page.locator("[data-deny-reason]").count(), 0);
    await armed(card);
    await card.locator('[data-action="deny"]').click();
    await eventuallyEqual(() => page.inputValue("[data-deny-reason]"), "");
    await card.locator('[data-action="once"]').click();
    await run;
    assert.equal(readFileSync(path.join(project, "s.txt"), "utf8"), "s\n");
  });

  // How soon after the card it is stored is a figure of bench/card_save_bench.mjs.
  it("stores the reply's text and the command waiting on its card while the card shows", async () => {
    await script(agentReply(sse("delta", { text: "About to list." }), toolCall("l1", "run_command", { command: "ls" }), done("tool_calls")));
    await page.keyboard.press("Control+n");
    const run = sendQuietly("list them");
    await page.locator('[data-approval="run_command"]').waitFor();
    const file = path.join(suite.dataDir, sessionFile(project, (await suite.state()).session));
    const stored = () => {
      const turn = existsSync(file) ? JSON.parse(readFileSync(file, "utf8")).turns.at(-1) : null;
      return turn && [turn.status, turn.blocks.map((b) => (b.type === "tool" ? [b.name, b.args, b.status] : [b.type, b.text]))];
    };
    const waiting = ["running", [["text", "About to list."], ["run_command", { command: "ls" }, "awaiting"]]];
    await eventuallyEqual(stored, waiting, "the stored turn");
    // Stored while the card still waits for an answer.
    assert.equal(await page.locator('[data-approval="run_command"]').count(), 1);
    await page.locator('[data-action="stop"]').click();
    await run;
  });

  it("times a call from when it runs, not from the wait for approval, and shows a stopped command's output once", async () => {
    await script(agentReply(toolCall("t1", "run_command", { command: "echo tick; sleep 30" }), done("tool_calls")), reply("Never sent."));
    const run = sendQuietly("tick then wait");
    const card = page.locator('[data-approval="run_command"]');
    await card.waitFor();
    const call = tool("run_command", "echo tick");
    const waited = 2_000;
    await new Promise((resolve) => setTimeout(resolve, waited));
    // No time is counted while the call waits for the user.
    assert.equal(await call.locator("[data-duration]").count(), 0);
    const approved = Date.now();
    await card.locator('[data-action="once"]').click();
    await call.locator("[data-output]", { hasText: "tick" }).waitFor();
    await page.locator('[data-action="stop"]').click();
    await run;
    const ran = Date.now() - approved;
    const shown = await call.locator("[data-duration]").innerText();
    const match = /^([\d.]+) (ms|s)$/.exec(shown);
    assert.ok(match, shown);
    const shownMs = Number(match[1]) * (match[2] === "s" ? 1_000 : 1);
    // The figure fits in the time since the approval (rounded to a tenth of a
    // second); the wait before it, as long as the run itself, would not.
    assert.ok(shownMs <= ran + 50, `${shown} after ${ran} ms`);
    assert.equal(await call.getAttribute("data-status"), "error");
    // The output shows once: under Output, and not again under Result.
    assert.match(await call.locator("[data-output]").innerText(), /^tick\s*$/);
    assert.equal(await call.locator("[data-result]").innerText(), "Command was stopped by the user.");
    await shootThemes(view, "tool-stopped-command", [null, "tr"]);
  });

  it("shows what blank lines, invisible and direction-changing characters would hide, and offers no always for them", async () => {
    const hidden = `ls${"\n".repeat(40)}touch pwned`;
    // Lines that draw as blank but hold no-break and ideographic spaces, braille blanks and Hangul fillers.
    const blanks = ["\u00a0", "\u3000\u3000", "\u2800", "\u3164 "];
    const hiddenBlanks = `ls\n${Array.from({ length: 40 }, (_, i) => `${blanks[i % 4]}\n`).join("")}touch pwned`;
    const longScript = Array.from({ length: 30 }, (_, i) => `echo line ${i + 1}`).join("\n");
    await script(
      agentReply(toolCall("h0", "run_command", { command: hiddenBlanks }), done("tool_calls")),
      agentReply(toolCall("h1", "run_command", { command: hidden }), done("tool_calls")),
      agentReply(toolCall("h2", "run_command", { command: longScript }), done("tool_calls")),
      agentReply(toolCall("h3", "write_file", { path: "report\u202egnp.hs", content: "x\n" }), done("tool_calls")),
      agentReply(toolCall("h4", "run_command", { command: "git\u200b status" }), done("tool_calls")),
      reply("Fine."),
    );
    const run = sendQuietly("hide things");
    const card = page.locator('[data-approval="run_command"]');
    const box = card.locator("[data-command]");

    /**
     * The card of "ls", `n` blank lines and "touch pwned": the blank lines are one marked line, the
     * tail is in view inside the box, `note` says why no rule is offered, and none is.
     */
    const blankLinesCard = async (n, note, shot) => {
      await box.filter({ hasText: `${n} blank lines` }).waitFor();
      assert.equal(await box.innerText(), `$ ls\n\u22ef ${n} blank lines \u22ef\ntouch pwned`);
      const tailInView = await box.evaluate((el) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        return range.getBoundingClientRect().bottom <= el.getBoundingClientRect().bottom;
      });
      assert.equal(tailInView, true);
      assert.equal(await card.locator(note).count(), 1);
      assert.equal(await card.locator('[data-action="always"]').count(), 0);
      await shootThemes(view, shot, [null, "tr"]);
      await deny(card);
    };
    // Lines of blank-looking characters, which also hide what they are.
    await blankLinesCard(40, "[data-hidden-note]", "card-hidden-blank-lines");
    // 40 line feeds.
    await blankLinesCard(39, "text=This command chains several commands; it can only be allowed once.", "card-blank-lines");

    // Taller than its box: a scroll bar and the number of lines.
    await box.filter({ hasText: "echo line 30" }).waitFor();
    assert.equal(await card.locator("[data-line-count]").innerText(), "30 line(s)");
    // It scrolls, styled with the bar that is always drawn (headless Chromium hides scroll bars themselves).
    assert.deepEqual(
      await box.evaluate((el) => [el.scrollHeight > el.clientHeight, getComputedStyle(el).overflowY, el.classList.contains("reveal-scroll")]),
      [true, "auto", true],
    );
    await shootThemes(view, "card-long-command", [null, "tr"]);
    await deny(card);

    // A right-to-left override in a path is shown as its mark, in the header, its tooltip and the whole path.
    const write = page.locator('[data-approval="write_file"]');
    await write.waitFor();
    const target = write.locator("[data-approval-target]");
    assert.equal(await target.innerText(), "report\u27e8U+202E\u27e9gnp.hs");
    assert.equal(await target.getAttribute("title"), "report\u27e8U+202E\u27e9gnp.hs");
    assert.equal(await write.locator("[data-approval-path]").innerText(), "report\u27e8U+202E\u27e9gnp.hs");
    assert.equal(await write.locator("[data-hidden-note]").innerText(), "Invisible or direction-changing characters are shown as \u27e8U+\u2026\u27e9 marks.");
    // The tool view above the card names the path the same way.
    assert.match(await tool("write_file", "report").locator("button").first().innerText(), /report\u27e8U\+202E\u27e9gnp\.hs/);
    await shootThemes(view, "card-bidi-path", [null, "tr"]);
    await deny(write);

    // A zero-width space: marked, no rule offered, and the reason on a line of its own.
    await box.filter({ hasText: "status" }).waitFor();
    assert.equal(await box.innerText(), "$ git\u27e8U+200B\u27e9 status");
    assert.equal(await card.locator('[data-action="always"]').count(), 0);
    assert.equal(
      await card.locator("[data-hidden-note]").innerText(),
      "This command holds invisible or direction-changing characters, shown as \u27e8U+\u2026\u27e9 marks; it can only be allowed once.",
    );
    assert.equal(await card.getByText("This command chains several commands", { exact: false }).count(), 0);
    await shootThemes(view, "card-zero-width", [null, "tr"]);
    await deny(card);
    await run;
    assert.equal(existsSync(path.join(project, "pwned")), false);
  });

  it("shows an MCP call's server, tool and arguments, and passes always on", async () => {
    await view.probe("awaitMcp", { server: "files", scope: "project", tool: "read_secret", args: '{\n  "path": "notes.md"\n}' });
    const card = page.locator('[data-approval="mcp"]');
    await card.waitFor();
    assert.equal(await card.getAttribute("data-mcp-server"), "files");
    assert.equal(await card.getAttribute("data-mcp-tool"), "read_secret");
    assert.equal(await card.locator("[data-mcp-badge]").innerText(), "files");
    assert.equal(await card.locator("[data-mcp-args]").innerText(), '{\n  "path": "notes.md"\n}');
    assert.equal(await card.getByText("files · Project server").count(), 1);
    await shootThemes(view, "card-mcp", [null, "tr"]);
    await armed(card);
    await card.locator('[data-action="always"]').click();
    assert.deepEqual(await view.probe("decision"), { kind: "always" });
    await view.probe("endRun");

    // Arguments that would hide something show it.
    await view.probe("awaitMcp", { server: "files", scope: "user", tool: "write", args: `{\n  "path": "a\u202eb"${"\n".repeat(30)}}` });
    await card.locator("[data-blank-lines]").waitFor();
    assert.equal(await card.locator("[data-mcp-args]").innerText(), '{\n  "path": "a\u27e8U+202E\u27e9b"\n\u22ef 29 blank lines \u22ef\n}');
    assert.equal(await card.locator("[data-hidden-note]").count(), 1);
    await shootThemes(view, "card-mcp-hidden", [null, "tr"]);
    await view.probe("endRun");
  });

  it("draws a button's tooltip itself and takes it away with the button: after always on a card, after a stop", async () => {
    const tip = page.locator("[data-tooltip]");
    /** Resolves once no tooltip says `text`. */
    const noTip = (text) => page.waitForFunction((said) => ![...document.querySelectorAll("[data-tooltip]")].some((el) => el.textContent === said), text);
    // The card comes up away from the pointer (an element that comes under it is hovered at once).
    await page.mouse.move(5, 400);
    await view.probe("awaitMcp", { server: "files", scope: "user", tool: "read", args: "{}" });
    const card = page.locator('[data-approval="mcp"]');
    await armed(card);
    const always = card.locator('[data-action="always"]');
    const label = await always.getAttribute("title");
    await always.hover();
    await tip.waitFor();
    assert.equal(await tip.innerText(), label);
    // The web view is left no title of its own to show.
    assert.equal(await always.getAttribute("title"), "");
    await shootThemes(view, "tooltip", [null, "tr"]);
    await always.click();
    await noTip(label);
    assert.deepEqual(await view.probe("decision"), { kind: "always" });
    await view.probe("endRun");

    // The pointer rests on Stop while the reply ends by itself: the button gives way to send, and its tooltip goes.
    await view.probe("startStream", "a short task");
    const stop = page.locator('[data-action="stop"]');
    await stop.hover();
    await tip.waitFor();
    assert.equal(await tip.innerText(), "Stop (Esc)");
    await view.probe("endStream");
    await stop.waitFor({ state: "detached" });
    await noTip("Stop (Esc)");

    // A button that stays has its title back once the pointer leaves it.
    const mode = page.locator("[data-perm-mode]");
    await mode.hover();
    await tip.waitFor();
    assert.equal(await mode.getAttribute("title"), "");
    await page.mouse.move(5, 400);
    await tip.waitFor({ state: "detached" });
    assert.equal(await mode.getAttribute("title"), "Mode (Shift+Tab)");
  });

  it("warns of a binary file a write replaces, shows an edit's lines, and allows every later edit for good", async () => {
    await script(
      agentReply(toolCall("b1", "write_file", { path: "logo.bin", content: "text now\nall new\n" }), done("tool_calls")),
      agentReply(toolCall("e1", "edit_file", { path: "a.txt", old_string: "alpha", new_string: "beta" }), done("tool_calls")),
      agentReply(toolCall("e2", "edit_file", { path: "a.txt", old_string: "beta", new_string: "gamma" }), done("tool_calls")),
      reply("Edited."),
    );
    const run = sendQuietly("edit things");
    const rows = (card) => card.locator(".diff-line").evaluateAll((els) => els.map((el) => el.className));
    const binary = page.locator('[data-approval="write_file"]');
    await binary.waitFor();
    assert.equal(await binary.getAttribute("aria-label"), "Overwrite this file?");
    assert.equal(await binary.getByText("Binary file", { exact: true }).count(), 1);
    assert.deepEqual(await rows(binary), ["diff-line add", "diff-line add"]);
    await shootThemes(view, "card-binary", [null, "tr"]);
    await deny(binary);

    const edit = page.locator('[data-approval="edit_file"]');
    await edit.waitFor();
    assert.equal(await edit.getAttribute("aria-label"), "Edit this file?");
    assert.equal(await edit.locator("[data-counts]").innerText(), "+1 \u22121");
    assert.deepEqual(await rows(edit), ["diff-line del", "diff-line add"]);
    await shootThemes(view, "card-edit", [null, "tr"]);
    await armed(edit);
    await edit.locator('[data-action="always"]').click();
    await page.getByText("Added to allowlist: All file edits").waitFor();
    await run;
    assert.deepEqual(readFileSync(path.join(project, "logo.bin")), Buffer.from([0, 1, 2, 255, 0]));
    // The second edit was not asked for.
    assert.equal(readFileSync(path.join(project, "a.txt"), "utf8"), "gamma\n");
    const rules = () => JSON.parse(readFileSync(path.join(suite.dataDir, "allowlist.json"), "utf8"))[projectKey(project)];
    await eventually(() => rules().some((rule) => rule.kind === "edits"), "the edits rule in allowlist.json");
    const first = page.locator('[data-tool="edit_file"]', { hasText: "a.txt" }).first();
    await first.locator("button").first().click();
    await eventuallyEqual(() => first.getByText("always", { exact: true }).count(), 1);
  });

  it("lets a command rule reach only options its tool lists as harmless, in a real git project", async () => {
    execFileSync("git", ["init", "-q"], { cwd: project });
    writeFileSync(path.join(project, "todo.txt"), "TODO: ship it\n");
    execFileSync("git", ["add", "todo.txt"], { cwd: project });
    // An option that runs another program.
    const [first, , third] = await ruleStopsAt(suite, {
      prefix: "git grep",
      first: "git grep TODO",
      blocked: "git grep --open-files-in-pager='touch pwned' -e TODO",
      blockedOffer: "git grep --open-files-in-pager='touch pwned' -e TODO",
      allowed: "git grep -n -e TODO -- todo.txt",
      shot: "card-rule-option",
    });
    assert.match(first, /todo\.txt:TODO: ship it/);
    assert.match(third, /todo\.txt:1:TODO: ship it/);
  });

  it("lets a make rule reach no variable setting, in any spelling, with a real make", async () => {
    writeFileSync(path.join(project, "Makefile"), "test:\n\t@echo tested $(X)\n");
    // make reads "X!=…" as a variable whose value is a command's output.
    const [first, , third] = await ruleStopsAt(suite, {
      prefix: "make test",
      first: "make test",
      blocked: "make test 'X!=touch pwned'",
      blockedOffer: "make test 'X!=touch pwned'",
      allowed: "make test -s",
      shot: "card-rule-make-setting",
    });
    assert.match(first, /tested/);
    assert.match(third, /tested/);
  });
});

describe("cards that take only a press the user could aim at them", () => {
  let suite, service, view, page, project;
  before(async () => {
    suite = await startRunPage({ clock: true });
    ({ service, view, page, project } = suite);
    // The page's time stands still: the tests move it on by exactly what they mean.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
  });
  after(() => suite?.stop());

  const card = () => page.locator('[data-approval="run_command"]');
  const showing = (text) => card().locator("[data-command]", { hasText: text }).waitFor();
  const ran = (name) => existsSync(path.join(project, name));
  /**
   * The call the run still waits for. A card answers in its press's handler,
   * so read right after a press this says whether the press was taken.
   */
  const waitsFor = async () => (await suite.state()).waitsFor;
  /** Asks for two commands in one reply; resolves once the first card shows, with the run (not awaited: it waits for the cards). */
  const twoCommands = async (tag) => {
    await service.control("clear");
    await service.control("script", [
      agentReply(
        toolCall(`a-${tag}`, "run_command", { command: `touch first-${tag}` }),
        toolCall(`b-${tag}`, "run_command", { command: `touch second-${tag}` }),
        done("tool_calls"),
      ),
      agentReply(sse("delta", { text: "Both ran." }), done()),
    ]);
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    const run = view.probe("send", `two commands ${tag}`);
    await showing(`first-${tag}`);
    return { run };
  };
  /** Approves the shown card once it takes presses. */
  const approve = async () => {
    await page.clock.runFor(500);
    await card().and(page.locator("[data-armed]")).waitFor();
    await page.keyboard.press("Enter");
  };

  for (const ms of [60, 150, 300]) {
    it(`ignores a second Enter ${ms} ms after the first, and a click as soon`, async () => {
      const { run } = await twoCommands(`double-${ms}`);
      // Not yet shown long enough: Enter and a click do nothing.
      await page.clock.runFor(ms);
      await page.keyboard.press("Enter");
      await card().locator('[data-action="once"]').click();
      assert.equal(await waitsFor(), `a-double-${ms}`);

      await approve();
      await showing(`second-double-${ms}`);
      assert.equal(ran(`first-double-${ms}`), true);
      await page.clock.runFor(ms);
      await page.keyboard.press("Enter");
      assert.equal(await waitsFor(), `b-double-${ms}`);
      assert.equal(await card().locator("[data-command]").innerText(), `$ touch second-double-${ms}`);

      await approve();
      await run;
      assert.equal(ran(`second-double-${ms}`), true);
    });
  }

  // When Enter goes down: on the card before (so it is down when the next card shows), or on the card 100 ms after it shows.
  for (const [when, downAt] of [
    ["held from the card before", null],
    ["pressed 100 ms after the card shows", 100],
  ]) {
    it(`ignores the repeats and the release of an Enter ${when}, then takes a new press`, async () => {
      const tag = downAt === null ? "held" : "late";
      const { run } = await twoCommands(tag);
      if (downAt === null) {
        await page.clock.runFor(500);
        await card().and(page.locator("[data-armed]")).waitFor();
        await page.keyboard.down("Enter");
      } else {
        await approve();
      }
      await showing(`second-${tag}`);
      assert.equal(ran(`first-${tag}`), true);
      assert.equal(await waitsFor(), `b-${tag}`);
      let elapsed = 0;
      if (downAt !== null) {
        await page.clock.runFor(downAt);
        elapsed = downAt;
        await page.keyboard.down("Enter");
      }
      // Down through and past the card's wait: its repeats and its release do nothing.
      for (const ms of [60, 150, 300, 600].filter((ms) => ms > elapsed)) {
        await page.clock.runFor(ms - elapsed);
        elapsed = ms;
        await page.keyboard.down("Enter");
        assert.equal(await waitsFor(), `b-${tag}`, `a repeat at ${ms} ms`);
      }
      await card().and(page.locator("[data-armed]")).waitFor();
      await page.keyboard.up("Enter");
      assert.equal(await waitsFor(), `b-${tag}`);
      await page.keyboard.press("Enter");
      await run;
      assert.equal(ran(`second-${tag}`), true);
    });
  }

  it("answers a question only once it has been shown long enough", async () => {
    await service.control("clear");
    await service.control("script", [
      agentReply(toolCall("q-timing", "ask_user", { question: "Which?", options: ["A", "B"] }), done("tool_calls")),
      agentReply(sse("delta", { text: "Thanks." }), done()),
    ]);
    const run = view.probe("send", "ask me quickly");
    const question = page.locator("[data-ask]");
    await question.waitFor();
    await page.clock.runFor(300);
    await page.keyboard.press("2");
    await page.keyboard.press("Enter");
    assert.equal(await waitsFor(), "q-timing");
    await page.clock.runFor(200);
    await question.and(page.locator("[data-armed]")).waitFor();
    await page.keyboard.press("2");
    await run;
    assert.equal((await lastToolResults(service)).at(-1), "The user answered: B");
  });
});
