// The page's access to its own window ("main"): the window operations, the
// title bar's drag, the reveal after the first paint and the window's
// background colour. Outside the app (a plain browser) every operation
// quietly does nothing.

import { currentWindow as hostWindow, hasHost, invoke, listen, type UnlistenFn } from "./ipc";

/** What the page uses of its window. */
export interface PageWindow {
  show(): Promise<unknown>;
  setFocus(): Promise<unknown>;
  minimize(): Promise<unknown>;
  toggleMaximize(): Promise<unknown>;
  close(): Promise<unknown>;
  isMaximized(): Promise<boolean>;
  setBackgroundColor(hex: string): Promise<unknown>;
  onResized(handler: () => void): Promise<UnlistenFn>;
  onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn>;
}

/** Names of the window events the host sends to a listening page. */
export const windowEvents = { resized: "window-resized", focusChanged: "window-focus-changed" } as const;

let windowPromise: Promise<PageWindow | null> | null = null;

function hexToRgba(hex: string): [number, number, number, number] {
  const value = Number.parseInt(hex.slice(1), 16);
  return [(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff, 255];
}

/** The current window, made once and kept; null outside the app. */
export function currentWindow(): Promise<PageWindow | null> {
  windowPromise ??= Promise.resolve(
    hasHost()
      ? {
          show: hostWindow.show,
          setFocus: hostWindow.setFocus,
          minimize: hostWindow.minimize,
          toggleMaximize: hostWindow.toggleMaximize,
          close: hostWindow.close,
          isMaximized: () => hostWindow.isMaximized().then((value) => value === true),
          setBackgroundColor: (hex: string) => hostWindow.setBackgroundColor(hexToRgba(hex)),
          onResized: (handler: () => void) => listen(windowEvents.resized, () => handler()),
          onFocusChanged: (handler: (focused: boolean) => void) =>
            listen<unknown>(windowEvents.focusChanged, (payload) => handler(payload === true)),
        }
      : null,
  );
  return windowPromise;
}

async function withWindow(action: (window: PageWindow) => Promise<unknown>): Promise<void> {
  try {
    const window = await currentWindow();
    if (window) await action(window);
  } catch {
    // No window operation reports anything to the user.
  }
}

/** The window buttons and the drag; each ignores a missing window and every failure. */
export const windowControls = {
  minimize: (): void => void withWindow((w) => w.minimize()),
  toggleMaximize: (): void => void withWindow((w) => w.toggleMaximize()),
  close: (): void => void withWindow((w) => w.close()),
  drag: (): void => void withWindow(() => invoke("window_drag")),
};

/** Elements on which a press never drags the window. */
export const DRAG_EXCLUDE_SELECTOR =
  "button, a, input, textarea, select, label, summary, [role=button], [role=tab], [role=menuitem], [contenteditable=true], [data-no-drag]";

/** The title bar's mouse-down: a double click toggles maximise, a single one drags. */
export function onTitleBarMouseDown(event: {
  button: number;
  detail: number;
  target: EventTarget | null;
  preventDefault(): void;
}): void {
  if (event.button !== 0) return;
  const target = event.target as Element | null;
  if (target && typeof target.closest === "function" && target.closest(DRAG_EXCLUDE_SELECTOR)) return;
  event.preventDefault();
  if (event.detail === 2) windowControls.toggleMaximize();
  else if (event.detail === 1) windowControls.drag();
}

/** Gives the window the page's background colour when --bg is a six-digit hex colour. */
export function syncWindowBackground(): void {
  if (typeof document === "undefined") return;
  const bg = getComputedStyle(document.documentElement).getPropertyValue("--bg").trim();
  if (!/^#[0-9a-fA-F]{6}$/.test(bg)) return;
  void withWindow((w) => w.setBackgroundColor(bg));
}

/**
 * After two nested animation frames or 250 ms, whichever comes first. A
 * hidden page draws no frames (the web view paints nothing in a hidden
 * window), so there it is at once: the window's first frame then already
 * holds what the page has drawn.
 */
function afterFirstPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof document !== "undefined" && document.visibilityState === "hidden") {
      resolve();
      return;
    }
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
    setTimeout(resolve, 250);
  });
}

let revealed = false;

/** Shows and focuses the window once per page load, after the first paint. */
export function revealWindow(): void {
  if (revealed) return;
  revealed = true;
  void (async () => {
    await afterFirstPaint();
    await withWindow(async (w) => {
      await w.show();
      await w.setFocus();
    });
  })();
}
