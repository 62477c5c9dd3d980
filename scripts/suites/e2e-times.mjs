// A reporter of node --test for the browser suite: one line per top-level test,
// its file and its time in milliseconds ("FILE\tMS"), which e2e-order.mjs sums
// into the record of each file's time.
export default async function* times(source) {
  for await (const event of source) {
    if ((event.type === "test:pass" || event.type === "test:fail") && event.data.nesting === 0 && event.data.file) {
      yield `${event.data.file}\t${Math.round(event.data.details?.duration_ms ?? 0)}\n`;
    }
  }
}
