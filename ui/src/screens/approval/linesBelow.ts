// How many drawn lines of a scrolling box of text lie below its view: what
// the command card says is left to read at the box's width and scroll.

/** A box of wrapped text of one line height, in pixels, as the browser lays it out. */
export interface TextBoxGeometry {
  clientHeight: number;
  scrollHeight: number;
  scrollTop: number;
  paddingTop: number;
  paddingBottom: number;
  lineHeight: number;
}

/** A line whose line box is cut by less than this share of its height still shows all its glyphs. */
const SEEN_CUT_SHARE = 0.1;

/**
 * The drawn lines (wrapped ones included) that lie wholly or partly below the
 * box's view; a line cut by less than a tenth of its height counts as seen,
 * so none is left once the last line is in view.
 */
export function linesBelow(box: TextBoxGeometry): number {
  const { lineHeight } = box;
  if (!(lineHeight > 0)) return 0;
  const drawn = drawnLines(box);
  const seen = Math.floor((box.scrollTop + box.clientHeight - box.paddingTop) / lineHeight + SEEN_CUT_SHARE);
  return Math.max(0, drawn - Math.max(0, seen));
}

/** The drawn lines (wrapped ones included) of the whole text; 0 for a line height the browser calls normal. */
export function drawnLines(box: TextBoxGeometry): number {
  return box.lineHeight > 0 ? Math.round((box.scrollHeight - box.paddingTop - box.paddingBottom) / box.lineHeight) : 0;
}

/** The geometry of `element` as it is laid out now. */
export function textBoxGeometry(element: HTMLElement): TextBoxGeometry {
  const style = getComputedStyle(element);
  return {
    clientHeight: element.clientHeight,
    scrollHeight: element.scrollHeight,
    scrollTop: element.scrollTop,
    paddingTop: parseFloat(style.paddingTop) || 0,
    paddingBottom: parseFloat(style.paddingBottom) || 0,
    lineHeight: parseFloat(style.lineHeight),
  };
}
