// Random identifiers: a prefix and 16 lower-case hexadecimal digits from the
// platform's cryptographic random source.

export function randomId(prefix = ""): string {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  let hex = "";
  for (const byte of bytes) hex += byte.toString(16).padStart(2, "0");
  return prefix + hex;
}
