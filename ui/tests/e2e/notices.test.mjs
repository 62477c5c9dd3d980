// The messages that stay until closed, and the refusals told beside them, as
// drawn over the chat screen in both themes and both languages: the restore
// cut short, unsent text that could not be kept, a settings file that could
// not be read with its way out. Each must fit its box, whole and translated.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { shootAll, startScreens } from "./screens-page.mjs";

describe("the notices over the chat screen", () => {
  let env;
  let view;

  before(async () => {
    env = await startScreens({ files: { "settings.json": JSON.stringify({ lastMode: "chat" }) } });
    view = await env.open();
    await view.page.waitForSelector("#session-search");
  });

  after(async () => {
    await view?.close();
    await env?.stop();
  });

  const text = (key, values) => view.probe("text", key, values);

  /** Shows the toasts (level, text, action's label) as the page draws them, and waits until each is drawn whole. */
  const shown = async (toasts) => {
    const made = [];
    for (const [index, { level, key, values, action, notice }] of toasts.entries()) {
      const toast = { id: `shot-${index}`, level, text: await text(key, values) };
      if (action) toast.action = { label: await text(action) };
      if (notice) toast.notice = {};
      made.push(toast);
    }
    await view.probe("set", { toasts: made });
    for (const toast of made) {
      await view.page.waitForSelector(`[data-toast="${toast.level}"]:has-text(${JSON.stringify(toast.text.slice(0, 30))})`);
    }
    // Nothing is cut: each toast's text fits its box.
    const cut = await view.page.$$eval("[data-toast] span", (spans) =>
      spans.filter((span) => span.scrollWidth > span.clientWidth + 1 || span.scrollHeight > span.clientHeight + 1).length,
    );
    assert.equal(cut, 0);
  };

  it("draws the cut restore, the unkept draft and the unread settings whole in every theme and language", async () => {
    const folder = "/home/user/.local/share/app.vexlo.desktop";
    await shootAll(view, "notices", async () =>
      shown([
        // The page groups the counts as its language does.
        (await view.probe("state")).settings.lang === "tr"
          ? { level: "warn", key: "data.restoreCut", values: { restored: "1.000", total: "2.500" }, notice: true }
          : { level: "warn", key: "data.restoreCut", values: { restored: "1,000", total: "2,500" }, notice: true },
        { level: "error", key: "toast.draftsSaveFailed", values: { folder, cause: await text("toast.saveCauses.full") } },
        {
          level: "error",
          key: "toast.settingsUnread",
          values: { cause: `${folder}/settings.json: parse error at line 3, column 1` },
          action: "toast.settingsPutAside",
          notice: true,
        },
      ]),
    );
  });
});
