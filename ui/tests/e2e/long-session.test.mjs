// A chat of 300 turns in Chromium through the bridge: only the turns near the
// view are drawn, it opens at its last turn, keeps its place across sessions,
// follows a reply streamed at its end (and holds when scrolled up), copies a
// selection across drawn turns, and a reply that cannot be drawn falls back
// to plain text inside the list.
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
      { timeout: 10_000 },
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
});
