// What keeps an approval or question card from acting on a press the user
// did not aim at it: a card takes no click and no activating key until it has
// been visible for a moment, never takes an auto-repeated key, and ignores a
// key that was already down when it appeared until that key is released. So a
// second Enter meant for the card before it, or a held Enter, cannot approve a
// request the user has not read.

/** How long a card must have been visible before it takes a click or an activating key. */
export const ARM_DELAY_MS = 500;

/** Keys that press a card's focused button, pick a numbered option or send its field. */
export function isActivationKey(key: string, inTextField: boolean): boolean {
  if (key === "Enter") return true;
  if (inTextField) return false;
  return key === " " || key === "Spacebar" || /^[1-9]$/.test(key);
}

/** The keys held down on the page, and which presses repeat a key already down. */
export class HeldKeys {
  private readonly down = new Set<string>();
  private readonly repeats = new WeakSet<object>();

  press(code: string, event: object): void {
    if (this.down.has(code)) this.repeats.add(event);
    this.down.add(code);
  }

  release(code: string): void {
    this.down.delete(code);
  }

  /** Focus left the page: the releases to come will not be seen. */
  clear(): void {
    this.down.clear();
  }

  /** True when the press came while its key was already down (also where the browser does not mark repeats). */
  isRepeat(event: object): boolean {
    return this.repeats.has(event);
  }

  snapshot(): Set<string> {
    return new Set(this.down);
  }
}

/** One card's gate: whether a press may act, by the time since the card became visible and the keys held then. */
export class ActivationGate {
  private shownAt: number | null = null;
  private readonly held: Set<string>;

  constructor(heldWhenShown: ReadonlySet<string>) {
    this.held = new Set(heldWhenShown);
  }

  /** The card became visible at `now` (again, after the window was hidden). */
  show(now: number): void {
    this.shownAt = now;
  }

  hide(): void {
    this.shownAt = null;
  }

  isArmed(now: number): boolean {
    return this.shownAt !== null && now - this.shownAt >= ARM_DELAY_MS;
  }

  /** Whether a key press may act; false swallows it. Only activating keys are held back. */
  keyDown(code: string, activation: boolean, repeat: boolean, now: number): boolean {
    if (!activation) return true;
    if (this.held.has(code) || repeat) return false;
    return this.isArmed(now);
  }

  /** Whether a key release may act: the release of a key held when the card appeared is swallowed. */
  keyUp(code: string, activation: boolean): boolean {
    const held = this.held.delete(code);
    return !(held && activation);
  }

  click(now: number): boolean {
    return this.isArmed(now);
  }
}
