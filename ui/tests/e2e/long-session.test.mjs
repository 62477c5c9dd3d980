// A chat of 300 turns in Chromium through the bridge: only the turns near the
// view are drawn, it opens at its last turn, keeps its place across sessions,
// follows a reply streamed at its end (and holds when scrolled up), copies a
// selection across drawn turns, and a reply that cannot be drawn falls back
// to plain text inside the list. Chats of short generated turns: a drag
// selection keeps its turns drawn while the view scrolls past them, and Home
// and End reach the first and the last turn.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { shootThemes, startConversation } from "./conversation-page.mjs";

const LAST = 299;

describe("a long chat", () => {
  let suite;
  let view;

  const scroller = () => view.page.locator("[data-conversation]");
  const metrics = () => scroller().evaluate((el) => ({ top: el.scrollTop, bottom: el.scrollHeight - el.clientHeight }));
  /** Sets the scroller's place and waits for the scroll event the view sees. */
  const scrollTo = (top) =>
    scroller().evaluate(
      (el, to) =>
        new Promise((resolve) => {
          el.addEventListener("scroll", resolve, { once: true });
          el.scrollTop = to;
        }),
      top,
    );
  /** The drawn turns whose box is in the scroller's view, top to bottom, with their tops relative to it. */
  const turnsInView = () =>
    scroller().evaluate((el) => {
      const view = el.getBoundingClientRect();
      return [...el.querySelectorAll("[data-turn]")]
        .map((turn) => ({ id: turn.dataset.turn, top: Math.round(turn.getBoundingClientRect().top - view.top), bottom: turn.getBoundingClientRect().bottom - view.top }))
        .filter((turn) => turn.bottom > 0 && turn.top < view.height)
        .map(({ id, top }) => ({ id, top }));
    });
  const open = async (id) => {
    await view.page.locator(`[data-session-row="${id}"] button`).first().click();
    await view.page.locator(`[data-conversation="${id}"]`).waitFor();
  };
  /** Waits until the turn is drawn and wholly in the scroller's view. */
  const turnInView = (id) =>
    view.page
      .waitForFunction(
        (turnId) => {
          const el = document.querySelector("[data-conversation]");
          const turn = el?.querySelector(`[data-turn="${turnId}"]`);
          if (!el || !turn) return false;
          const box = turn.getBoundingClientRect();
          const shown = el.getBoundingClientRect();
          return box.top >= shown.top - 1 && box.bottom <= shown.bottom + 1;
        },
        id,
      )
      .catch(async (error) => {
        throw new Error(`turn ${id} never came into view: ${error.message}; shown ${JSON.stringify({ ...(await metrics()), turns: await turnsInView() })}`);
      });
  /** Scrolls towards the turn (of a chat of "st" turns) 500 pixels at a time until it is drawn. */
  const scrollUntilDrawn = async (id) => {
    const wanted = Number(id.slice(2));
    for (;;) {
      const drawn = await view.page.$$eval("[data-turn]", (turns) => turns.map((turn) => Number(turn.dataset.turn.slice(2))));
      if (drawn.includes(wanted)) return;
      const { top } = await metrics();
      await scrollTo(Math.max(0, top + (wanted < drawn[0] ? -500 : 500)));
    }
  };
  const lastTurnInView = (id = `lt${LAST}`) =>
    view.page.waitForFunction((turnId) => {
      const el = document.querySelector("[data-conversation]");
      const turn = el?.querySelector(`[data-turn="${turnId}"] .md`);
      if (!el || !turn) return false;
      const box = turn.getBoundingClientRect();
      const shown = el.getBoundingClientRect();
      return box.bottom > shown.top && box.top < shown.bottom && el.scrollTop === el.scrollHeight - el.clientHeight;
    }, id);

  before(async () => {
    suite = await startConversation({ probe: "long-session-probe.tsx" });
    view = suite.view;
    await view.probe("signIn", "chat");
    await view.page.evaluate(async () => {
      await window.vexloLongChats.store("long-b", "Second long chat");
      await window.vexloLongChats.store("long-a", "First long chat");
    });
  });

  after(async () => {
    await suite?.stop();
  });

  it("opens at its last turn from the sidebar, drawing only the turns near the view", async () => {
    await open("long-a");
    await lastTurnInView();
    const drawn = await view.page.locator("[data-turn]").count();
    assert.ok(drawn >= 2 && drawn <= 12, `${drawn} turns drawn`);
    const m = await metrics();
    assert.ok(m.bottom > 50_000, JSON.stringify(m));
    await shootThemes(view, "long-session-end", [null, "tr"]);
  });

  it("comes back to where it was left when shown again after another session", async () => {
    await open("long-a");
    await lastTurnInView();
    const { bottom } = await metrics();
    await scrollTo(Math.round(bottom * 0.4));
    // The turns near the new place are drawn and measured; the place the view remembers is where it rests.
    await view.page.waitForTimeout(300);
    await scroller().evaluate((el) => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await shootThemes(view, "long-session-middle");
    await view.page.waitForTimeout(300);
    const before = { ...(await metrics()), turns: await turnsInView() };
    assert.ok(before.turns.length > 0 && before.top < before.bottom - 10_000, JSON.stringify(before));

    await open("long-b");
    await lastTurnInView();
    await open("long-a");
    await view.page.waitForFunction(
      (top) => {
        const el = document.querySelector('[data-conversation="long-a"]');
        return el !== null && el.scrollTop === top;
      },
      before.top,
    ).catch(async (error) => {
      throw new Error(`${error.message}: at ${JSON.stringify({ ...(await metrics()), turns: await turnsInView() })}, left at ${JSON.stringify(before)}`);
    });
    await view.page.waitForTimeout(200);
    assert.deepEqual({ ...(await metrics()), turns: await turnsInView() }, before);
  });

  it("follows a reply streamed at its end, and holds when scrolled up", async () => {
    await open("long-b");
    await lastTurnInView();
    await view.probe("startStream", "one more, at length");
    const append = async (part, lines) => {
      for (let i = 0; i < lines; i += 1) await view.probe("append", `Line ${i} of part ${part}, long enough to wrap a little in the column.\n\n`);
      await scroller().getByText(`Line ${lines - 1} of part ${part},`).waitFor();
    };
    await append(1, 40);
    let m = await metrics();
    assert.equal(m.top, m.bottom);

    await scrollTo(m.top - 400);
    const held = (await metrics()).top;
    await view.page.locator('[data-action="jump-latest"]').waitFor();
    await append(2, 20);
    m = await metrics();
    assert.equal(m.top, held);
    assert.ok(m.bottom - m.top >= 400, JSON.stringify(m));

    await view.page.locator('[data-action="jump-latest"]').click();
    await view.page.waitForFunction(() => {
      const el = document.querySelector("[data-conversation]");
      return el !== null && el.scrollTop === el.scrollHeight - el.clientHeight;
    });
    await append(3, 20);
    m = await metrics();
    assert.equal(m.top, m.bottom);
    await view.probe("endStream");
  });

  it("copies a selection that runs across three drawn turns", async () => {
    await open("long-b");
    await scrollTo(Math.round((await metrics()).bottom * 0.6));
    await view.page.waitForTimeout(300);
    const [first] = await turnsInView();
    const n = Number(first.id.slice(2));
    const ids = [n, n + 1, n + 2].map((i) => `lt${i}`);
    const expected = await view.page.evaluate((turnIds) => {
      const turns = turnIds.map((id) => document.querySelector(`[data-turn="${id}"]`));
      if (turns.some((turn) => turn === null)) return null;
      const start = turns[0].querySelector("[data-prompt]");
      const end = [...turns[2].querySelectorAll(".md p")].at(-1);
      const range = document.createRange();
      range.setStart(start.firstChild, 0);
      range.setEnd(end.lastChild, end.lastChild.textContent.length);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      return {
        firstPrompt: start.textContent,
        middlePrompt: turns[1].querySelector("[data-prompt]").textContent,
        middleReply: turns[1].querySelector(".md p").textContent,
        lastPrompt: turns[2].querySelector("[data-prompt]").textContent,
        lastSentence: end.textContent,
      };
    }, ids);
    assert.ok(expected !== null, `turns ${ids.join(", ")} are not all drawn`);
    await view.page.keyboard.press("Control+C");
    const copied = await view.page.evaluate(() => navigator.clipboard.readText());
    for (const [name, text] of Object.entries(expected)) assert.ok(copied.includes(text), `${name} is missing from the copied text`);
    assert.ok(copied.indexOf(expected.firstPrompt) < copied.indexOf(expected.middlePrompt));
    assert.ok(copied.indexOf(expected.middlePrompt) < copied.indexOf(expected.lastPrompt));
    assert.ok(copied.trimEnd().endsWith(expected.lastSentence));
    await view.page.evaluate(() => getSelection().removeAllRanges());
  });

  it("falls back to plain text for a reply that cannot be drawn, and draws the turns around it", async () => {
    await view.page.evaluate(() => window.vexloLongChats.show("long-broken", [150]));
    await view.page.locator('[data-conversation="long-broken"]').waitFor();
    await lastTurnInView();
    // Turn 150 is about half way down: scroll until it is drawn.
    const { bottom } = await metrics();
    let top = Math.round(bottom * 0.5);
    for (let tries = 0; tries < 40; tries += 1) {
      await scrollTo(top);
      await view.page.waitForTimeout(100);
      const ids = (await turnsInView()).map((turn) => Number(turn.id.slice(2)));
      if (ids.includes(150)) break;
      top += (ids[0] ?? 0) < 150 ? 300 : -300;
    }
    const broken = view.page.locator('[data-turn="lt150"]');
    assert.equal(await broken.locator("[data-plain-note]").innerText(), "This reply could not be drawn; it is shown as plain text.");
    for (const id of ["lt149", "lt151"]) {
      const turn = view.page.locator(`[data-turn="${id}"]`);
      await turn.locator(".md ol").first().waitFor();
      assert.equal(await turn.locator("[data-plain-note]").count(), 0);
    }
    await broken.evaluate((el) => el.scrollIntoView({ block: "center" }));
    await shootThemes(view, "long-session-fallback", [null, "tr"]);
  });

  it("keeps the turns a selection runs across drawn while a drag scrolls the view past them, and draws those a Shift+click adds", async () => {
    const { page } = view;
    await page.evaluate(() => window.vexloLongChats.showShort("short-300", 300));
    await page.locator('[data-conversation="short-300"]').waitFor();
    await scrollUntilDrawn("st100");
    await page
      .locator('[data-turn="st100"]')
      .evaluate((el) => new Promise((resolve) => (el.scrollIntoView({ block: "start" }), requestAnimationFrame(() => requestAnimationFrame(resolve)))));
    const start = await page.locator('[data-turn="st100"] .md p').first().boundingBox();
    const shown = await scroller().boundingBox();
    // Pressed in turn 100's reply, then held below the view's bottom edge: the view scrolls on its own.
    await page.mouse.move(start.x + 2, start.y + start.height / 2);
    await page.mouse.down();
    await page.mouse.move(start.x + 80, shown.y + shown.height - 20, { steps: 4 });
    await page.mouse.move(start.x + 80, shown.y + shown.height + 40, { steps: 2 });
    const from = (await metrics()).top;
    await page.waitForFunction((top) => document.querySelector("[data-conversation]").scrollTop > top + 3_000, from).catch(async (error) => {
      const now = await page.evaluate(() => ({ selected: getSelection().toString().length, turns: [...document.querySelectorAll("[data-turn]")].map((turn) => turn.dataset.turn) }));
      throw new Error(`the view did not scroll from ${from}: ${error.message}; ${JSON.stringify({ ...now, ...(await metrics()) })}`);
    });
    const held = await page.evaluate(() => {
      const selection = getSelection();
      return { length: selection.toString().length, anchorTurn: selection.anchorNode?.parentElement?.closest("[data-turn]")?.dataset.turn ?? null };
    });
    assert.ok(held.length > 0, "the selection fell to nothing");
    assert.equal(held.anchorTurn, "st100");
    // Back inside the view (the view stops), then onto the last reply in it: the selection runs from turn 100 to
    // there, every turn between drawn.
    await page.mouse.move(start.x + 80, shown.y + shown.height / 2, { steps: 2 });
    const end = await page.evaluate(() => {
      const shownBox = document.querySelector("[data-conversation]").getBoundingClientRect();
      const inView = [...document.querySelectorAll("[data-turn] .md p")].filter((p) => {
        const box = p.getBoundingClientRect();
        return box.top > shownBox.top && box.bottom < shownBox.bottom;
      });
      const box = inView.at(-1).getBoundingClientRect();
      return { x: box.left + 40, y: box.top + box.height / 2 };
    });
    await page.mouse.move(end.x, end.y, { steps: 2 });
    await page.mouse.up();
    const { text, last } = await page.evaluate(() => {
      const selection = getSelection();
      return { text: selection.toString(), last: Number(selection.focusNode?.parentElement?.closest("[data-turn]")?.dataset.turn.slice(2)) };
    });
    assert.ok(last > 110, `the selection ends in turn ${last}`);
    assert.ok(text.startsWith("Answer 100."), text.slice(0, 40));
    for (let turn = 101; turn <= last; turn += 1) assert.ok(text.includes(`Question ${turn}`), `turn ${turn} is missing from the selection`);

    // Shift and a click far below carry the selection there: the turns between, never drawn, are drawn at once.
    await scrollUntilDrawn("st170");
    await page.keyboard.down("Shift");
    await page.locator('[data-turn="st170"] .md p').first().click();
    await page.keyboard.up("Shift");
    const further = await page.evaluate(() => getSelection().toString());
    assert.ok(further.startsWith("Answer 100."), further.slice(0, 40));
    for (let turn = 101; turn <= 170; turn += 1) assert.ok(further.includes(`Question ${turn}`), `turn ${turn} is missing from the longer selection`);
    await page.evaluate(() => getSelection().removeAllRanges());
  });

  it("goes to the first turn on Home and to the last on End, from a press in the view or a button in a turn", async () => {
    const { page } = view;
    for (const [count, from] of [
      [300, "press"],
      [5_000, "press"],
      [5_000, "button"],
    ]) {
      const id = `short-${count}-${from}`;
      await page.evaluate(([chat, n]) => window.vexloLongChats.showShort(chat, n), [id, count]);
      await page.locator(`[data-conversation="${id}"]`).waitFor();
      await turnInView(`st${count - 1}`);
      if (from === "press") await page.locator(`[data-turn="st${count - 1}"] .md p`).first().click();
      else await page.locator(`[data-turn="st${count - 1}"] [data-copy]`).focus();
      await page.keyboard.press("Home");
      await turnInView("st0");
      assert.equal((await metrics()).top, 0);
      await page.keyboard.press("End");
      await turnInView(`st${count - 1}`);
      const end = await metrics();
      assert.equal(end.top, end.bottom, `${count} turns, from a ${from}`);
    }
    // From the message box the keys move its caret and leave the view where it is.
    await page.fill("#composer", "some words");
    const before = await metrics();
    await page.keyboard.press("Home");
    assert.equal(await page.$eval("#composer", (box) => box.selectionStart), 0);
    assert.deepEqual(await metrics(), before);
    await page.fill("#composer", "");
  });
});
