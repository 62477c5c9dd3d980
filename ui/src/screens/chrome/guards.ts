// Page-wide guards that make the page behave like an application rather
// than a browser: no reload, find, print, zoom or history keys, no drags or
// drops outside text fields, no middle-click and no new browser windows.

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const alwaysBlocked = new Set(["F5", "F3", "F7", "BrowserRefresh", "BrowserBack", "BrowserForward", "BrowserSearch"]);
const altBlocked = new Set(["ArrowLeft", "ArrowRight", "Home"]);
const ctrlBlocked = new Set(["r", "f", "g", "p", "s", "o", "u", "j", "h"]);
const ctrlShiftBlocked = new Set(["r", "p"]);
const zoomKeys = new Set(["+", "=", "-", "_", "0"]);
const zoomCodes = new Set(["Equal", "Minus", "Digit0", "NumpadAdd", "NumpadSubtract", "Numpad0"]);
const devToolKeys = new Set(["i", "j", "c"]);

/** True for the browser keys the page swallows. Ctrl stands for Ctrl or Meta. */
export function isBlockedBrowserKey(event: KeyLike, allowDevKeys = false): boolean {
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const ctrl = event.ctrlKey || event.metaKey;
  const { altKey: alt, shiftKey: shift } = event;
  if (alwaysBlocked.has(key)) return true;
  if (alt && !ctrl && altBlocked.has(key)) return true;
  if (ctrl && !alt && !shift && ctrlBlocked.has(key)) return true;
  if (ctrl && shift && !alt && ctrlShiftBlocked.has(key)) return true;
  if (ctrl && !alt && (zoomKeys.has(key) || zoomCodes.has(event.code ?? ""))) return true;
  if (!allowDevKeys && (key === "F12" || (ctrl && shift && devToolKeys.has(key)))) return true;
  return false;
}

const textInputTypes = new Set(["text", "email", "password", "search", "url", "tel", "number", ""]);

/** A textarea or an input of a text type. */
export function isTextField(target: EventTarget | null): boolean {
  if (typeof HTMLTextAreaElement !== "undefined" && target instanceof HTMLTextAreaElement) return true;
  if (typeof HTMLInputElement !== "undefined" && target instanceof HTMLInputElement) {
    return textInputTypes.has((target.getAttribute("type") ?? "").toLowerCase());
  }
  return false;
}

let installed = false;

/** Installs the guards once per page load, in the capture phase of the window. */
export function installBrowserGuards(allowDevKeys: boolean): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  const capture = { capture: true };
  window.addEventListener(
    "keydown",
    (event) => {
      if (isBlockedBrowserKey(event, allowDevKeys)) event.preventDefault();
    },
    capture,
  );
  window.addEventListener(
    "wheel",
    (event) => {
      if (event.ctrlKey) event.preventDefault();
    },
    { capture: true, passive: false },
  );
  window.addEventListener(
    "dragstart",
    (event) => {
      if (!isTextField(event.target)) event.preventDefault();
    },
    capture,
  );
  const refuseDrop = (event: DragEvent) => {
    if (isTextField(event.target)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "none";
  };
  window.addEventListener("dragover", refuseDrop, capture);
  window.addEventListener("drop", refuseDrop, capture);
  const middle = (event: MouseEvent) => {
    if (event.button === 1) event.preventDefault();
  };
  window.addEventListener("mousedown", middle, capture);
  window.addEventListener("auxclick", middle, capture);
  window.addEventListener(
    "click",
    (event) => {
      if (!(event.shiftKey || event.ctrlKey || event.metaKey)) return;
      const target = event.target as Element | null;
      if (target && typeof target.closest === "function" && target.closest("a[href]")) event.preventDefault();
    },
    capture,
  );
}
