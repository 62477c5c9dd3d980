import { afterEach, describe, expect, it, vi } from "vitest";

/** A document whose --bg follows the media query, a window with one matchMedia list. */
function fakePage(bg: { dark: string; light: string }) {
  let dark = true;
  const listeners: (() => void)[] = [];
  const attributes = new Map<string, string>([["data-theme", "dark"]]);
  const html = {
    setAttribute: (name: string, value: string) => attributes.set(name, value),
    removeAttribute: (name: string) => attributes.delete(name),
    lang: "",
  };
  const themeNow = () => attributes.get("data-theme") ?? (dark ? "dark" : "light");
  vi.stubGlobal("document", { documentElement: html });
  vi.stubGlobal("getComputedStyle", () => ({ getPropertyValue: () => ` ${themeNow() === "dark" ? bg.dark : bg.light} ` }));
  vi.stubGlobal("window", {
    matchMedia: () => ({ addEventListener: (_: string, listener: () => void) => listeners.push(listener) }),
  });
  return {
    attributes,
    switchSystem(toDark: boolean) {
      dark = toDark;
      for (const listener of listeners) listener();
    },
  };
}

describe("the theme", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  async function load() {
    const calls: [string, unknown][] = [];
    vi.doMock("./ipc", async (original) => ({
      ...(await original<typeof import("./ipc")>()),
      hasHost: () => true,
      invoke: async (cmd: string, args: unknown) => {
        calls.push([cmd, args]);
        return null;
      },
      currentWindow: {
        setBackgroundColor: async (color: unknown) => {
          calls.push(["background", color]);
          return null;
        },
      },
    }));
    const theme = await import("./theme");
    const { createAppStore } = await import("./store");
    return { theme, calls, store: createAppStore() };
  }

  it("follows a system switch with the window background only while the setting is system", async () => {
    const page = fakePage({ dark: "#1f1e1c", light: "#f6f4ef" });
    const { theme, calls, store } = await load();
    store.setState({ settings: { ...store.getState().settings, theme: "system" } });
    theme.applyTheme("system");
    theme.followSystemTheme(store);
    theme.followSystemTheme(store);
    expect(page.attributes.has("data-theme")).toBe(false);
    page.switchSystem(false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls.filter(([cmd]) => cmd === "background").map(([, c]) => c)).toEqual([
      [0x1f, 0x1e, 0x1c, 255],
      [0xf6, 0xf4, 0xef, 255],
    ]);
    expect(calls).toContainEqual(["set_native_theme", { theme: "system" }]);

    store.setState({ settings: { ...store.getState().settings, theme: "dark" } });
    theme.applyTheme("dark");
    await new Promise((resolve) => setTimeout(resolve, 0));
    const before = calls.length;
    page.switchSystem(true);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls.length).toBe(before);
    expect(page.attributes.get("data-theme")).toBe("dark");
  });

  it("passes no background that is not a six-digit colour", async () => {
    fakePage({ dark: "#123", light: "rgb(1, 2, 3)" });
    const { theme, calls } = await load();
    theme.applyTheme("dark");
    theme.applyTheme("light");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls.filter(([cmd]) => cmd === "background")).toEqual([]);
  });
});
