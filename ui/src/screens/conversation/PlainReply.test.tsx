// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { appStore } from "../../engine/store";
import { ReplyBoundary } from "./PlainReply";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

function Broken({ text }: { text: string }): never {
  throw new Error(`cannot draw ${text}`);
}

describe("ReplyBoundary", () => {
  let host: HTMLElement;
  let root: Root;
  const caught: unknown[] = [];

  beforeEach(() => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    host = document.createElement("div");
    document.body.append(host);
    caught.length = 0;
    root = createRoot(host, { onCaughtError: (error) => caught.push(error) });
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    appStore.setState((state) => ({ settings: { ...state.settings, lang: "en" } }));
  });

  const plain = () => ({
    note: host.querySelector("[data-plain-note]")?.textContent ?? null,
    text: [...host.querySelectorAll(".md-plain")].map((piece) => piece.textContent).join(""),
  });

  it("draws what it holds while that draws", () => {
    act(() =>
      root.render(
        <ReplyBoundary text="**fine**">
          <p data-drawn="">fine</p>
        </ReplyBoundary>,
      ),
    );
    expect(host.querySelector("[data-drawn]")?.textContent).toBe("fine");
    expect(host.querySelector("[data-plain-reply]")).toBeNull();
    expect(caught).toEqual([]);
  });

  it.each([
    ["en", "This reply could not be drawn; it is shown as plain text."],
    ["tr", "Bu yanıt biçimlendirilemedi; düz metin olarak gösteriliyor."],
  ] as const)("falls back to the reply's plain text with its note (%s) when what it holds fails to draw", (lang, note) => {
    appStore.setState((state) => ({ settings: { ...state.settings, lang } }));
    const text = "A **reply** with\n\n- its list\n- <b>kept</b> as written";
    act(() =>
      root.render(
        <div>
          <ReplyBoundary text={text}>
            <Broken text="this" />
          </ReplyBoundary>
          <p data-sibling="">still here</p>
        </div>,
      ),
    );
    expect(plain()).toEqual({ note, text });
    expect(host.querySelector("[data-sibling]")?.textContent).toBe("still here");
    expect(caught).toHaveLength(1);
  });

  it("stays plain once it has fallen back, even when what it holds would draw again", () => {
    act(() =>
      root.render(
        <ReplyBoundary text="once">
          <Broken text="once" />
        </ReplyBoundary>,
      ),
    );
    expect(plain().text).toBe("once");
    act(() =>
      root.render(
        <ReplyBoundary text="once">
          <p data-drawn="">drawn</p>
        </ReplyBoundary>,
      ),
    );
    expect(host.querySelector("[data-drawn]")).toBeNull();
    expect(plain().text).toBe("once");
  });
});
