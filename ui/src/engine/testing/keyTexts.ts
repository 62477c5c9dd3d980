// A stand-in for the text lookup in unit tests: every text is its key, then
// its values as JSON, so a test sees exactly what was looked up.

type Values = Readonly<Record<string, string | number>>;

export function t(key: string, values?: Values): string {
  return values ? `${key} ${JSON.stringify(values)}` : key;
}

export function translator(_lang: string): typeof t {
  return t;
}
