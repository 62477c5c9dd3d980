// Rewinding in Chromium through the bridge, with the real file tools: an
// undo acts only on the file its turn wrote. Another process (this test)
// puts a link to another project file in place of a file the turn wrote, or
// of its folder, or renames another folder to its folder's name; that file is
// not restored and named, the other file keeps its content, and the rest
// comes back; a later rewind tries that file alone again.
import assert from "node:assert/strict";
import { existsSync, lstatSync, mkdirSync, readFileSync, renameSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { agentReply, compose, done, sse, startRunPage, toolCall } from "./run-page.mjs";

const said = (text) => agentReply(sse("delta", { text }), done());
const call = (id, name, args) => agentReply(toolCall(id, name, args), done("tool_calls"));

describe("rewind held to what its turn wrote", () => {
  let suite, service, page, project;
  const ci = { "ci/important.txt": "important\n", "ci/new.txt": "the user's new\n", "ci/old.txt": "the user's old\n" };
  before(async () => {
    suite = await startRunPage({
      projectFiles: { ...ci, "src/old.txt": "old\n", "src/keep.txt": "keep\n" },
      settings: { defaultMode: "acceptEdits" },
    });
    ({ service, page, project } = suite);
  });
  after(() => suite?.stop());

  const file = (name) => (existsSync(path.join(project, name)) ? readFileSync(path.join(project, name), "utf8") : null);
  const inPlaceOf = (name, target) => {
    renameSync(path.join(project, name), path.join(project, `${name}.moved`));
    symlinkSync(target, path.join(project, name));
  };
  const turnOfChanges = async (prompt) => {
    await service.control("script", [
      call("w1", "write_file", { path: "src/new.txt", content: "new\n" }),
      call("e1", "edit_file", { path: "src/old.txt", old_string: "old", new_string: "x" }),
      call("w2", "write_file", { path: "src/keep.txt", content: "changed\n" }),
      said(`did ${prompt}`),
    ]);
    await compose(page, prompt);
    await page.getByText(`did ${prompt}`).waitFor();
    await suite.idle();
  };
  const rewindLast = async () => {
    const turns = page.locator("[data-turn-slot] > section[data-turn]");
    await turns.last().locator('[data-action="rewind"]').click();
    const dialog = page.locator('[data-dialog="rewind"]');
    await dialog.locator('[data-action="confirm-rewind"]').click();
    await dialog.waitFor({ state: "detached" });
  };
  const userFilesUnchanged = () => {
    for (const [name, content] of Object.entries(ci)) assert.equal(file(name), content, name);
  };

  it("leaves a file whose name now links elsewhere, names it, and restores the rest", async () => {
    await turnOfChanges("turn one");
    inPlaceOf("src/new.txt", "../ci/important.txt");
    await rewindLast();
    await page.getByText("Some files could not be rewound: src/new.txt").waitFor();
    userFilesUnchanged();
    assert.ok(lstatSync(path.join(project, "src/new.txt")).isSymbolicLink());
    assert.deepEqual([file("src/old.txt"), file("src/keep.txt")], ["old\n", "keep\n"]);
    const last = (await suite.state()).turns.at(-1);
    assert.deepEqual([last.rewound, last.rewindFailed], [false, ["src/new.txt"]]);
  });

  it("tries again only the file it could not restore: one it restored and the user changed since stays", async () => {
    // The turn's own file back at its name; the user goes on with a file the first rewind restored.
    rmSync(path.join(project, "src/new.txt"));
    renameSync(path.join(project, "src/new.txt.moved"), path.join(project, "src/new.txt"));
    writeFileSync(path.join(project, "src/old.txt"), "the user's work\n");
    await rewindLast();
    await page.getByText("1 file(s) rewound.").waitFor();
    assert.deepEqual([file("src/new.txt"), file("src/old.txt"), file("src/keep.txt")], [null, "the user's work\n", "keep\n"]);
    const last = (await suite.state()).turns.at(-1);
    assert.deepEqual([last.rewound, last.rewindFailed], [true, []]);
  });

  it("leaves every file of a folder that now links elsewhere", async () => {
    rmSync(path.join(project, "src"), { recursive: true, force: true });
    mkdirSync(path.join(project, "src"));
    writeFileSync(path.join(project, "src/old.txt"), "old\n");
    writeFileSync(path.join(project, "src/keep.txt"), "keep\n");
    await turnOfChanges("turn two");
    inPlaceOf("src", "ci");
    await rewindLast();
    await page.getByText("Some files could not be rewound: src/new.txt, src/old.txt, src/keep.txt").waitFor();
    userFilesUnchanged();
    assert.equal(file("ci/keep.txt"), null);
  });

  it("writes nothing back into another folder renamed to the folder's name", async () => {
    rmSync(path.join(project, "src"), { recursive: true, force: true });
    mkdirSync(path.join(project, "src"));
    writeFileSync(path.join(project, "src/old.txt"), "old\n");
    writeFileSync(path.join(project, "src/keep.txt"), "keep\n");
    mkdirSync(path.join(project, "other"));
    writeFileSync(path.join(project, "other/old.txt"), "the user's other old\n");
    await turnOfChanges("turn three");
    renameSync(path.join(project, "src"), path.join(project, "src.turn"));
    renameSync(path.join(project, "other"), path.join(project, "src"));
    await rewindLast();
    await page.getByText("Some files could not be rewound: src/old.txt, src/keep.txt").waitFor();
    assert.deepEqual([file("src/old.txt"), file("src/keep.txt")], ["the user's other old\n", null]);
    assert.deepEqual(
      [file("src.turn/new.txt"), file("src.turn/old.txt"), file("src.turn/keep.txt")],
      ["new\n", "x\n", "changed\n"],
    );
  });

  it("names a file whose name turns the text or breaks a line as the file tools write it out, in the turn and the dialog", async () => {
    const names = ["src/a\u202etxt.exe", "src/b\u2028c\u2066d.txt"];
    const shown = ["src/a\\u202etxt.exe", "src/b\\u2028c\\u2066d.txt"];
    await service.control("script", [
      call("n1", "write_file", { path: names[0], content: "a\n" }),
      call("n2", "write_file", { path: names[1], content: "b\n" }),
      said("did the names"),
    ]);
    await compose(page, "the names");
    await page.getByText("did the names").waitFor();
    await suite.idle();
    const turn = page.locator("[data-turn-slot] > section[data-turn]").last();
    assert.deepEqual(await turn.locator("[data-change] span[title]").allTextContents(), shown);
    await turn.locator('[data-action="rewind"]').click();
    const dialog = page.locator('[data-dialog="rewind"]');
    assert.deepEqual(
      await dialog.locator("[data-rewind-file] > span:first-child").allTextContents(),
      shown,
    );
    await dialog.locator('[data-action="confirm-rewind"]').click();
    await dialog.waitFor({ state: "detached" });
    for (const name of names) assert.equal(file(name), null, name);
  });
});
