// The turn and session dialogs in Chromium through the bridge: rewinding
// real file changes in a temporary project, reporting a reply to the fake
// service, renaming and deleting a stored session.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { eventuallyEqual } from "./harness.mjs";
import {
  agentReply,
  chatReply,
  compose,
  done,
  sentBodies,
  sessionFile,
  shootThemes,
  sse,
  startRunPage,
  toolCall,
} from "./run-page.mjs";

const said = (text) => agentReply(sse("delta", { text }), done());
const change = (id, name, args) => [agentReply(toolCall(id, name, args), done("tool_calls")), said(`did ${id}`)];

describe("turn and session dialogs", () => {
  let suite, service, view, page, project;
  before(async () => {
    // big.bin is over the snapshot limit before its change: it cannot be rewound.
    const projectFiles = { "a.txt": "a0\n", "big.bin": Buffer.alloc(9 * 1024 * 1024) };
    suite = await startRunPage({ projectFiles, settings: { defaultMode: "acceptEdits" } });
    ({ service, view, page, project } = suite);
  });
  after(() => suite?.stop());

  const file = (name) => (existsSync(path.join(project, name)) ? readFileSync(path.join(project, name), "utf8") : null);
  /** The turn at `index` of the list, scrolled to until it is drawn (only the turns near the view are). */
  const turn = async (index) => {
    await page.locator("[data-conversation]").evaluate(async (el, at) => {
      const drawn = () => el.querySelector(`[data-turn-slot][data-index="${at}"]`) !== null;
      for (let top = el.scrollHeight; !drawn() && top >= 0; top -= 300) {
        el.scrollTop = top;
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      }
      // The turns drawn on the way are measured, and the view settles, a few frames later.
      await new Promise((resolve) => setTimeout(resolve, 300));
    }, index);
    return page.locator(`[data-turn-slot][data-index="${index}"] > section[data-turn]`);
  };
  /** Screenshots the open dialog, presses its button, and waits for it to close with that toast. */
  const shootThenPress = async (dialog, name, action, toast) => {
    await view.probe("clearToasts");
    await shootThemes(view, name, [null, "tr"]);
    await dialog.locator(`[data-action="${action}"]`).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByText(toast).waitFor();
  };
  const turnWith = async (prompt, replies) => {
    await service.control("script", replies);
    await compose(page, prompt);
    await page.getByText(`did ${replies[0].parts[0].data.id}`).waitFor();
    await suite.idle();
  };

  it("rewinds every file changed since a turn to its state before it, and tells the model", async () => {
    await turnWith("turn one", change("w1", "write_file", { path: "c.txt", content: "c\n" }));
    await turnWith("turn two", change("e1", "edit_file", { path: "a.txt", old_string: "a0", new_string: "a1" }));
    await turnWith("turn three", change("w2", "write_file", { path: "b.txt", content: "b\n" }));
    await turnWith("turn four", change("w3", "write_file", { path: "a.txt", content: "a2\n" }));
    assert.deepEqual([file("a.txt"), file("b.txt"), file("c.txt")], ["a2\n", "b\n", "c\n"]);

    await (await turn(1)).locator('[data-action="rewind"]').click();
    const dialog = page.locator('[data-dialog="rewind"]');
    await dialog.waitFor();
    assert.deepEqual(await dialog.locator("[data-rewind-file]").evaluateAll((els) => els.map((el) => el.dataset.rewindFile)), ["a.txt", "b.txt"]);
    assert.equal(await dialog.locator('[data-rewind-file="b.txt"] [data-deleted]').innerText(), "deleted");
    assert.equal(await dialog.locator('[data-rewind-file="a.txt"] [data-deleted]').count(), 0);
    await shootThenPress(dialog, "dialog-rewind", "confirm-rewind", "2 file(s) rewound.");
    assert.deepEqual([file("a.txt"), file("b.txt"), file("c.txt")], ["a0\n", null, "c\n"]);
    assert.deepEqual((await suite.state()).turns.map((t) => t.rewound), [false, true, true, true]);
    assert.equal(await (await turn(0)).locator('[data-action="rewind"]').count(), 1);
    // The view draws the rewound turns at its next frame.
    for (const index of [1, 2, 3]) await (await turn(index)).locator('[data-action="rewind"]').waitFor({ state: "detached" });

    await turnWith("turn five", change("w4", "write_file", { path: "big.bin", content: "small\n" }));
    const prompt = (await sentBodies(service)).at(-2).messages.at(-1).content;
    assert.equal(
      prompt,
      'turn five\n\n[Note: the user rewound (undid) your file changes since the request "turn two". Restored files: a.txt, b.txt. Re-read files before editing them again.]',
    );
  });

  it("names a file it could not restore, and its turn keeps its rewind offer", async () => {
    await (await turn(4)).locator('[data-action="rewind"]').click();
    const dialog = page.locator('[data-dialog="rewind"]');
    await dialog.locator('[data-rewind-file="big.bin"]').waitFor();
    await dialog.locator('[data-action="confirm-rewind"]').click();
    await page.getByText("Some files could not be rewound: big.bin").waitFor();
    assert.equal(file("big.bin"), "small\n");
    const last = (await suite.state()).turns.at(-1);
    assert.deepEqual([last.rewound, last.rewindFailed], [false, ["big.bin"]]);
    assert.equal(await (await turn(4)).locator('[data-action="rewind"]').count(), 1);
    assert.equal(await page.locator('[data-side-panel] [data-panel-change="big.bin"]').getAttribute("data-rewound"), null);
    assert.deepEqual((await suite.state()).pendingNotes, []);
  });

  it("holds the confirm busy while its rewind is under way, opened again too, and closes no other dialog at the rewind's end", async () => {
    await turnWith("turn six", change("w5", "write_file", { path: "d.txt", content: "d\n" }));
    // The page's restore requests wait in the page until let go: the rewind is under way meanwhile.
    await page.evaluate(() => {
      const send = WebSocket.prototype.send;
      const held = [];
      window.vexloHeldRestores = held;
      window.vexloLetRestoresGo = () => {
        WebSocket.prototype.send = send;
        for (const go of held.splice(0)) go();
      };
      WebSocket.prototype.send = function (data) {
        if (typeof data === "string" && data.includes('"cmd":"checkpoint_restore"')) held.push(() => send.call(this, data));
        else send.call(this, data);
      };
    });
    const heldRestores = () => page.evaluate(() => window.vexloHeldRestores.length);
    const dialog = page.locator('[data-dialog="rewind"]');
    const confirm = dialog.locator('[data-action="confirm-rewind"]');
    /** The confirm as drawn (off, busy with its spinner, its label readable: not faded to half) and the button beside it. */
    const drawn = () =>
      confirm.evaluate((button) => ({
        disabled: button.disabled,
        busy: button.getAttribute("aria-busy"),
        spinner: button.querySelector(".animate-spin") !== null,
        label: button.textContent,
        opacity: getComputedStyle(button).opacity,
        beside: button.previousElementSibling.textContent,
      }));
    const underWay = { disabled: true, busy: "true", spinner: true, label: "Rewind", opacity: "0.8", beside: "Close" };
    await (await turn(5)).locator('[data-action="rewind"]').click();
    assert.deepEqual(await drawn(), { disabled: false, busy: "false", spinner: false, label: "Rewind", opacity: "1", beside: "Cancel" });
    await confirm.click();
    await eventuallyEqual(heldRestores, 1);
    assert.deepEqual(await drawn(), underWay);
    // A second press, forced past the disabled state, sends nothing more.
    await confirm.dispatchEvent("click");
    await view.probe("clearToasts");
    await shootThemes(view, "dialog-rewind-busy", [null, "tr"]);
    assert.equal(await heldRestores(), 1);

    // Closed and opened again while it restores: still busy.
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await (await turn(5)).locator('[data-action="rewind"]').click();
    assert.deepEqual(await drawn(), underWay);
    // Another dialog opened meanwhile stays open when the rewind ends.
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    const { session, title } = await suite.state();
    await view.probe("openDialog", { kind: "rename", id: session, title });
    const rename = page.locator('[data-dialog="rename"]');
    await rename.waitFor();
    await page.evaluate(() => window.vexloLetRestoresGo());
    await page.getByText("1 file(s) rewound.").waitFor();
    assert.equal(file("d.txt"), null);
    assert.equal((await suite.state()).dialog, "rename");
    await page.keyboard.press("Escape");
    await rename.waitFor({ state: "detached" });
  });

  it("previews a long reply whole, sends it cut with the reason, and keeps the dialog open on a failure", async () => {
    await page.keyboard.press("Control+1");
    const long = `${"A long reply line.\n".repeat(1_578)}The end of a reply`;
    assert.equal(long.length, 30_000);
    await service.control("script", chatReply(sse("delta", { text: long }), done()));
    await compose(page, "tell me a long story");
    await page.getByText("The end of a reply").waitFor();
    await suite.idle();

    await page.locator('[data-action="report"]').click();
    const dialog = page.locator('[data-dialog="report"]');
    await dialog.waitFor();
    assert.equal(await dialog.locator("[data-report-preview]").evaluate((el) => el.textContent.length), long.length);
    assert.equal(await dialog.locator('[data-reason="other"]').isChecked(), true);
    assert.equal(await dialog.locator("[data-report-context]").count(), 0);
    await shootThenPress(dialog, "dialog-report", "report-submit", "Thanks, your report was sent.");
    const [report] = await sentBodies(service, "/api/reports");
    assert.deepEqual(Object.keys(report).sort(), ["content", "reason"]);
    assert.equal(report.reason, "other");
    assert.equal(report.content, long.slice(0, 20_000));

    await page.locator('[data-action="report"]').click();
    await dialog.waitFor();
    await dialog.locator('[data-check="include-context"] input').check();
    await eventuallyEqual(() => dialog.locator("[data-report-context]").innerText(), "tell me a long story");
    await service.control("script", { method: "POST", path: "/api/reports", status: 500, body: { error: { code: "generic" } } });
    await dialog.locator('[data-action="report-submit"]').click();
    const alert = dialog.locator('[role="alert"]');
    await alert.waitFor();
    assert.equal(await alert.innerText(), "Something went wrong (generic).");
    await view.probe("clearToasts");
    await shootThemes(view, "dialog-report-failed");
    const [, failed] = await sentBodies(service, "/api/reports");
    assert.equal(failed.context, "tell me a long story");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  it("renames a session: the title selected, Save off for a blank title, at most 200 characters", async () => {
    const { session, title } = await suite.state();
    await view.probe("openDialog", { kind: "rename", id: session, title });
    const dialog = page.locator('[data-dialog="rename"]');
    const field = dialog.locator("input");
    await field.waitFor();
    assert.deepEqual(
      await field.evaluate((el) => [document.activeElement === el, el.selectionStart, el.selectionEnd, el.value.length]),
      [true, 0, title.length, title.length],
    );
    await shootThemes(view, "dialog-rename", [null, "tr"]);
    await field.fill("   ");
    await eventuallyEqual(() => dialog.locator('[data-action="save-rename"]').isDisabled(), true);
    await field.press("Enter");
    assert.equal(await dialog.count(), 1);
    await field.fill("");
    await field.pressSequentially("t".repeat(250), { delay: 0 });
    assert.equal((await field.inputValue()).length, 200);
    await field.fill("  Story time  ");
    await field.press("Enter");
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(
      view.commands.filter((c) => c.cmd === "session_rename").map((c) => [c.args.id, c.args.title]),
      [[session, "  Story time  "]],
    );
    assert.equal((await suite.state()).title, "Story time");
  });

  it("deletes the running session: stopped without a finished notification, an empty session shown", async () => {
    const { session } = await suite.state();
    // The reply never ends by itself while the test runs, however slow the machine.
    await service.control("script", chatReply(sse("delta", { text: "still going" }), { sleep_ms: 600_000 }, done()));
    await compose(page, "keep going");
    await page.getByText("still going").waitFor();
    await view.probe("openDialog", { kind: "delete", id: session, title: "Story time" });
    const dialog = page.locator('[data-dialog="delete"]');
    await dialog.waitFor();
    assert.equal(await dialog.getByText("Permanently delete the session \u201cStory time\u201d from this computer?").count(), 1);
    await shootThemes(view, "dialog-delete", [null, "tr"]);
    const from = view.commands.length;
    assert.equal((await suite.state()).running, true);
    await dialog.locator('[data-action="confirm-delete"]').click();
    await dialog.waitFor({ state: "detached" });
    await suite.idle();
    const after = await suite.state();
    assert.equal(after.running, false);
    assert.notEqual(after.session, session);
    assert.deepEqual(after.turns, []);
    assert.equal(view.commands.slice(from).filter((c) => c.cmd === "shell_notify").length, 0);
    assert.equal(existsSync(path.join(suite.dataDir, sessionFile(null, session))), false);
  });
});
