// What the conversation view remembers for the life of the page: each
// session's place, and the last drawn height of each turn. Only the turns
// near the view are drawn; a turn's remembered height stands in for it when
// it is not, so the scroll positions above and below it stay where they
// were when the session is shown again.

/** Within this many pixels of the bottom the view follows new content. */
export const STICK_PX = 80;

/** The height a turn never drawn yet stands in with. */
export const TURN_PLACEHOLDER_PX = 320;

export interface ScrollPlace {
  top: number;
  stick: boolean;
}

const places = new Map<string, ScrollPlace>();
const heights = new Map<string, number>();

export function scrollPlace(sessionId: string): ScrollPlace | undefined {
  return places.get(sessionId);
}

export function rememberPlace(sessionId: string, place: ScrollPlace): void {
  places.set(sessionId, place);
}

/** True when the bottom is within `STICK_PX`. */
export function nearBottom(element: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return element.scrollHeight - element.scrollTop - element.clientHeight < STICK_PX;
}

/** The last drawn height of a turn of a session, else the placeholder's. */
export function turnHeight(sessionId: string, turnId: string): number {
  return heights.get(`${sessionId}/${turnId}`) ?? TURN_PLACEHOLDER_PX;
}

export function rememberTurnHeight(sessionId: string, turnId: string, px: number): void {
  if (px > 0) heights.set(`${sessionId}/${turnId}`, px);
}
