// Server-sent event parser: cuts text chunks, split anywhere, into events.

export interface SseEvent {
  /** The event name, "message" when the stream named none. */
  event: string;
  /** The data lines joined with "\n". */
  data: string;
}

export class SseParser {
  private buffer = "";
  private eventName = "";
  private dataLines: string[] = [];
  private pendingCr = false;

  /** Takes one chunk and returns the events it completed, in order. */
  push(chunk: string): SseEvent[] {
    // An empty chunk says nothing about the line end that may follow a CR.
    if (chunk.length === 0) return [];
    let text = chunk;
    if (this.pendingCr && text.startsWith("\n")) text = text.slice(1);
    this.pendingCr = false;
    // What the buffer held before holds no line end: search only the new text.
    const scanFrom = this.buffer.length;
    this.buffer += text;

    const events: SseEvent[] = [];
    let start = 0;
    // Next known positions of each line-end character; -1 once none is left.
    let lf = -2;
    let cr = -2;
    for (;;) {
      if (lf !== -1 && lf < start) lf = this.buffer.indexOf("\n", Math.max(start, scanFrom));
      if (cr !== -1 && cr < start) cr = this.buffer.indexOf("\r", Math.max(start, scanFrom));
      if (lf < 0 && cr < 0) break;
      let end: number;
      let next: number;
      if (cr >= 0 && (lf < 0 || cr < lf)) {
        end = cr;
        if (cr + 1 === this.buffer.length) {
          // The "\n" of a CRLF may open the next chunk.
          this.pendingCr = true;
          next = cr + 1;
        } else {
          next = this.buffer.charCodeAt(cr + 1) === 0x0a ? cr + 2 : cr + 1;
        }
      } else {
        end = lf;
        next = lf + 1;
      }
      this.processLine(this.buffer.slice(start, end), events);
      start = next;
    }
    this.buffer = this.buffer.slice(start);
    return events;
  }

  /** Ends the stream: completes an event whose closing blank line never came, and empties the parser. */
  flush(): SseEvent[] {
    const events: SseEvent[] = [];
    if (this.buffer.length > 0) this.processLine(this.buffer, events);
    this.buffer = "";
    this.pendingCr = false;
    this.processLine("", events);
    return events;
  }

  private processLine(line: string, events: SseEvent[]): void {
    if (line.length === 0) {
      if (this.dataLines.length > 0) {
        events.push({ event: this.eventName.length > 0 ? this.eventName : "message", data: this.dataLines.join("\n") });
      }
      this.eventName = "";
      this.dataLines = [];
      return;
    }
    if (line.startsWith(":")) return;
    const colon = line.indexOf(":");
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? "" : line.slice(colon + 1);
    if (value.startsWith(" ")) value = value.slice(1);
    if (field === "event") this.eventName = value;
    else if (field === "data") this.dataLines.push(value);
  }
}
